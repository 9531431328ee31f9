// Prior record of one parameter group or one parameter, and the few prior
// services the run configuration needs (defaults, list lookup, normal draw).
#pragma once

#include <cstdint>

// Prior kinds (the `priorkind` field).
enum : int {
  UNIFORMPRIOR = 0,
  EXPPRIOR = 1,
  WEXPPRIOR = 2,
  MULTPRIOR = 3,
  GAMMAPRIOR = 4,
  NORMALPRIOR = 6,
};

// Parameter types (the `paramtype` field); also the group numbers of the
// start-value keywords.
enum : int {
  THETAPRIOR = 0,
  MIGPRIOR = 1,
  RATEPRIOR = 2,
  SPLITPRIOR = 3,
  SPLITSTDPRIOR = 4,
};

// Draw and quantile of the truncated distribution of a record, from its four
// single-precision values (lo, hi, a, b) and, for the quantile, p.
using prior_draw_fn = float (*)(float lo, float hi, float a, float b);
using prior_quantile_fn = float (*)(float lo, float hi, float a, float b, float p);

struct prior {
  prior *next;           // next record of the list, null at the end (not owning)
  int priorkind;         // UNIFORMPRIOR ... NORMALPRIOR
  int paramtype;         // THETAPRIOR ... SPLITSTDPRIOR
  char typename_[16];    // "THETA", "MIG", "RATE", "SPLIT", "SPLITSTD"
  int64_t paramnumber;   // -1 for a group record; the parmfile line number for added records
  double min;            // lower bound
  double mean;           // prior mean
  double std;            // standard deviation (truncated normal only)
  double max;            // upper bound
  double delta;          // proposal window
  double alpha;          // gamma shape, -1 when unset
  double beta;           // gamma scale; below 1e-15 counts as unset
  int64_t posteriorbins; // number of posterior histogram bins
  int64_t extra_a;       // 1 on the default migration record (population pair "from")
  int64_t extra_b;       // 0 on the default migration record (population pair "to")
  float draw_min;        // single-precision copies used by draw/quantile
  float draw_max;
  float draw_a;          // gamma: alpha; others: mean
  float draw_b;          // gamma: beta; others: std
  prior_draw_fn draw;
  prior_quantile_fn quantile;
};
// `typename` is a C++ keyword; the field is spelled `typename_` for that reason only.

// Fills *slot as a group record of `paramtype` (next null, paramnumber -1,
// window (max - min) / 10, alpha -1); the kind and the pair fields are kept.
// A type outside 0..4 is an internal error.
prior *set_option_prior(prior *slot, int paramtype, int64_t bins, double min, double max,
                        double mean);

// Walks the list from `head` to the first record of `paramtype` and returns
// the last record of the run of that type starting there; null when none.
prior *get_prior_list(prior *head, int paramtype);

// The name of a parameter type ("THETA", ...), or "" for an unknown type.
const char *prior_typename(int paramtype);

// One standard normal variate (Box-Muller, cosine branch, two uniform draws).
double normal_rand();
