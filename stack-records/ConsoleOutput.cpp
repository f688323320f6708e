#include "ConsoleOutput.h"

#include <cerrno>
#include <cstdarg>

static TConsoleOutput standardRecord = {stdout, 0, 0, {}};
TConsoleOutput* const standardOutput = &standardRecord;

// Keeps the error of a write that failed just now: the C library leaves
// its number in errno (set to 0 before the write) and keeps only a flag.
static void noteFailedWrite(TConsoleOutput* output) {
    if (output->error == 0)
        output->error = errno != 0 ? errno : EIO;
}

int ConsoleOutput_writeOut(TConsoleOutput* output) {
    if (output->error == 0 && output->length > 0) {
        errno = 0;
        std::size_t written = std::fwrite(output->bytes, 1, output->length, output->file);
        if (written != output->length || std::fflush(output->file) != 0)
            noteFailedWrite(output);
    }
    output->length = 0;  // written, or lost with the output that failed
    return output->error == 0;
}

void ConsoleOutput_writeInPieces(TConsoleOutput* output, const char* text, std::size_t length) {
    while (length > 0 && output->error == 0) {
        std::size_t space = sizeof output->bytes - output->length;
        std::size_t piece = length < space ? length : space;
        std::memcpy(output->bytes + output->length, text, piece);
        output->length += piece;
        text += piece;
        length -= piece;
        if (output->length == sizeof output->bytes)
            ConsoleOutput_writeOut(output);
    }
}

// A text too long for ConsoleOutput_format's own array: what waits is
// written out first, and the C library formats the text straight into its
// stream.
static int formatLongText(TConsoleOutput* output, const char* format, std::va_list arguments) {
    if (!ConsoleOutput_writeOut(output))
        return -1;
    errno = 0;
    int length = std::vfprintf(output->file, format, arguments);
    if (std::fflush(output->file) != 0 || std::ferror(output->file))
        noteFailedWrite(output);
    return length;
}

int ConsoleOutput_format(TConsoleOutput* output, const char* format, ...) {
    if (output->error != 0)
        return -1;
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;  // a va_list is used up by one formatting
    va_copy(again, arguments);
    char text[512];  // room for any text of the dialogue
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof text)
        ConsoleOutput_write(output, text, static_cast<std::size_t>(length));
    else if (length >= 0)
        length = formatLongText(output, format, again);
    va_end(again);
    va_end(arguments);
    if (output->error != 0)
        return -1;  // failed within the call
    return length;
}
