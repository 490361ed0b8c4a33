#pragma once
// Counts the allocations one thread makes while it counts: replaces the process's allocation
// functions (operator new in every form and the C allocator, which the linear algebra library
// uses) by ones that count and forward to the C library. Include it in one source file of a test
// program, and only in a program of its own kind: it replaces the allocator of the whole
// program. Under a sanitizer, which owns the allocator, and on Windows, whose run-time's C
// allocator cannot be replaced from a program, nothing is replaced and `kCounting` is false.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include <Eigen/Core>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define GORVANE_ALLOC_COUNTING 0
#else
#define GORVANE_ALLOC_COUNTING 1
#endif

namespace alloc_counter {

constexpr bool kCounting = GORVANE_ALLOC_COUNTING != 0;
inline thread_local bool counting = false;
inline thread_local std::size_t allocations = 0;
inline void count() {
    if (counting) ++allocations;
}

// Allocations made by the calling thread while `f` runs.
template <typename F>
std::size_t countedIn(F&& f) {
    counting = true;
    allocations = 0;
    f();
    counting = false;
    return allocations;
}

// Keeps the compiler from dropping the allocations of the self-check.
inline void* volatile sink = nullptr;

// The counters see both kinds of allocation (C++ and the C allocator through the linear algebra
// library), or a check of zero would prove nothing.
inline std::size_t selfCheck() {
    return countedIn([] {
        std::vector<int> v(10);
        Eigen::VectorXd e(10);
        sink = v.data();
        sink = e.data();
    });
}

}  // namespace alloc_counter

#if GORVANE_ALLOC_COUNTING
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
    alloc_counter::count();
    return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) {
    alloc_counter::count();
    return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) {
    alloc_counter::count();
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}

void* operator new(std::size_t n) {
    alloc_counter::count();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    alloc_counter::count();
    return __libc_malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return operator new(n, std::nothrow);
}
// Per-thread states are aligned to cache lines.
void* operator new(std::size_t n, std::align_val_t a) {
    alloc_counter::count();
    if (void* p = __libc_memalign(static_cast<std::size_t>(a), n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    alloc_counter::count();
    return __libc_memalign(static_cast<std::size_t>(a), n ? n : 1);
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
#endif
