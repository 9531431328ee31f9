// Ascending comparison functions for qsort and the two-key sort of
// (value, weight) pairs. Each returns -1, 0 or 1.
#pragma once

// (value, weight) pairs are two doubles in a row.
int paircmp(const void *a, const void *b);        // by weight (second double)
int paircmp_first(const void *a, const void *b);  // by value (first double)
int floatcmp(const void *a, const void *b);       // floats; 0 for NaN
int longcmp(const void *a, const void *b);        // signed 64-bit integers
// Records whose second eight-byte field is a double age (timelist entries):
// 1 for unordered ages.
int agecmp(const void *a, const void *b);

// Sorts `count` pairs (double[2] each: value, weight) by weight and, within
// equal weights, by value.
void paired_qsort2(double (*pairs)[2], long count);
