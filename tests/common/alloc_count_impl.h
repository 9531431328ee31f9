// Global operator new and delete replaced by counting forms over malloc.
// Included by exactly one source file of a binary (the benchmarks, the
// sampler tests, the bayes tests): the replacement then holds for the whole
// binary.
#pragma once

#include "alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_count_detail {
// Atomic because threads may allocate at once. The constant initializer sets it before any dynamic
// initialization, so allocations made by static constructors count too.
std::atomic<long> allocations{0};

void* counted(std::size_t n) {
  // Counted before the attempt, so a request that fails is included.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhaustion here, so an empty request takes
  // one byte.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void* counted_aligned(std::size_t n, std::align_val_t a) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t al = static_cast<std::size_t>(a);
  // Rounds up to a multiple of the alignment, as aligned_alloc expects: n = 20 with al = 16 gives
  // 35 / 16 * 16 = 32.
  const std::size_t size = (n + al - 1) / al * al;
  if (void* p = std::aligned_alloc(al, size == 0 ? al : size)) return p;
  throw std::bad_alloc();
}
}  // namespace alloc_count_detail

// A running total that deletes never lower; measure a step by the difference between two readings.
long heap_allocations() { return alloc_count_detail::allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t n) { return alloc_count_detail::counted(n); }
void* operator new[](std::size_t n) { return alloc_count_detail::counted(n); }
// The bad_alloc from counted must be caught inside, since an exception leaving a noexcept function
// ends the program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return alloc_count_detail::counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return alloc_count_detail::counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) { return alloc_count_detail::counted_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return alloc_count_detail::counted_aligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Memory from aligned_alloc is released by plain free, so the alignment is not needed.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
