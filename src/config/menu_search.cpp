// Search-strategy menu: what the sampler records, how long it runs, proposal
// kinds, heating.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/menu_reader.h"
#include "config/menu_screens.h"
#include "config/options.h"
#include "config/report.h"
#include "config/textutil.h"
#include "foundation/lines.h"

namespace {

// Shows the search-strategy screen and stores the user's answers in the option record.
// display_bayes_mcmc prints the numbered entries with their present values, and menuStrategy_bayes
// reads one answer and runs the dialog for that number, so the two must agree on the numbering.
// Heating runs in a fixed order: heating_entry sets the kind, menuHeat the number of chains, and
// read_heatvalues fills that many temperatures. Dialogs that repeat a question check
// menu_input_ended, so that they finish when the input does.
const char *const group_labels[] = {"Theta", "Mig", "Rate"};

// Looks from the last dot on: "bayesallfile.gz" gives 1, while "run.gz.txt" and a name without a
// dot give 0.
int gz_name(const std::string &name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, 3, ".gz") == 0;
}

bool yes(const char *answer) { return answer[0] == 'Y' || answer[0] == 'y'; }

// Asks `question` until the whole number typed is at least `least`; the
// complaint comes before every repeat. At the end of input the stored value
// stays.
void ask_count(long &target, const char *question, long least, const char *complaint) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("%s", question);
    menu_gets(answer);
    // atoi gives 0 for Enter or for text without a leading number, so with a `least` of 1 such
    // answers are refused and asked again.
    const long v = std::atoi(answer);
    if (v >= least) {
      target = v;
      return;
    }
    std::printf("%s\n", complaint);
    if (menu_input_ended())
      return;
  }
}

void bayesallfile_entry(options *o) {
  char answer[MENU_LINE];
  // The helper sets the flag and, after a yes, the file name. After any other answer the stored
  // name and interval stay as they were.
  if (!menu_get_optional_file(
          " Save posterior distribution (all raw parameter values)? [NO]\n===> ", answer, &o->bayes_allfile,
          "What is the filename for the complete posterior distribution (raw parameter values)?\n"
          "[if the extension of the file is .gz then the will be compressed]",
          "bayesallfile.gz", o->bayesallfile_name))
    return;
  // The name is stored as typed, so blanks at its end would become part of the file name. The test
  // for an empty name must come first, because back() needs at least one character.
  while (!o->bayesallfile_name.empty() &&
         (o->bayesallfile_name.back() == ' ' || o->bayesallfile_name.back() == '\t'))
    o->bayesallfile_name.pop_back();
  o->bayesallfile_gz = gz_name(o->bayesallfile_name);
  for (;;) {
    std::printf("Sampling interval for the raw parameter values\n");
    std::printf("[Small values can result in a HUGE file!!]\n");
    std::printf("[Default is the same as the sampling increment]\n");
    std::printf("[Examples: 1 --> saving all parameters every sampling increment]\n");
    std::printf("[          2 --> saving every second sampling increment]\n");
    std::printf("[        100 --> saving only very hundredth sample]\n");
    std::printf("[                if long-inc=50 and here we have here 100 then only]\n");
    std::printf("[                every 5,000th step is saved to file]\n");
    std::printf("[                with many loci and large run this is still a large file]\n");
    std::printf("Current setting: %li\n===> ", o->bayes_allfile_interval);
    menu_gets(answer);
    // Enter keeps the interval only if it is already usable. With a stored 0 the empty answer
    // reads as 0 below and the question is asked again.
    if (answer[0] == '\0' && o->bayes_allfile_interval > 0)
      return;
    const long v = std::atol(answer);
    if (v >= 1) {
      o->bayes_allfile_interval = v;
      return;
    }
    // Reached only after an answer below 1. With no further input to correct it, the interval must
    // still end up positive.
    if (menu_input_ended()) {
      o->bayes_allfile_interval = 1;  // every sample, as the default
      return;
    }
  }
}

