// Services of other subsystems used by the Bayesian modules, gathered in one place.
#pragma once

#include "foundation/tools.h"

struct options;

// Run configuration: cumulative update probabilities (mode 2 sets the
// parameter-update frequency to 0).
void set_updating_choices(double *cumulative, const options *opt, int mode);

// Divergence events come with the genealogy code; until it is merged the
// divergence parts of the update are left out.
#if __has_include("sampler/speciate.h")
#include "sampler/speciate.h"
#define TOLVARY_HAVE_SPECIATE 1
#else
#define TOLVARY_HAVE_SPECIATE 0
#endif
