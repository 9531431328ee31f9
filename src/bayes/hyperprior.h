// Hyperpriors: periodic redraws of the prior mean (and optionally the
// shape) of the gamma-family priors, with running statistics per position.
#pragma once

#include <vector>

struct bayes;

struct hyperprior {
  double alpha_mean = 0.0;    // running mean of the shapes after each redraw
  double alpha_spread = 0.0;  // running sum of squared deviations (later the std)
  long alpha_count = 0;
  double pmean_mean = 0.0;    // running mean of the prior means (shape * scale)
  double pmean_spread = 0.0;
  long pmean_count = 0;
  long calls = 0;             // gamma-kernel proposals of this position so far
};

void init_hyperpriorrecord(std::vector<hyperprior> *records, long n);

// One redraw: returns shape and scale through the out-parameters. The mean
// and the mean multiplier are accepted and not used.
void hyper_gamma(double *shape, double *scale, double mean, double start_shape,
                 double min, double max, double mean_factor, double alpha_factor);

// Called by the gamma kernel before it draws: advances the call counter of
// the position and redraws its prior when the counter says so.
void hyperprior_step(bayes *b, long position);

// Turns the spreads into standard deviations for the report.
void hyperprior_finish(std::vector<hyperprior> *records);
