// The floor of the benchmark: the least work a program of the dialogue can
// do. It reads its standard input to the end and writes a given number of
// bytes to standard output, both in blocks of 64 KiB (what a Linux pipe
// holds), with no formatting and no buffering of its own: what is left is
// the cost of moving the bytes through the pipes.
//
//     mover BYTES
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static char block[1 << 16];

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mover BYTES\n");
        return 2;
    }
    long long left = std::atoll(argv[1]);
    std::memset(block, '.', sizeof block);
    bool inputLeft = true;
    // Reading and writing take turns, so that neither pipe waits on the other.
    while (inputLeft || left > 0) {
        if (inputLeft) {
            ssize_t got = read(0, block, sizeof block);
            if (got < 0 && errno != EINTR)
                return 1;
            inputLeft = got != 0;
        }
        if (left > 0) {
            size_t size = left < static_cast<long long>(sizeof block) ? static_cast<size_t>(left)
                                                                      : sizeof block;
            ssize_t put = write(1, block, size);
            if (put < 0 && errno != EINTR)
                return 1;
            if (put > 0)
                left -= put;
        }
    }
    return 0;
}
