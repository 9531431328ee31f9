// A hand-made cold chain with filled posterior histograms and an open PDF
// report, for the posterior, acceptance and marginal-likelihood pages.
//
// Every histogram has `bins` bins per free position; its density is a tent
// over bins 2..bins-3 peaking in the middle, the 95% set the middle 60% of the
// bins and the 50% set the middle 20%. Summary values are fixed numbers so
// the tables show known texts: position i has mode (i + 1) * scale[i] etc.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/histogram.h"
#include "foundation/paramvector.h"
#include "pdf/pretty.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

#include "common/hand_chain.h"
#include "pdf/page_streams.h"

struct posterior_chain {
  worldoptions wopt;
  worlddata wdata;
  bayes b;
  world w;
  std::vector<species> events;
  std::string matrix;
  long n = 0;
  long bins = 0;

  // matrix: ordered custom matrix (diagonal first), '*' free, 'm'/'s' share
  // the value of an earlier position, '0'/'c' fixed.
  posterior_chain(long loci, long numpop, long bins_, std::string m = "", int rate_on = 0,
                  long divergences = 0)
      : bins(bins_) {
    const long numpop2 = numpop * numpop;
    n = numpop2 + rate_on + 2 * divergences;
    matrix = m.empty() ? std::string(static_cast<size_t>(numpop2), '*') : m;
    bayes_alloc_arrays(&b, n);
    b.numpop2 = numpop2;
    b.numparams = n;
    b.rate_on = rate_on;
    b.map.assign(static_cast<size_t>(n), bayes_map{0, 0});
    for (long i = 0; i < n; ++i) {
      const char c = i < static_cast<long>(matrix.size()) ? matrix[static_cast<size_t>(i)] : '*';
      long t = i;
      if (c == '0' || c == 'c') t = BAYES_FIXED;
      if (c == 'm' && i < numpop) t = 0;  // all Thetas share the first
      if (c == 's' && i >= numpop && i < numpop2) {
        long from, to;
        m2mm(i, numpop, &from, &to);
        t = mm2m(to, from, numpop);  // the mirror rate
        if (t > i) t = i;
      }
      b.map[static_cast<size_t>(i)] = {i, t};
    }
    b.matrix_ordered = matrix.c_str();
    for (long i = 0; i < n; ++i) {
      b.min[i] = 0.0;
      b.max[i] = i < numpop ? 0.1 : (i < numpop2 ? 1000.0 : 10.0);
      b.binwidth[i] = (b.max[i] - b.min[i]) / static_cast<double>(bins);
    }
    wopt.custm2 = matrix;
    wire_hand_chain(w, wopt, wdata, b, events, loci, numpop, divergences);
    for (long k = 0; k < divergences; ++k) {
      events[static_cast<size_t>(k)].ordinal = k;
      events[static_cast<size_t>(k)].from = 0;
      events[static_cast<size_t>(k)].to = k + 1;
    }
    const long records = loci > 1 ? loci + 1 : 1;
    b.histograms.assign(static_cast<size_t>(records), bayeshistogram{});
    for (long r = 0; r < records; ++r) fill(r);
    b.prior_density.assign(b.histograms[0].density.size(), 0.5);
    w.accept_total.assign(static_cast<size_t>(n + 1), 0);
    w.tried_total.assign(static_cast<size_t>(n + 1), 0);
  }

  // Summary value of column c (0: 2.5% ... 6: mean) of position t in record
  // r: Thetas near 0.01 (t + 1), migration rates near 100 (t + 1), the rest
  // near t + 1; the record adds 0.001 (r + 1), the column 0.0001 c.
  double value(long r, long t, int c) const {
    const double scale = t < w.numpop ? 0.01 : (t < w.numpop2 ? 100.0 : 1.0);
    return scale * static_cast<double>(t + 1) + 0.001 * static_cast<double>(r + 1) + 0.0001 * c;
  }

  void fill(long r) {
    bayeshistogram &h = b.histograms[static_cast<size_t>(r)];
    h.nparams = n;
    h.bins.assign(static_cast<size_t>(n), 0);
    const auto vn = static_cast<size_t>(n);
    h.minima.assign(vn, 0.0);
    h.maxima.assign(vn, 0.0);
    for (auto *v : {&h.hpd50_low, &h.hpd50_high, &h.hpd95_low, &h.hpd95_high, &h.mode, &h.median,
                    &h.post_mean})
      v->assign(vn, 0.0);
    h.valid.assign(vn, 1);
    for (long i = 0; i < n; ++i) {
      const auto k = static_cast<size_t>(i);
      h.minima[k] = b.min[i];
      h.maxima[k] = b.max[i];
      h.hpd95_low[k] = value(r, i, 0);
      h.hpd50_low[k] = value(r, i, 1);
      h.mode[k] = value(r, i, 2);
      h.hpd50_high[k] = value(r, i, 3);
      h.hpd95_high[k] = value(r, i, 4);
      h.median[k] = value(r, i, 5);
      h.post_mean[k] = value(r, i, 6);
      long t;
      if (shortcut(i, &b, &t)) continue;
      h.bins[k] = bins;
      for (long j = 0; j < bins; ++j) {
        const double mid = (bins - 1) / 2.0;
        double d = (j >= 2 && j < bins - 2) ? (mid + 1 - std::abs(j - mid)) : 0.0;
        h.density.push_back(static_cast<float>(d));
        const double off = std::abs(j - mid) / bins;
        h.hpd95_set.push_back(off < 0.3 ? '1' : '0');
        h.hpd50_set.push_back(off < 0.1 ? '1' : '0');
      }
    }
    h.total_bins = static_cast<int64_t>(h.density.size());
  }
};

// A fresh report with one title page, drawn on by a test and read back.
struct report {
  std::string path;
  // The process id keeps parallel test processes apart.
  explicit report(const std::string &name)
      : path(testing::TempDir() + std::to_string(getpid()) + "_" + name) {
    pdf_reset();
    pdf_init();
    pdf_new_page("Test run");
    pdf.page_height = static_cast<float>(pdf_page_height()) - 70.0f;
  }
  std::vector<page_streams::page> pages() {
    pdf_write_named_file(path.c_str());
    return page_streams::read_pages(path);
  }
  ~report() {
    std::remove(path.c_str());
    pdf_reset();
  }
};