void plotting_range(options *o) {
  char answer[MENU_LINE];
  std::printf("Specify the method for plotting the posterior distribution!\n");
  std::printf("Valid options are:\n");
  std::printf("ALL     use the range of the prior distribution\n");
  std::printf("P99     do not plot the values higher than the 99%% percentile for each parameter\n");
  std::printf("MAXP99  plot up to the maximum 99%% percentile of all parameters.\n");
  std::printf("TOTAL   plot up to the 100%% percentile of all parameters.\n");
  // The codes are 0 for ALL, 1 for P99 and 4 for TOTAL; any other value is shown as MAXP99.
  // display_bayes_mcmc maps them in the same way, so a new code has to be added in both places and
  // in the switch below.
  const char *current = o->posterior_maxtype == 0 ? "ALL"
                        : o->posterior_maxtype == 1 ? "P99"
                        : o->posterior_maxtype == 4 ? "TOTAL"
                                                    : "MAXP99";
  std::printf("Current setting: %s\n", current);
  std::printf("\n\n==> ");
  menu_gets(answer);
  if (answer[0] == '\0')
    return;
  // The first letter decides, in either case: "p99" stores 1. Any letter other than T, P or A
  // stores 3, which is MAXP99.
  switch (uppercase(answer[0])) {
  case 'T': o->posterior_maxtype = 4; break;
  case 'P': o->posterior_maxtype = 1; break;
  case 'A': o->posterior_maxtype = 0; break;
  default: o->posterior_maxtype = 3; break;
  }
}

void tree_update_frequency(options *o) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("What is the frequency of the tree updates vs the parameter updates?\n");
    std::printf("[A frequncy of 1.0 updates only trees, frequency of 0.0 updates only parameters]\n");
    std::printf("[Suggestion for small problems: 0.5, actual value: %f]\n===> ", o->tree_update_freq);
    menu_gets(answer);
    // Enter keeps the frequency, and so does the end of input, which also gives an empty answer.
    if (answer[0] == '\0')
      return;
    const double v = std::atof(answer);
    // A number above 1.0, such as 1.5, fails this test and the question comes again.
    if (v <= 1.0) {
      o->tree_update_freq = v;
      return;
    }
    if (menu_input_ended())
      return;
  }
}

void burn_in_entry(options *o) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("  How many steps to discard? (burn-in)\n");
    std::printf("===> ");
    menu_gets(answer);
    // A letter typed with the number picks the stopping rule: "1000e" stores kind 'e' and 1000
    // steps. Only lower case counts, and the letters are tried in the order a, t, e, so with
    // several of them the first in that order wins. Without a letter the kind goes back to a
    // blank.
    if (std::strchr(answer, 'a') != nullptr) {
      o->burn_in_kind = 'a';
    } else if (std::strchr(answer, 't') != nullptr) {
      o->burn_in_kind = 't';
      // Kind 't' turns autotuning on as well. If it is already on, the target ratio the user chose
      // before is kept.
      if (!o->auto_tune) {
        o->auto_tune = 1;
        o->auto_tune_target = 0.44;
      }
    } else if (std::strchr(answer, 'e') != nullptr) {
      o->burn_in_kind = 'e';
    } else {
      o->burn_in_kind = ' ';
    }
    // atoi stops at the first character that is not a digit, so the letter behind the number does
    // no harm.
    const long v = std::atoi(answer);
    if (v < 1)
      std::printf("  Must be a positive integer or zero (0)\n");
    if (v >= 0) {
      o->burn_in = v;
      return;
    }
    if (menu_input_ended())
      return;
  }
}

void replicates_entry(options *o) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("  Summarize over multiple chains? [YES | NO] \n===> ");
    menu_gets(answer);
    // Any answer but yes turns replicates off, Enter and the end of input included. The count is
    // reset too, so no old number stays behind the cleared flag.
    if (!yes(answer)) {
      o->replicate = 0;
      o->replicate_count = 0;
      return;
    }
    o->replicate = 1;
    std::printf("  How many independent runs\n===> ");
    menu_gets(answer);
    const long v = std::strtol(answer, nullptr, 10);
    if (v < 1)
      std::printf("  Enter a number >= 1\n");
    // A negative count is not stored, and the loop starts again from the yes/no question.
    if (v >= 0) {
      o->replicate_count = v;
      return;
    }
    if (menu_input_ended())
      return;
  }
}

