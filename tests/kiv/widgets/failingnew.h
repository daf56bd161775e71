// Array allocations that fail on request, for tests of what a widget does
// when memory runs out; no real allocation has to fail (ASan's own new ends
// the program instead of throwing). Include it in the one source of a test
// program: it replaces the program's array new and delete, both forwarding
// to the plain ones so that every array is freed as it was allocated.
#pragma once

#include <cstddef>
#include <new>

// Array allocations of at least the given size throw std::bad_alloc on the
// thread that holds one of these, for its lifetime.
class CFailingArrayNew {
public:
    explicit CFailingArrayNew(std::size_t nFrom) { s_nFrom = nFrom; }
    ~CFailingArrayNew() { s_nFrom = 0; }
    CFailingArrayNew(const CFailingArrayNew&) = delete;
    CFailingArrayNew& operator=(const CFailingArrayNew&) = delete;

    static bool Fails(std::size_t nSize) { return s_nFrom && nSize >= s_nFrom; }

private:
    static inline thread_local std::size_t s_nFrom = 0;
};

void* operator new[](std::size_t size) {
    if (CFailingArrayNew::Fails(size)) throw std::bad_alloc();
    return ::operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (CFailingArrayNew::Fails(size)) return nullptr;
    return ::operator new(size, std::nothrow);
}

void operator delete[](void* p) noexcept {
    ::operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    ::operator delete(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
    ::operator delete(p);
}
