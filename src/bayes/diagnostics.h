// Checks of a finished run that go to the POTENTIAL PROBLEMS section: for
// every locus and parameter, whether the first and second halves of its
// samples agree within their Monte Carlo error, whether it has at least 200
// effective samples, whether its proposal reached a useful acceptance, and
// whether its posterior is piled against a prior bound or barely differs from
// its prior. Each warning names the locus and the parameter as the tables do
// ("Locus 3, M_2->1") and gives advice that fits its case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct world;
struct ess_estimator;

// Thresholds of the checks.
constexpr double DIAG_HALVES_Z = 3.5;        // |difference| / its standard error
constexpr double DIAG_MIN_ESS = 200.0;       // effective samples of a locus
constexpr double DIAG_ACCEPT_HIGH = 0.95;    // acceptance of a proposal window
constexpr double DIAG_ACCEPT_LOW = 0.05;
constexpr double DIAG_BOUND_SHARE = 0.05;    // mode in this outer share of the prior range
constexpr double DIAG_PRIOR_DISTANCE = 0.1;  // total variation distance to the prior

// Means and standard errors of the two halves of a stored trace (the batch
// means of ess_estimator slot s, in order); false when too few batches.
struct halves {
  double mean1 = 0.0, se1 = 0.0, mean2 = 0.0, se2 = 0.0;
  double z() const;
};
bool trace_halves(const ess_estimator *trace, long slot, halves *out);

// The checks on plain numbers, each returning the warning text (without the
// "Locus l, name: " lead) or an empty string.
std::string halves_warning(const halves &h);
std::string ess_warning(double ess);
std::string acceptance_warning(long accepted, long tried);
// The posterior's mass per bin, the prior's density at the bin midpoints and
// the bounds; the mode and the 50% interval of the summary.
std::string bound_warning(double mode, double hpd50_low, double hpd50_high, double lower,
                          double upper, double width, bool natural_lower);
std::string prior_warning(const float *mass, const double *prior_density, int64_t bins,
                          double width);

// The name of parameter position `position` as the "Bayesian estimates"
// table and the warnings print it (Theta_1, M_2->1, Theta_1*M_2->1, D_2->1,
// S_2->1, Rate).
std::string param_label(const world *w, int64_t position);

// Runs every check on the cold chain's summaries and records the warnings.
void diagnose_run(world *w);
