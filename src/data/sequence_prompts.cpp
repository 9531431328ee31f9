// Sequence-model prompts of the data menu.
#include "data/sequence_prompts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/menu_reader.h"
#include "config/options.h"
#include "data/laguerre.h"
#include "foundation/lines.h"

namespace {

constexpr long MAX_CATEGORIES = 9;

// Reads `n` numbers from `line` as successive "%lf %[^\n]" reads do: every
// value but the last needs more text after it. False when that fails.
bool read_values(const char *line, long n, double *values) {
  // Text after the last value is ignored, so "1 2 3" with n = 2 gives 1 and 2. A comma is not
  // skipped: "1,2" fails at the second value. Values read before a failure stay stored, and
  // callers overwrite them on the next try.
  const char *p = line;
  for (long k = 0; k < n; ++k) {
    char *end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p)
      return false;
    values[k] = v;
    p = end;
    while (*p == ' ' || *p == '\t')
      ++p;
    if (k + 1 < n && *p == '\0')
      return false;
  }
  return true;
}

}  // namespace

// An empty answer keeps the stored ratios. Otherwise the list always holds one spare slot for the
// next word, which ends up as the closing 0: "2.0 3.5" gives 2.0, 3.5, 0.
void initratio(options *o) {
  char answer[MENU_LINE];
  std::printf("Transition/transversion ratio?\nEnter a value for each locus, spaced by blanks or commas\n"
              "[Minium value > 0.5]");
  menu_gets(answer);
  if (answer[0] == '\0')
    return;
  o->ttratio.assign(1, 0.0);
  size_t stored = 0;
  char *cursor = answer;
  const char *separators = " ,";
  char *value;
  while (get_next_word(&cursor, separators, &value) != nullptr) {
    // A word that is not a number is stored as 0, as atof reports no error.
    o->ttratio[stored++] = std::atof(value);
    o->ttratio.push_back(0.0);
    separators = " ,;";
  }
}

void initfreqs(double *a, double *c, double *g, double *t) {
  char answer[MENU_LINE];
  std::printf("Base frequencies for A, C, G, T/U\n (use blanks to separate, if all are equal use a sign [=])?\n");
  bool taken = false;
  while (!taken) {
    menu_gets(answer);
    double v[4];
    // Only the first character is looked at, so text after the '=' has no effect.
    if (answer[0] == '=') {
      *a = *c = *g = *t = 0.25;
      taken = true;
    } else if (std::sscanf(answer, "%lf%lf%lf%lf", &v[0], &v[1], &v[2], &v[3]) == 4 &&
               v[0] + v[1] + v[2] + v[3] > 0.0) {
      // (a zero sum cannot be scaled to frequencies)
      *a = v[0];
      *c = v[1];
      *g = v[2];
      *t = v[3];
      taken = true;
    } else if (menu_input_ended()) {
      // The values passed in by the caller stay and are scaled below like typed ones.
      break;
    } else {
      std::printf("Please enter exactly 4 values.");
    }
  }
  // Typed numbers may be counts or percentages: 1 1 1 1 has the sum 4 and gives 0.25 for each
  // base.
  double sum = *a + *c + *g + *t;
  if (!(sum > 0.0)) {
    // no answer and nothing usable stored: equal frequencies
    *a = *c = *g = *t = 0.25;
    sum = 1.0;
  }
  if (sum != 1.0)
    std::printf("Frequency values were adjusted to add up to 1.0.\n");
  *a /= sum;
  *c /= sum;
  *g /= sum;
  *t /= sum;
  std::printf("Nucleotide frequencies: A=%f, C=%f, G=%f, T=%f\n", *a, *c, *g, *t);
}

