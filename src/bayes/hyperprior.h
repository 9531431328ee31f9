// Hyperpriors: the prior mean (and optionally the shape) of the gamma-family
// priors become parameters of their own, updated now and then by
// Metropolis-Hastings moves given the parameter's current value, with
// running statistics per position.
#pragma once

#include <vector>

struct bayes;

struct hyperprior {
  double alpha_mean = 0.0;    // running mean of the shapes after each update
  double alpha_spread = 0.0;  // running sum of squared deviations (later the std)
  long alpha_count = 0;
  double pmean_mean = 0.0;    // running mean of the prior means (shape * scale)
  double pmean_spread = 0.0;
  long pmean_count = 0;
  long calls = 0;             // gamma-kernel proposals of this position so far
  double prior_mean = 0.0;    // the prior mean in use; 0 until the first update
  long tried = 0;             // hyperparameter moves tried and accepted
  long accepted = 0;
};

void init_hyperpriorrecord(std::vector<hyperprior> *records, long n);

// Log density of the hyperprior of a prior mean m: the exponential with the
// configured prior mean `centre`, cut to the parameter's bounds (min, max].
double log_hyper_mean_density(double m, double centre, double min, double max);
// Log density of the hyperprior of a shape a: the exponential with the
// configured shape as its mean, on (0, infinity).
double log_hyper_shape_density(double a, double start_shape);

// Moves of the prior mean (and, with a shape multiplier above 0, of the
// shape) of position `pos` given the parameter's current value: each move
// multiplies the hyperparameter by a factor between 1/2 and 2 and is
// accepted by hyperprior density x prior density of the value x Jacobian,
// so the chain keeps the joint distribution of hyperparameters and value.
void hyperprior_update(bayes *b, long pos, double value);

// Called by the gamma kernel before it draws: advances the call counter of
// the position and updates its prior when the counter says so.
void hyperprior_step(bayes *b, long position, double value);

// Turns the spreads into standard deviations for the report.
void hyperprior_finish(std::vector<hyperprior> *records);
