// Replaces the global allocation functions with counting ones over malloc/free.
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Shared by every thread. Relaxed ordering suffices because only the running total is read, never
// its order against other memory.
std::atomic<std::size_t> gCount{0};

void* Allocate(std::size_t size) {
    gCount.fetch_add(1, std::memory_order_relaxed);
    // Asks for at least one byte, so null means only failure, which operator new must report by
    // throwing. Failed calls are counted too.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

namespace alloc_counter {

std::size_t Count() {
    return gCount.load(std::memory_order_relaxed);
}

}  // namespace alloc_counter

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
// Every delete form frees what Allocate took with malloc. The sized forms ignore the size.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