// `answer` is the caller's buffer, used here for the scheme and then by menuHeat for its own
// questions, so its old content is lost.
void heating_entry(options *o, char *answer) {
  std::printf("  Heating scheme? < NO | YES | STATIC | BOUNDED_ADAPTIVE >\n===> ");
  menu_gets(answer);
  // The first letter decides: YES and STATIC both give kind 0, BOUNDED_ADAPTIVE gives kind 2.
  // Anything else, Enter included, turns heating off and goes back to a single chain without
  // asking for temperatures.
  switch (lowercase(answer[0])) {
  case 'y':
  case 's':
    o->heating = 1;
    o->heating_kind = 0;
    break;
  case 'b':
    o->heating = 1;
    o->heating_kind = 2;
    break;
  default:
    o->heating = 0;
    o->heating_kind = 0;
    o->heated_chains = 1;
    return;
  }
  // Set before menuHeat, whose prompt shows it as the current interval. menuHeat then replaces it
  // with what the user types.
  o->heating_interval = 1;
  menuHeat(o, answer);
}

// The number after the first `mark` in `line`, made positive.
double number_after(const char *line, char mark) {
  // `mark` must occur in `line`; read_heatvalues looks for it with strchr before calling. For "1 -
  // 10" and '-' the text after the mark is " 10", which gives 10; the number before the mark is
  // not read.
  const char *p = std::strchr(line, mark);
  return std::fabs(std::atof(p + 1));
}

}  // namespace

// Flags and labels share one index: 0 Theta, 1 Mig, 2 Rate. The third is shown only when the
// mutation rate is estimated. Flags 1 and 0 without a rate give " Theta:Slice Mig:MH".
void set_proposal(std::string &text, const int *slice_flags, int rate_estimated) {
  text.clear();
  const int groups = rate_estimated ? 3 : 2;
  for (int g = 0; g < groups; ++g) {
    text += " ";
    text += group_labels[g];
    text += slice_flags[g] == 1 ? ":Slice" : ":MH";
  }
}

// The entry numbers are printed as plain values and answered by the switch in menuStrategy_bayes,
// so a renumbered entry needs a change in both.
void display_bayes_mcmc(options *o) {
  char text[MENU_LINE];
  std::string line;
  if (o->bayes_file)
    line = "YES:" + o->bayesfile_name;
  else
    line = "NO";
  std::printf("  %2i   File for recording posterior distribution?%21s\n", 1, line.c_str());
  if (o->bayes_allfile)
    line = "YES:" + o->bayesallfile_name;
  else
    line = "NO";
  std::printf("  %2i   File for recording all parameter values?  %21s\n", 2, line.c_str());
  if (o->bayes_allfile) {
    // The interval counts sampling increments, not steps: an increment of 50 and an interval of
    // 100 save every 5000th step.
    std::snprintf(text, sizeof text, "[save every %li x sample-increment = %li]", o->bayes_allfile_interval,
                  o->long_inc * o->bayes_allfile_interval);
    std::printf("            %58.58s\n", text);
  }
  line.clear();
  // The list stops growing once it is longer than the 35 characters that the format below prints,
  // so many priors cannot stretch the screen line.
  for (const prior *p = option_priors(o); p != nullptr && line.size() <= 35; p = p->next) {
    std::snprintf(text, sizeof text, "%li ", static_cast<long>(p->posteriorbins));
    line += text;
  }
  std::printf("  %2i   Number of bins of posterior? %35.35s\n", 3, line.c_str());
  const char *plot = o->posterior_maxtype == 0 ? "prior distr. range"
                     : o->posterior_maxtype == 1 ? "up to 99% percentile"
                     : o->posterior_maxtype == 4 ? "up to ~100% percentile"
                                                 : "up to maximal 99%";
  std::printf("  %2i   Plotting type of posterior distribution?%23s\n", 4, plot);
  std::printf("  %2i   Frequency of tree updates vs. parameter updates?         %6.2f\n", 5, o->tree_update_freq);
  set_proposal(line, o->slice_sampling, o->mutation_estimate);
  std::printf("  %2i   Proposal distribution?%41.41s\n", 6, line.c_str());
  std::printf("  %2i   Prior distribution submenu\n", 7);
  std::printf("  %2i   Number of long chains to run?                            %6ld\n", 8, o->long_chains);
  std::printf("  %2i   Sampling increment?                                      %6ld\n", 9, o->long_inc);
  std::printf("  %2i   Number of recorded steps in chain                  %12ld\n", 10, o->long_sample);
  // Each of the three layouts puts 26 characters before the number, so the number stays in the
  // same column.
  if (o->burn_in_kind == 'e')
    std::snprintf(text, sizeof text, "(stopping crit: ESS)      %10li", o->burn_in);
  else if (o->burn_in_kind == 'a')
    std::snprintf(text, sizeof text, "(stopping crit: variance) %10li", o->burn_in);
  else
    std::snprintf(text, sizeof text, "%26s%10li", "", o->burn_in);
  std::printf("  %2i   Burn-in for each chain:%40.40s\n", 11, text);
  if (o->replicate)
    std::snprintf(text, sizeof text, "YES (%li independent chains)", o->replicate_count);
  else
    std::snprintf(text, sizeof text, "NO");
  std::printf("  %2i   Running multiple replicates:  %33.33s\n", 12, text);
  if (!o->heating)
    std::printf("  %2i   Heating:            %43.43s\n", 13, "NO");
  else
    std::printf("  %2i   Heating:                       %10s (%3li parallel chains)\n", 13,
                o->heating_kind == 1 ? "ADAPTIVE" : (o->heating_kind == 2 ? "BOUNDED" : "STATIC"), o->heated_chains);
  std::printf("  %2i   Run analysis without data:                        %13.13s\n", 16, o->nodata ? "YES" : "NO");
}

