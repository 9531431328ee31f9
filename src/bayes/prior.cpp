// Prior record defaults, prior list lookup and the normal variate.
#include "bayes/prior.h"

#include <cmath>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/random.h"

namespace {
// Fills prior records, finds where a type's run ends in their linked list, and draws normal
// variates; the names are indexed by parameter type, so their order must follow the enum.
const char *const prior_names[] = {"THETA", "MIG", "RATE", "SPLIT", "SPLITSTD"};
}

const char *prior_typename(int paramtype) {
  if (paramtype < 0 || paramtype > 4)
    return "";
  return prior_names[paramtype];
}

// Fields not assigned here, such as std and beta, keep their old contents, so a new slot must be
// zeroed first.
prior *set_option_prior(prior *slot, int paramtype, int64_t bins, double min, double max,
                        double mean) {
  if (paramtype < 0 || paramtype > 4)
    sig_error("unknown prior in check_bayes_priors()", TOLVARY_HERE);
  slot->next = nullptr;
  slot->paramnumber = -1;
  slot->paramtype = paramtype;
  std::memset(slot->typename_, 0, sizeof slot->typename_);
  std::strncpy(slot->typename_, prior_names[paramtype], sizeof slot->typename_ - 1);
  slot->min = min;
  slot->mean = mean;
  slot->max = max;
  slot->delta = (max - min) / 10.0;
  slot->alpha = -1.0;
  slot->posteriorbins = bins;
  return slot;
}

prior *get_prior_list(prior *head, int paramtype) {
  prior *p = head;
  while (p != nullptr && p->paramtype != paramtype)
    p = p->next;
  if (p == nullptr)
    return nullptr;
  // Stops at the first other type: THETA, THETA, MIG, THETA gives the second record.
  while (p->next != nullptr && p->next->paramtype == paramtype)
    p = p->next;
  return p;
}

double normal_rand() {
  // Separate statements fix which draw sets the radius and which the angle.
  const double u1 = randum();
  const double u2 = randum();
  return std::cos(2.0 * M_PI * u2) * std::sqrt(-2.0 * std::log(u1));
}
