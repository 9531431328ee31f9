// Services of other subsystems used by the data readers.
#pragma once

#include <cstdio>

double logfac(long n);
double watterson(long segregating_sites, long n);
long mm2m(long from, long to, long n);
double randum();
long random_integer(long a, long b);
void assign_random_startsites(long **starts, long total, long length, long count);
void jumble(long *array, long n);
void jumble_ownseed(long *array, long n);
long number_genomes(char type);