// Handles a single answer and returns 0 after every dialog, so the caller has to call again for
// the next one. Enter leaves the screen like Y; as the end of input also gives an empty answer, it
// leaves too.
int menuStrategy_bayes(options *o) {
  char answer[MENU_LINE];
  menu_gets(answer);
  if (answer[0] == 'Y' || answer[0] == 'y' || answer[0] == '\0')
    return 1;
  switch (std::atoi(answer)) {
  case 0:
    o->bayes = 1;
    o->long_chains = 1;
    break;
  case 1:
    std::printf(" Save posterior distribution (frequency histogram values)? [YES]\n===> ");
    menu_gets(answer);
    // Yes is the default here: only an answer starting with N turns the file off, and Enter goes
    // on to the file name.
    if (answer[0] == 'N' || answer[0] == 'n') {
      o->bayes_file = 0;
    } else {
      o->bayes_file = 1;
      menu_get_filename("  What is the filename for the posterior distribution (frequency histogram)?", "bayesfile",
                        o->bayesfile_name);
    }
    break;
  case 2: bayesallfile_entry(o); break;
  case 3:
    std::printf("\n\n\nBinning of posterior has to be set with the prior settings\n\n\n");
    // The notice has no line to read after it, so it must be flushed by hand to be visible during
    // the pause.
    std::fflush(stdout);
    sleep(5);
    break;
  case 4: plotting_range(o); break;
  case 5: tree_update_frequency(o); break;
  case 6: menuProposal(o); break;
  case 7: menuPrior(o); break;
  // Works like ask_count, but 0 is accepted and only a negative number is refused.
  case 8: {
    for (;;) {
      std::printf("  How many Long Chains?\n===> ");
      menu_gets(answer);
      const long v = std::atoi(answer);
      if (v >= 0) {
        o->long_chains = v;
        break;
      }
      std::printf("  Must be non-negative\n");
      if (menu_input_ended())
        break;
    }
    break;
  }
  case 9:
    ask_count(o->long_inc, "  How many steps (tree changes, parameter changes) to skip?\n===> ", 1, "  Must be positive");
    break;
  case 10:
    ask_count(o->long_sample, "  How many trees and parameter steps to record?\n===> ", 1,
              "  Must be a positive integer");
    break;
  case 11: burn_in_entry(o); break;
  case 12: replicates_entry(o); break;
  case 13: heating_entry(o, answer); break;
  case 16:
    std::printf("  Show only the prior distributions? < NO | YES >\nwith YES no data is analyzed!!!\n===> ");
    menu_gets(answer);
    o->nodata = lowercase(answer[0]) == 'y';
    break;
  default: break;
  }
  return 0;
}

