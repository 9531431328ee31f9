// Data and likelihood services the driver calls, declared here until the
// data headers declare them (then the line here goes).
#pragma once

#include <cstdio>
#include <vector>

struct options;
struct world;
struct worlddata;
struct data;

