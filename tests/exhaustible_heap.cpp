#include "exhaustible_heap.h"

#include <cstddef>
#include <new>

bool heapExhausted = false;

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (heapExhausted)
        return nullptr;
    return ::operator new(size);  // the tests' own allocations fit anyway
}
