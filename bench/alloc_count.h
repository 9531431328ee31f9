// Heap allocations of the benchmark process: the binary replaces the global
// operator new (alloc_count.cpp) and counts every call, so a benchmark can
// report allocations per step.
#pragma once

long heap_allocations();
