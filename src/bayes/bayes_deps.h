// Services of other subsystems used by the Bayesian modules, gathered in one place.
#pragma once

#include "foundation/tools.h"

#include "config/startparam.h"

// Divergence events come with the genealogy code; until it is merged the
// divergence parts of the update are left out.
#if __has_include("sampler/speciate.h")
#include "sampler/speciate.h"
#define TOLVARY_HAVE_SPECIATE 1
#else
#define TOLVARY_HAVE_SPECIATE 0
#endif