void menuProposal(options *o) {
  char answer[MENU_LINE];
  // Kept apart from `answer`, because the loop condition still tests `answer` after the nested
  // question has been read.
  char choice[MENU_LINE];
  do {
    answer[0] = '\0';
    std::printf("  Proposal distribution setting [You still need to set the PRIOR distribution!]:\n");
    std::printf("  1   Set proposal distribution for Theta?          %11s\n", is_proposaltype(o->slice_sampling[0]));
    std::printf("  2   Set proposal distribution for migration?      %11s\n", is_proposaltype(o->slice_sampling[1]));
    // Autotuning is the last entry, so its number moves: 4 when the mutation rate entry is shown
    // as 3, otherwise 3.
    const int tuning = o->mutation_estimate ? 4 : 3;
    if (o->mutation_estimate)
      std::printf("  3   Set mutation rate modifier prior distribution?%11s\n", is_proposaltype(o->slice_sampling[2]));
    if (o->auto_tune)
      std::printf("  %i   Autotuning of the acceptance ratio        %7s %.2f\n", tuning, "YES", o->auto_tune_target);
    else
      std::printf("  %i   Autotuning of the acceptance ratio        %11s\n", tuning, "NO");
    std::printf("\n  (Type Y to go back to the main menu or the letter for a menu to change)\n===> ");
    menu_gets(answer);
    // Index into slice_sampling, or -1 when the answer picked no proposal and the nested question
    // is skipped.
    int group = -1;
    switch (answer[0]) {
    case '1': group = 0; break;
    case '2': group = 1; break;
    case '3':
      // Follows the moving number printed above: without a mutation rate entry, 3 means
      // autotuning. Group 2 can be edited only while the rate is estimated.
      if (o->mutation_estimate)
        group = 2;
      else
        set_autotuning(o);
      break;
    case '4': set_autotuning(o); break;
    default: break;
    }
    if (group >= 0) {
      if (group == 0)
        std::printf("Proposal setting for all population sizes [Theta]:\n");
      else if (group == 1)
        std::printf("Proposal setting for all migration rates [%s]:\n", o->use_M ? "M" : "Theta*M");
      else
        std::printf("Proposal setting for mutation rate modifier [r]:\n");
      std::printf("Which proposal distribution? [current: %11s] (choices: Slice or Metropolis)\n===> ",
                  is_proposaltype(o->slice_sampling[group]));
      menu_gets(choice);
      // 0 stands for Metropolis and 1 for Slice. Only an answer starting with M gives 0; Enter
      // gives Slice whatever the current setting is.
      o->slice_sampling[group] = uppercase(choice[0]) == 'M' ? 0 : 1;
    }
  } while (uppercase(answer[0]) != 'Y' && !menu_input_ended());
}

void set_autotuning(options *o) {
  char answer[MENU_LINE];
  std::printf("Autotuning for Metropolis-Hastings sampling (YES or NO)\n");
  std::printf("===> ");
  menu_gets(answer);
  // Enter keeps the switch as it is. If autotuning is off there is no target to ask for; if it is
  // on, the target question still follows.
  if (answer[0] == '\0') {
    if (!o->auto_tune)
      return;
  } else if (yes(answer)) {
    o->auto_tune = 1;
  } else {
    o->auto_tune = 0;
    return;
  }
  std::printf("Give a target acceptance ratio [suggested 0.44]\n");
  std::printf("===> ");
  menu_gets(answer);
  if (answer[0] == '\0') {
    // Enter keeps a stored target between 0.01 and 1.0, so 0.3 stays, while an unset 0 becomes
    // 0.44.
    if (o->auto_tune_target > 1.0 || o->auto_tune_target < 0.01)
      o->auto_tune_target = 0.44;
  } else {
    o->auto_tune_target = std::atof(answer);
  }
}

void menuHeat(options *o, char *answer) {
  std::printf("Enter the number of different \"heated\" chains.\nMinimum is 4\n===> ");
  menu_gets(answer);
  long chains = std::atol(answer);
  // Enter reads as 0 and so gives the minimum of 4. This bound also keeps the divisor n - 1 in
  // read_heatvalues above zero.
  if (chains < 4)
    chains = 4;
  // The temperature table has MAXHEAT slots.
  if (chains > MAXHEAT) {
    std::printf("At most %i chains can be heated; %i are used\n", MAXHEAT, MAXHEAT);
    chains = MAXHEAT;
  }
  o->heated_chains = chains;
  std::printf("Enter the interval between swapping trees\nEnter 0 (zero) for NO swapping\n"
              "[Current interval is %li]\n===> ",
              o->heating_interval);
  menu_gets(answer);
  const long interval = std::atol(answer);
  // Enter reads as 0 as well and therefore selects no swapping.
  if (interval < 1) {
    o->heating_interval = 0;
    o->no_heated_swap = 1;
  } else {
    o->heating_interval = interval;
  }
  // Has to come last, since it takes the number of temperatures from heated_chains, already
  // limited to the table size.
  read_heatvalues(o);
}

