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

void store_events(world *w, timelist *list);
void setup_mighist(world *w, options *o);
void setup_expected_events(world *w);
void print_expected_values(world *w);
void print_event_values(world *w);
