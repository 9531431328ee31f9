// Heap allocations of the process: a binary that includes alloc_count_impl.h
// in one of its sources replaces the global operator new and counts every
// call, so a benchmark can report allocations per step and a test can check
// that a step allocates nothing.
#pragma once

long heap_allocations();
