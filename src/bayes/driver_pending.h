// Bayesian and posterior-output services the driver calls, declared here
// until their headers declare them (then the line here goes).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bayes/bayesallfile.h"

struct options;
struct world;
struct data;
struct timelist;
struct znzfile;

