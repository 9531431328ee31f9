// Terminal prompts of the data menu for the sequence model: ratios, base
// frequencies, regional rate categories and their probabilities, and the
// block length of correlated rates. Answers come through the menu's answer
// stream (config/menu_reader.h).
#pragma once

struct options;

// Replaces the transition/transversion ratios; the list ends with a 0.
void initratio(options *o);
// Sets the four base frequencies (A, C, G, T), scaled to sum to 1.
void initfreqs(double *a, double *c, double *g, double *t);
// Number of rate categories, 1 to 9.
void initcatn(long *count);
// Rates of `n` categories: 1 when a gamma shape gave rates and
// probabilities, 0 when `n` rates were typed (probabilities still to ask).
int initcategs(long n, double *rates, double *probs);
// Probabilities of `n` categories, scaled to sum to 1 when they are off by
// more than 0.001; `*sum` gets the sum typed.
void initprobcat(long n, double *sum, double *probs);
// Scales the rates to a probability-weighted mean of 1 unless refused.
void constrain_rates(long n, double *rates, double *probs);
// Sets `autocorrelation_lambda` to 1 / (mean block length).
void initlambda(options *o);
