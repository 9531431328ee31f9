// Everything the driver, the chain set-up and main call in the other
// subsystems, in one include: their own headers, and for the services whose
// owners have not declared them yet the pending declarations in each
// subsystem's driver_pending.h.
#pragma once

#include "bayes/bayes.h"
#include "bayes/correlation.h"
#include "bayes/histogram.h"
#include "bayes/priors.h"
#include "bayes/recorder.h"
#include "config/options.h"
#include "data/data.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "foundation/tools.h"
#include "pdf/pdf_posterior.h"
#include "sampler/burnin.h"
#include "sampler/tree.h"

#include "bayes/driver_pending.h"
#include "config/driver_pending.h"
#include "data/driver_pending.h"
#include "pdf/driver_pending.h"
#include "sampler/driver_pending.h"
