// The lineage walk's bound of a waiting time's log: it decides that an
// event time lies past its interval without the log, so it must never
// exceed the value the log gives, and be close enough to decide often.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/random.h"
#include "sampler/mcmc2.h"

TEST(WaitingTimeBound, NeverAboveTheLogAndWithinABin) {
  // Edges: 1 and its neighbour, the exponent steps, the mantissa bins'
  // ends and their neighbours, the smallest uniform the stream gives.
  std::vector<double> us = {1.0, std::nextafter(1.0, 0.0), 0.5, std::nextafter(0.5, 1.0),
                            std::nextafter(0.5, 0.0), 0x1p-64, std::nextafter(0x1p-64, 1.0), 0x1p-30};
  for (int b = 0; b <= 128; ++b)
    for (double scale : {0.5, 0x1p-7, 0x1p-40}) {
      const double edge = (1.0 + b / 128.0) * scale;
      us.push_back(edge);
      us.push_back(std::nextafter(edge, 0.0));
      us.push_back(std::nextafter(edge, 1.0));
    }
  sfmt_init_gen_rand(&sfmt_stream, 17);
  for (int i = 0; i < 200000; ++i) us.push_back(randum());
  for (double u : us) {
    if (!(u > 0.0 && u <= 1.0)) continue;
    const double exact = -std::log(u);
    const double lb = neglog_lower(u);
    ASSERT_LE(lb, exact) << "u = " << u;
    ASSERT_LT(exact - lb, 0.008) << "u = " << u;
  }
}
