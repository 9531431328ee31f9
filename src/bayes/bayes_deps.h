// Services of other subsystems used by the Bayesian modules, gathered in one place.
#pragma once

#include "foundation/tools.h"

#include "config/startparam.h"

// Divergence events.
#include "sampler/speciate.h"