void initcatn(long *count) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("Number of categories (1-%d)?\n", static_cast<int>(MAX_CATEGORIES));
    menu_gets(answer);
    long v;
    // An answer that is not a number leaves the count as it was, so pressing return accepts a
    // stored count that is already in range. A count such as 12 is asked for again.
    if (std::sscanf(answer, "%ld", &v) == 1)
      *count = v;
    if (*count >= 1 && *count <= MAX_CATEGORIES)
      return;
    if (menu_input_ended()) {
      *count = 1;
      return;
    }
  }
}

int initcategs(long n, double *rates, double *probs) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("Either enter the Shape parameter alpha for Gamma deviated rates\n"
                "*OR* enter the rates for each category (use a space to separate)\n===>");
    menu_gets(answer);
    // One word is taken as the gamma shape even when n is 1, so a single rate cannot be typed
    // here.
    if (count_words(answer) == 1) {
      gamma_rates(rates, probs, n, answer);
      return 1;
    }
    if (read_values(answer, n, rates))
      return 0;
    if (menu_input_ended()) {
      // no rates given: one rate for every category, equally likely
      for (long k = 0; k < n; ++k) {
        rates[k] = 1.0;
        probs[k] = 1.0 / static_cast<double>(n);
      }
      // Returns 1 because the probabilities are filled too and need no further question.
      return 1;
    }
    std::printf("Please enter exactly %ld values.\n", n);
  }
}

// A failed read may leave part of the probabilities overwritten; the loop ends only after all n
// are set, either typed or equal.
void initprobcat(long n, double *sum, double *probs) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("Probability for each category?\n (use a space to separate)\n");
    menu_gets(answer);
    if (read_values(answer, n, probs))
      break;
    if (menu_input_ended()) {
      for (long k = 0; k < n; ++k)
        probs[k] = 1.0 / static_cast<double>(n);
      break;
    }
    std::printf("Please enter exactly %ld values.\n", n);
  }
  double total = 0.0;
  for (long k = 0; k < n; ++k)
    total += probs[k];
  *sum = total;
  // Typed 0.3 0.3 0.3 adds up to 0.9 and becomes a third each, while 0.3333 three times is close
  // enough to stay. A total of 0 is left alone because it cannot be divided by.
  if (std::fabs(total - 1.0) > 0.001 && total > 0.0) {
    for (long k = 0; k < n; ++k)
      probs[k] /= total;
    std::printf("Probabilities were adjusted to add up to one\n");
    for (long k = 0; k < n; ++k)
      std::printf("  %li> %f\n", k + 1, probs[k]);
    std::printf("\n");
  }
}

// The probabilities must be final before this call, since they weight the mean. Rates 1 and 5 with
// probabilities 0.75 and 0.25 have the mean 2 and become 0.5 and 2.5.
void constrain_rates(long n, double *rates, double *probs) {
  char answer[MENU_LINE];
  std::printf("By default the rates will be constrained to an have an average rate of 1.0\n"
              "Press return if that is OK (preferred option) or enter the word RAW\n===>");
  menu_gets(answer);
  // Any text keeps the rates as typed, not just the word RAW.
  if (answer[0] != '\0')
    return;
  double mean = 0.0;
  for (long k = 0; k < n; ++k)
    mean += rates[k] * probs[k];
  if (!(mean > 0.0))
    return;  // all rates zero: nothing to scale by
  for (long k = 0; k < n; ++k)
    rates[k] /= mean;
}

void initlambda(options *o) {
  char answer[MENU_LINE];
  // The field holds a block length during the loop and its inverse afterwards: 20 becomes 0.05. A
  // stored value above 1 is inverted without a question. After a normal finish the value is below
  // 1, so another call asks again.
  while (o->autocorrelation_lambda <= 1.0) {
    if (menu_input_ended())
      return;  // no block length given: the stored value stays
    std::printf("Mean block length of sites having the same rate\n (needs to be greater than 1)?\n");
    menu_gets(answer);
    double v;
    if (std::sscanf(answer, "%lf", &v) == 1)
      o->autocorrelation_lambda = v;
  }
  o->autocorrelation_lambda = 1.0 / o->autocorrelation_lambda;
}