void read_heatvalues(options *o) {
  char line[MENU_LINE];
  const long n = o->heated_chains;
  double *t = o->heat;
  for (;;) {
    std::printf(" ");
    std::printf("Enter %li \"temperatures\"\n", n);
    std::printf("[The coldest temperature, which is the first, has to be 1\n");
    std::printf(" For example: 1.0 1.5 3.0 1000000.0]\n");
    std::printf("OR give a range of values  [linear increase:      1 - 10]\n");
    std::printf("                           [exponential increase: 1 @ 10]\n");
    std::printf("or, most lazily, let me suggest a range [simply type a #]\n");
    std::printf("@@@@@ For model comparison, the range of temperatures @@@@@\n");
    std::printf("@@@@@ MUST include a very hot chain (>100000.0)       @@@@@\n");
    std::printf("===> ");
    menu_gets(line);
    // The marks are looked for in a fixed order, '-' before '#' before '@', and a line with none
    // of them is read as a list of temperatures.
    if (std::strchr(line, '-') != nullptr) {
      const double hot = number_after(line, '-');
      t[n - 1] = hot;
      t[0] = 1.0;
      // Equal steps from 1 to `hot`: with 4 chains and "1 - 10" the step is 9 / 3, which gives 1,
      // 4, 7, 10.
      for (long k = 1; k < n; ++k)
        t[k] = t[k - 1] + (hot - 1.0) / static_cast<double>(n - 1);
    } else if (std::strchr(line, '#') != nullptr) {
      t[0] = 1.0;
      const double m = static_cast<double>(n - 1);
      double d = 1.0;
      // The inverse temperature falls in equal steps of 1 / (n - 1). With 4 chains it is 1, 2/3,
      // 1/3, giving 1, 1.5 and 3. The loop stops before the last chain, where it would reach 0 and
      // the division would fail; that chain gets a fixed very hot value.
      for (long k = 1; k < n - 1; ++k) {
        d -= 1.0 / m;
        t[k] = 1.0 / d;
      }
      t[n - 1] = 1000000.0;
    } else if (std::strchr(line, '@') != nullptr) {
      const double hot = number_after(line, '@');
      t[n - 1] = hot;
      t[0] = 1.0;
      // Each step is twice the one before. The factors 2, 4, ... up to 2^(n-1) add up to 2^n - 2,
      // so dividing by that sum makes the last chain land on `hot`. With 4 chains and "1 @ 10" the
      // divisor is 14 and the values are about 1, 2.29, 4.86, 10.
      const double steps = std::pow(2.0, static_cast<double>(n)) - 2.0;
      for (long k = 1; k < n; ++k)
        t[k] = t[k - 1] + std::pow(2.0, static_cast<double>(k - 1)) * 2.0 * (hot - 1.0) / steps;
    } else {
      // Counts the filled slots across several input lines, so the temperatures may be typed in
      // parts. If the input ends early, slots not yet filled keep what they held.
      long stored = 0;
      for (;;) {
        for (const std::string &word : split_pieces(line, " ,"))
          if (stored < n)
            t[stored++] = std::atof(word.c_str());  // values beyond the chains are dropped
        if (stored >= n || menu_input_ended())
          break;
        // An empty line is asked again here and is not split into values, unless the input has
        // ended.
        do {
          std::printf("%li more values are needed\n===> ", n - stored);
          menu_gets(line);
        } while (line[0] == '\0' && !menu_input_ended());
      }
    }
    std::printf("Chain         Temperature\n");
    std::printf("-------------------------\n");
    for (long k = n; k >= 1; --k)
      std::printf("%4li %20.5f\n", k, t[k - 1]);
    // This is only a warning: the table can still be accepted as it is.
    if (std::fabs(t[0] - 1.0) > 1e-6)
      std::printf("The temperature of chain is is NOT 1.0 -- proceed at your own risk\n");
    std::printf("\n\nIs this correct? [YES or NO]\n===> ");
    menu_gets(line);
    // Any answer but yes starts the whole entry again and overwrites the table. At the end of
    // input the table is taken as it stands, since nobody can confirm it.
    if (lowercase(line[0]) == 'y' || menu_input_ended())
      return;
  }
}
