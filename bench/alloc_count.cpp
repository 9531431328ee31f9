// The benchmarks count heap allocations (allocations per step).
#include "../tests/common/alloc_count_impl.h"
