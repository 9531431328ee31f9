// The bayesallfile line as the printf-based writer built it, field by field
// through appendf and snprintf: the yardstick the to_chars writer must match character for
// character (tests/bayes/recorder_test.cpp), and the old cost it is
// measured against (bench/bayes_bench.cpp).
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/recorder.h"
#include "config/options.h"
#include "foundation/buffers.h"
#include "sampler/bayesfactor.h"
#include "sampler/speciate.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace printf_allfile {

// A divergence or marginal-likelihood cell: one snprintf into a stack
// cell. The printf writer cut these at 63 characters, which the to_chars
// writer does not (a column of 1e60 was written as its first 63 digits,
// without the point): longer ones are formatted whole here.
inline void cell(std::string &line, double value) {
  char text[512];
  if (std::snprintf(text, sizeof text, "\t%f", value) < static_cast<int>(sizeof text))
    line += text;
  else
    appendf(line, "\t%f", value);
}

inline std::string line(const double *row, bayes *b, world *chain, long locus, long replicate, long step) {
  std::string text;
  text.reserve(256);
  const double ln_post = row[SAMPLE_LN_POST], ln_data = row[SAMPLE_LN_DATA_LIKE];
  const long intervals = chain->treetimes ? chain->treetimes->used - 1 : 0;
  appendf(text, "%li\t%li\t%li\t%f\t%f\t%f\t%f\t%li\t%f", step, locus + 1, replicate + 1, ln_post, ln_data,
      ln_post - ln_data, chain->lnprior, intervals, chain->treelen);
  const long n = b->numparams;
  const long last = std::min(n, b->numpop2 + b->rate_on);
  std::vector<char> written(static_cast<size_t>(n), 0);
  const double *v = row + SAMPLE_VALUES;
  for (long k = 0; k < last; k++) {
    const long t = b->map[static_cast<size_t>(k)].target;
    if (t == BAYES_FIXED || written[static_cast<size_t>(t)]) continue;
    written[static_cast<size_t>(t)] = 1;
    if (v[t] < 1e-15)
      text += "\t0";
    else
      appendf(text, "\t%.*f", bayesallfile_decimals(v[t]), v[t]);
  }
  if (chain->has_speciation)
    for (long i = 0; i < chain->nspecies; ++i) {
      cell(text, static_cast<double>(chain->species[i].D));
      cell(text, static_cast<double>(chain->species[i].S));
    }
  const options *o = b->run_options;
  const long l = chain->locus;
  if (o != nullptr && !chain->bf.empty() && l >= 0 && l < chain->loci) {
    if (o->heating) {
      long n_chains = o->heated_chains < 1 ? 1 : o->heated_chains;
      if (n_chains > chain->bfchains) n_chains = chain->bfchains;
      const double *E = chain->bfmeans + l * chain->bfchains;
      for (long c = 0; c < n_chains; ++c) cell(text, E[c]);
      double sum = 0.0;
      for (long c = 1; c < n_chains; ++c) {
        const double tp = c - 1 < MAXHEAT ? o->heat[c - 1] : 1.0;
        const double tc = c < MAXHEAT ? o->heat[c] : 1.0;
        sum += 0.5 * (E[c - 1] + E[c]) * ((tp > 0.0 ? 1.0 / tp : 0.0) - (tc > 0.0 ? 1.0 / tc : 0.0));
      }
      cell(text, n_chains > 1 ? sum : 0.0);
    }
    cell(text, harmonic_mean_estimate(chain->hmscale[l], chain->hm[l]));
  }
  text += "\n";
  return text;
}

}  // namespace printf_allfile
