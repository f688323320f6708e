// What the plain loops share: the one thing that sets the two variants apart.
//
// Built with FLUSH_BEFORE_READ=1, a loop writes out standard output before
// every read, so a peer waiting at a pipe sees each prompt; built without
// it, standard output is written out only when its buffer is full, the
// cheapest a loop of formatted writes can be, but a peer at a pipe waits
// for a prompt that never comes.
#ifndef PLAIN_IO_H
#define PLAIN_IO_H

#include <cstdio>

#ifndef FLUSH_BEFORE_READ
#define FLUSH_BEFORE_READ 0
#endif

inline void beforeRead() {
    if (FLUSH_BEFORE_READ)
        std::fflush(stdout);
}

#endif
