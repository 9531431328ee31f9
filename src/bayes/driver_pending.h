// Bayesian and posterior-output services the driver calls, declared here
// until their headers declare them (then the line here goes).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct options;
struct world;
struct data;
struct timelist;
struct znzfile;

void store_events(world *w, timelist *list);
void setup_mighist(world *w, options *o);
void setup_expected_events(world *w);
void print_bayes_mdimfileheader(znzfile *file, long interval, world *w, data *d);
long checking_bayesallfile(world *w, options *o, data *d, std::vector<std::vector<long>> &counts);
void read_from_bayesmdim_minimal_info(znzfile *file, world *w, options *o, data *d);
void read_bayes_fromfile(znzfile *file, world *w, options *o, std::vector<std::string> &names, long count);
void print_expected_values(world *w);
void print_event_values(world *w);
