// Side files: geographic distances, sampling dates, site weights, site categories.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct data;
struct options;
struct mutationmodel;
struct tipdate;

void read_geofile(data *d, options *opt, long numpop);
// n x n distances after a header line; names take `width` characters.
void read_distance_fromfile(FILE *file, long n, long width, std::vector<std::vector<double>> &matrix);
void read_datefile(data *d, options *opt);
void read_date_fromfile(FILE *file, data *d, options *opt, long width);
void inputweights(mutationmodel *model, data *d, long sites);
void inputcategs(long first, long last, mutationmodel *model, options *opt, data *d);
// The date record of a tip, matched by its whole name (blanks as '_',
// trailing blanks ignored); nullptr when there is none.
const tipdate *find_tipdate(const data *d, long pop, long locus, const std::string &name);
