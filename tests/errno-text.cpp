// Prints the C library's text for the error number given as the argument,
// so that expected output can hold the text of the platform it runs on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::fputs(std::strerror(std::atoi(argv[1])), stdout);
    return 0;
}
