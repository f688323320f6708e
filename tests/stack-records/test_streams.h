// Inputs and outputs over strings and files, made as the program's
// standard ones are made over std::cin and stdout. Their records are too
// large for the stack.
#ifndef TEST_STREAMS_H
#define TEST_STREAMS_H

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>

#include "ConsoleInput.h"
#include "ConsoleOutput.h"

// An input that reads the text.
struct StringInput {
    std::istringstream stream;
    TConsoleInput* input;

    explicit StringInput(const std::string& text)
        : stream(text), input(new TConsoleInput{&stream, 0, 0, 0, 0, {}}) {}
    ~StringInput() {
        delete input;
    }
    // What the reads have left: first in the input's buffer, then in the stream.
    std::string rest() {
        std::string left(input->bytes + input->next, input->end - input->next);
        return left + std::string(std::istreambuf_iterator<char>(stream), {});
    }
};

// An output to a file: a temporary one, or the stream given.
struct FileOutput {
    std::FILE* file;
    TConsoleOutput* output;

    explicit FileOutput(std::FILE* stream = std::tmpfile())
        : file(stream), output(new TConsoleOutput{stream, 0, 0, {}}) {}
    ~FileOutput() {
        if (file != nullptr)
            std::fclose(file);
        delete output;
    }
    // What has reached the file so far.
    std::string text() {
        std::rewind(file);
        std::string all;
        for (int c; (c = std::fgetc(file)) != EOF;)
            all += static_cast<char>(c);
        return all;
    }
};

// A stream whose every write fails: it is open for reading only.
inline std::FILE* readOnlyStream() {
    return std::fopen(__FILE__, "r");
}

#endif
