// The progress table of the sampling phase.
#include "bayes/recorder.h"

#include <gtest/gtest.h>

#include <string>

#include "bayes/bayes.h"
#include "sampler/world.h"

namespace {
// The smallest chain the table can be printed for: one population, one parameter and the
// genealogy. The world points at its sibling members wo and b, so a copy would still refer to the
// original's; pass it by reference.
struct progress_chain {
  world w;
  worldoptions wo;
  bayes b;
  progress_chain() {
    w.wopt = &wo;
    w.cold = 1;
    w.numpop = 1;
    w.numpop2 = 1;
    b.numpop2 = 1;
    // Has to come before the indexed writes below, which fill the arrays it sets up.
    bayes_alloc_arrays(&b, 1);
    b.map[0] = bayes_map{0, 0};
    b.window[0] = 0.25;
    b.accepted[0] = 1;
    b.tried[0] = 4;
    // The slot after the last parameter belongs to the genealogies: 3 of 4 gives their 0.750,
    // while 1 of 4 gives Theta_1 its 0.250.
    b.accepted[1] = 3;
    b.tried[1] = 4;
    w.bayes = &b;
    w.param0 = {0.0125};
    w.likelihood = {-123.5};
    w.numlike = 1;
    // Same order as the counters: the parameter first, then the genealogy.
    w.autocorrelation = {0.5, 0.25};
    w.effective_n = {33.0, 60.0};
    wo.progress = 1;
    w.treestotal = 100;
    // With no trees done the header has no finishing time to predict, hence the indeterminate text
    // with 0.000000 done.
    w.treesdone = 0;
  }
};

std::string table_of(progress_chain &c) {
  ::testing::internal::CaptureStdout();
  bayes_progress(&c.w);
  return ::testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(ProgressTable, ColumnsFollowTheHeader) {
  progress_chain c;
  std::string t = table_of(c);
  EXPECT_NE(t.find("(prognosed end of run is indeterminate [0.000000 done])"), std::string::npos);
  EXPECT_NE(t.find("           Parameter     Acceptance Current      AutoCorr ESS\n"), std::string::npos);
  char line[256];
  // The label is padded or cut to 12 characters, so the nine of "Theta_1  " gain three blanks.
  std::snprintf(line, sizeof line, "           %-12.12s     % 5.3f    % 10.5f   % 8.3f % 8.2f\n", "Theta_1  ", 0.25,
                0.0125, 0.5, 33.0);
  EXPECT_NE(t.find(line), std::string::npos) << t;
  std::snprintf(line, sizeof line, "           Genealogies      % 5.3f % 13.5f % 8.3f % 8.2f\n", 0.75, -123.5, 0.25, 60.0);
  EXPECT_NE(t.find(line), std::string::npos) << t;

  // Autotuning adds the window column; the genealogies have no window and show dashes there, which
  // keeps the later columns aligned.
  c.wo.autotune = 1;
  t = table_of(c);
  EXPECT_NE(t.find("           Parameter     Acceptance Current      PropWindow AutoCorr ESS\n"), std::string::npos);
  std::snprintf(line, sizeof line, "           %-12.12s     % 5.3f    % 10.5f   %8.3f % 8.3f % 8.2f\n", "Theta_1  ", 0.25,
                0.0125, 0.25, 0.5, 33.0);
  EXPECT_NE(t.find(line), std::string::npos) << t;
  std::snprintf(line, sizeof line, "           Genealogies      % 5.3f % 13.5f      ---   % 8.3f % 8.2f\n", 0.75, -123.5,
                0.25, 60.0);
  EXPECT_NE(t.find(line), std::string::npos) << t;
}
