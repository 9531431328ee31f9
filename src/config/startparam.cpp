// Start values, the start-value and prior keywords, update choices and mean
// mutation rates.
#include "config/startparam.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "config/custom_migration.h"
#include "config/options.h"
#include "config/parmfile.h"
#include "config/textutil.h"
#include "foundation/errors.h"
#include "foundation/lines.h"
#include "foundation/random.h"
#include "sampler/world.h"

namespace {

// Indexed by the GROUP_ constants, so the order here must follow theirs. realloc_startparam lists
// its sizes in the same order.
const char *const group_keys[GROUP_COUNT] = {"theta", "migration", "rate", "split", "splitstd"};

// Writes at l.count rather than at the end of the vector, because realloc_startparam may have
// padded the vector with zeros past the count. With count 2 and six slots the value lands in slot
// 2 and the count becomes 3.
void append_own(own_list &l, float value) {
  const size_t at = static_cast<size_t>(l.count);
  if (l.values.size() <= at)
    l.values.resize(at + 1, 0.0f);
  l.values[at] = value;
  ++l.count;
}

// Appends the values of a braced list text, skipping pieces that begin with
// '-' (places such as the diagonal of a migration matrix).
void append_list_pieces(own_list &l, const char *text) {
  // Text that is not a number reads as 0 and still takes a place. The pieces "- 0.5 0.3 -" append
  // 0.5 and 0.3 only.
  for (const std::string &piece : split_pieces(text, " ,}{\t\r\n"))
    if (piece[0] != '-')
      append_own(l, static_cast<float>(std::strtod(piece.c_str(), nullptr)));
}

float uniform_quantile(float lo, float hi, float p) { return lo + (hi - lo) * p; }

// Value of a place from its prior: the quantile at p, or a draw when p < 0.
double from_prior(const prior *p, double quantile_p) {
  // A negative quantile_p asks for a random draw. set_param_fromstartparam passes -1 for RANDOM,
  // and a negative percent given with PRIOR ends up here too.
  if (quantile_p < 0.0) {
    // A prior without its own draw function is treated as uniform between min and max.
    if (p->draw != nullptr)
      return p->draw(p->draw_min, p->draw_max, p->draw_a, p->draw_b);
    return p->min + (p->max - p->min) * randum();
  }
  const float q = static_cast<float>(quantile_p);
  // The prior's own quantile function comes first; without one the quantile is linear, so p = 0.25
  // on a range of 0 to 10 gives 2.5.
  if (p->quantile != nullptr)
    return p->quantile(p->draw_min, p->draw_max, p->draw_a, p->draw_b, q);
  return uniform_quantile(static_cast<float>(p->min), static_cast<float>(p->max), q);
}

}  // namespace

// Chooses the start method from the first character of the value alone, in either case. OWN values
// are appended to the group's list, which is not cleared here, so a second OWN for the same group
// continues the first.
void read_startparameter(int group, options *o, const char *value) {
  const char *key = group_keys[group];
  startparam_pair &sp = o->startparam[group];
  own_list &own = startparam_own(o, group);
  switch (std::toupper(static_cast<unsigned char>(value[0]))) {
  case '0':
  case 'O': {
    sp.method = STARTPARAM_OWN;
    if (group == GROUP_MIG)
      o->migration_model = 1;
    // The brace counts tell the forms apart: none is a single value after a colon, one pair is a
    // list on this line, and a lone '{' is a list that goes on in the parmfile. Other combinations
    // are an error.
    const long open = count_char(value, '{');
    const long close = count_char(value, '}');
    if (open == 0 && close == 0) {
      // Without a colon, or with only blanks behind it, nothing is appended but the method stays
      // OWN. set_param_fromstartparam then takes the prior median unless the list already has
      // values.
      const char *rest = std::strchr(value, ':');
      if (rest != nullptr && !trimmed(rest + 1).empty())
        append_own(own, static_cast<float>(std::strtod(rest + 1, nullptr)));
    } else if (open == 1 && close == 1) {
      if (group == GROUP_MIG)
        o->migration_model = 2;
      append_list_pieces(own, std::strchr(value, '{') + 1);
    } else if (open == 1 && close == 0) {
      // the list goes on over the following lines up to the one with '}'
      append_list_pieces(own, std::strchr(value, '{') + 1);
      bool closed = false;
      char line[1024];
      // Reads on from the current position of the parmfile, so these lines are used up before the
      // caller continues. Without an open parmfile the loop does not run and the list counts as
      // unclosed.
      while (!closed && o->parmfile_handle != nullptr) {
        const int ended = myfgets(line, sizeof line, o->parmfile_handle);
        // A last line without a newline arrives together with LINE_EOF. It is still parsed, and
        // the test after the parsing ends the loop.
        if (ended == LINE_EOF && line[0] == '\0')
          break;
        // A '#' line inside the list is skipped whole, even when it holds a '}'.
        if (line[0] != '#') {
          char *end = std::strchr(line, '}');
          closed = end != nullptr;
          // Cuts the line at the brace, since '}' is only a separator for the splitter and text
          // behind it would otherwise be appended as values.
          if (end != nullptr)
            *end = '\0';
          append_list_pieces(own, line);
        }
        if (ended == LINE_EOF)
          break;
      }
      if (!closed)
        usererror("%s=OWN startvalue not correctly formatted\n", key);
    } else {
      usererror("%s=OWN startvalue not correctly formatted\n", key);
    }
    return;
  }
  case 'P': {
    sp.method = STARTPARAM_PRIOR;
    const char *rest = std::strchr(value, ':');
    if (rest != nullptr) {
      // Only the first piece counts and it is read as a whole number, so "PRIOR:{25}" gives 25.
      // With no piece the percent keeps its earlier value.
      std::vector<std::string> pieces = split_pieces(rest + 1, ",{} \t\r\n");
      if (!pieces.empty())
        sp.percent = std::strtol(pieces[0].c_str(), nullptr, 10);
    }
    return;
  }
  case 'R': sp.method = STARTPARAM_RANDOM; return;
  case 'D': sp.method = STARTPARAM_DEFAULT; return;  // DATA: the default start
  // An unknown word is not fatal: the user gets the accepted forms on stderr and the group starts
  // at the 1 percent quantile of its prior.
  default:
    std::fprintf(stderr, "%s= start method is incorrect, should be one of these:", key);
    std::fprintf(stderr, "%s=RANDOM or theta=Own:x.x\n", key);
    std::fprintf(stderr, "or %s=Own:{x.x, x.x , x.x, .....}\n", key);
    std::fprintf(stderr, "or %s=PRIOR:percentage\n", key);
    std::fprintf(stderr, "\nI used %s=PRIOR:1 instead\n\n", key);
    sp.method = STARTPARAM_PRIOR;
    sp.percent = 1;
    return;
  }
}

void set_bayes_options(const char *value, options *o) {
  // Counted before the line is checked, so a line that is dropped below still uses up a number and
  // paramnumber can have gaps.
  o->prior_count += 1;
  std::vector<std::string> words = split_pieces(value, " \t");
  if (words.size() < 2)
    return;
  int type;
  switch (std::toupper(static_cast<unsigned char>(words[0][0]))) {
  case 'T': type = THETAPRIOR; break;
  case 'M': type = MIGPRIOR; break;
  case 'R': type = RATEPRIOR; break;
  case 'S': type = words[0].find("STD") != std::string::npos ? SPLITSTDPRIOR : SPLITPRIOR; break;
  default: return;
  }
  prior *rec = get_prior_list(option_priors(o), type);
  // A negative paramnumber marks a record that no option line has claimed yet, and this line takes
  // it over. If the record is claimed or there is none, a new one is inserted.
  if (rec == nullptr || rec->paramnumber >= 0) {
    rec = insert_option_prior(o, rec);
    rec->paramtype = type;
    std::strncpy(rec->typename_, prior_typename(type), sizeof rec->typename_ - 1);
    rec->paramnumber = -1;
  }
  rec->paramnumber = o->prior_count - 1;

  // the numbers follow the kind word, which may carry a suffix and a colon
  std::vector<double> nums;
  // A number may be attached to the kind word: "UNIFORM:0 0.1 0.01" gives 0, 0.1 and 0.01, the
  // same as with a blank in place of the colon.
  const size_t colon = words[1].find(':');
  if (colon != std::string::npos && colon + 1 < words[1].size())
    nums.push_back(static_cast<float>(std::strtod(words[1].c_str() + colon + 1, nullptr)));
  for (size_t k = 2; k < words.size(); ++k)
    for (const std::string &piece : split_pieces(words[k].c_str(), ","))
      nums.push_back(static_cast<float>(std::strtod(piece.c_str(), nullptr)));
  // Numbers missing at the end of the line leave their fields as they were, so the record's
  // earlier values act as defaults.
  auto set = [&nums](size_t k, double &field) {
    if (k < nums.size())
      field = nums[k];
  };
  switch (std::toupper(static_cast<unsigned char>(words[1][0]))) {
  case 'E':
    set(0, rec->min);
    set(1, rec->mean);
    set(2, rec->max);
    rec->priorkind = EXPPRIOR;
    break;
  case 'G':
    set(0, rec->min);
    set(1, rec->mean);
    set(2, rec->max);
    set(3, rec->alpha);
    rec->priorkind = GAMMAPRIOR;
    // The window is derived and not read from the line: a range of 0 to 0.1 gives 0.01.
    rec->delta = (rec->min + rec->max) / 10.0;
    break;
  case 'M':
    set(0, rec->min);
    set(1, rec->max);
    set(2, rec->delta);
    rec->priorkind = MULTPRIOR;
    break;
  case 'U':
    set(0, rec->min);
    set(1, rec->max);
    set(2, rec->delta);
    rec->priorkind = UNIFORMPRIOR;
    // A fourth number is the mean, which starts the rate modifier; the
    // parmfile writer gives it so that a default record reads back as it was.
    rec->mean = nums.size() > 3 ? nums[3] : (rec->min + rec->max) / 2.0;
    break;
  case 'W':
    set(0, rec->min);
    set(1, rec->mean);
    set(2, rec->max);
    set(3, rec->delta);
    rec->priorkind = WEXPPRIOR;
    break;
  // Changes the bounds and switches this parameter type to slice sampling; priorkind keeps the
  // value the record already had.
  case 'Z':
    set(0, rec->min);
    set(1, rec->max);
    o->slice_sampling[type] = 1;
    break;
  default: return;
  }
  // Runs last so that it sees the whole record, including fields the line did not set. It gets the
  // keyword letter because 'Z' has no priorkind of its own here.
  check_prior_values(rec, std::toupper(static_cast<unsigned char>(words[1][0])));
}

void check_prior_values(const prior *rec, int kind) {
  // Every parameter is a size, a rate or a time: none can be negative, and a
  // range that is empty or reversed leaves the sampler nothing to draw from.
  const char *name = rec->typename_;
  if (rec->min < 0.0)
    usererror("bayes-priors: the minimum %f of the %s prior is negative; the parameter cannot be below 0\n",
              rec->min, name);
  // A bound beyond single precision (where the prior's draws live) reads as
  // infinite: no sampler can draw from it.
  if (!std::isfinite(rec->min) || !std::isfinite(rec->max))
    usererror("bayes-priors: the %s %f of the %s prior is not a finite number\n",
              std::isfinite(rec->min) ? "maximum" : "minimum", std::isfinite(rec->min) ? rec->max : rec->min,
              name);
  // The comparisons from here on are negated so that a NaN, for which each comparison is false, is
  // reported as well.
  if (!(rec->max > rec->min))
    usererror("bayes-priors: the maximum %f of the %s prior must be larger than its minimum %f\n", rec->max,
              name, rec->min);
  // Only the kinds that read a window from the option line are tested for one; 'E' and 'Z' have
  // just their bounds checked.
  if ((kind == 'U' || kind == 'W' || kind == 'M') && !(rec->delta > 0.0))
    usererror("bayes-priors: the proposal window %f of the %s prior must be larger than 0\n", rec->delta, name);
  if (kind == 'G' && !(rec->alpha > 0.0))
    usererror("bayes-priors: the shape alpha %f of the %s gamma prior must be larger than 0\n", rec->alpha, name);
}

// Sets one place by index and grows the list as needed. Places skipped on the way count as given:
// with count 2, filling place 5 makes the count 6, and newly created slots between hold 0. A
// negative place is ignored.
void fill_startparam(options *o, int group, long place, double value) {
  own_list &l = startparam_own(o, group);
  if (place < 0)
    return;
  if (l.values.size() <= static_cast<size_t>(place))
    l.values.resize(static_cast<size_t>(place) + 1, 0.0f);
  l.values[static_cast<size_t>(place)] = static_cast<float>(value);
  if (place >= l.count)
    l.count = place + 1;
}

void realloc_startparam(options *o, long numpop) {
  if (!o->startparam_allocated)
    return;
  o->startparam_numpop = numpop;
  const long n = std::max(0L, numpop);
  // Theta, rate and the two split groups get n places, migration one for each ordered pair of
  // different populations: 4 populations need 12.
  const long sizes[GROUP_COUNT] = {n, n > 1 ? n * (n - 1) : 0, n, n, n};
  for (int g = 0; g < GROUP_COUNT; ++g) {
    own_list &l = startparam_own(o, g);
    l.values.resize(static_cast<size_t>(sizes[g]), 0.0f);
    // The count can only shrink here. Zeros added by growing are padding and must not pass for
    // values the user gave.
    l.count = std::min(l.count, sizes[g]);
  }
}

long show_migownparam(long, options *o, std::string &text) {
  const size_t before = text.size();
  const long n = o->startparam_numpop;
  long z = 0;
  char number[64];
  for (long i = 0; i < n; ++i)
    for (long j = 0; j < n; ++j) {
      if (i == j) {
        text += " -- ";
      } else if (z < o->mig_own.count) {
        std::snprintf(number, sizeof number, "%f ", static_cast<double>(o->mig_own.values[static_cast<size_t>(z++)]));
        text += number;
      } else {
        text += "  ? ";
      }
    }
  return static_cast<long>(text.size() - before);
}

void fill_printvar_startparam(const options *o, std::string &theta_text,
                              std::string &migration_text) {
  // the default start comes from the data unless the start genealogy is random
  const bool from_data = !o->randomtree && !o->distfile;
  auto label = [from_data](long method) {
    switch (method) {
    case STARTPARAM_PRIOR: return "Using a percent value of the prior";
    case STARTPARAM_RANDOM: return "RANDOM start value from the prior";
    case STARTPARAM_OWN: return "from guessed values";
    case STARTPARAM_DEFAULT: return from_data ? "from the data and the start genealogy" : "from the prior median";
    default: return "ERROR";
    }
  };
  theta_text = label(o->startparam[GROUP_THETA].method);
  migration_text = label(o->startparam[GROUP_MIG].method);
}

// Fills param0 in its fixed order: n Thetas, n*(n-1) migration values, the rate if it is on, then
// split and splitstd in turn. With n = 2 and the rate on, index 4 is the rate, 5 and 6 are the
// first split pair, and index 7 is split number 1.
void set_param_fromstartparam(world *w, options *o) {
  const long n = w->numpop;
  const long n2 = n * n;
  const long rate = (w->bayes != nullptr && w->bayes->rate_on) ? 1 : 0;
  const long total = static_cast<long>(w->param0.size());
  for (long i = 0; i < total; ++i) {
    int group;
    long k;
    if (i < n) {
      group = GROUP_THETA;
      k = i;
    } else if (i < n2) {
      group = GROUP_MIG;
      k = i - n;
    } else if (rate && i == n2) {
      group = GROUP_RATE;
      k = 0;
    } else {
      const long d = i - n2 - rate;
      group = d % 2 == 0 ? GROUP_SPLIT : GROUP_SPLITSTD;
      k = d / 2;
    }
    const prior *p = static_cast<size_t>(i) < o->priors.size() ? o->priors[static_cast<size_t>(i)].get()
                                                                : nullptr;
    const startparam_pair &sp = o->startparam[group];
    const own_list &own = startparam_own(o, group);
    double value;
    if (sp.method == STARTPARAM_OWN && own.count > 0) {
      // The last given value serves all further places of the group, so a single OWN value applies
      // to each of them.
      value = own.values[static_cast<size_t>(std::min(k, own.count - 1))];
      // Keeps a Theta given as zero or below from starting the chain; it is raised to a tiny
      // positive value.
      if (group == GROUP_THETA && value < 1e-10)
        value = 1e-10f;
    } else if (p == nullptr) {
      sig_error("start values need one prior record per parameter", TOLVARY_HERE);
    } else if (sp.method == STARTPARAM_RANDOM) {
      value = from_prior(p, -1.0);
    } else if (sp.method == STARTPARAM_PRIOR) {
      // Turns the percent into a quantile: 25 becomes 0.25.
      value = from_prior(p, static_cast<double>(sp.percent) / 100.0);
    } else {
      // the default, and an OWN group without values: the prior median, which
      // a start genealogy from the data then replaces for Theta, M and
      // divergence times
      value = from_prior(p, 0.5);
    }
    // Passes through float so that param0 starts with values that single precision can hold
    // exactly.
    w->param0[static_cast<size_t>(i)] = static_cast<double>(static_cast<float>(value));
  }
}

void set_param(world *w, data *, options *o) {
  // Must come first: it rewrites every entry of param0 and would undo whatever the later calls
  // change there.
  set_param_fromstartparam(w, o);
  // With the rate estimated, the current locus starts from a relative rate of 1, unless all three
  // mutation options are set together.
  if (w->bayes != nullptr && w->bayes->rate_on &&
      !(o->mutation_own && o->mutation_data && o->mutation_gamma)) {
    if (static_cast<size_t>(w->locus) < w->wopt->mu_rates.size())
      w->wopt->mu_rates[static_cast<size_t>(w->locus)] = 1.0;
  }
  if (o->bayes)
    bayes_check_and_fix_param(w);
  synchronize_param(w, o);
  if (o->mutation_gamma)
    w->wopt->alphavalue = o->mutation_alpha;
}

// Turns the update frequencies into cumulative shares that end at 1. Weights of 1, 0 and 3 give
// 0.25, 0.25 and 1, so an update that is off has an interval of zero width. The array passed in
// needs UPDATE_COUNT entries.
void set_updating_choices(double *choices, const options *o, int mode) {
  // negative frequencies would make the cumulative choices non-monotone
  auto positive = [](double f) { return f > 0.0 ? f : 0.0; };
  // Not initialised, so a new update kind must be given its weight here before the sum is taken.
  double w[UPDATE_COUNT];
  w[UPDATE_TREE] = positive(o->update_freq[UPDATE_TREE]);
  w[UPDATE_PARAM] = o->bayes ? positive(o->update_freq[UPDATE_PARAM]) : 0.0;
  w[UPDATE_HAPLOTYPE] = o->haplotyping ? positive(o->update_freq[UPDATE_HAPLOTYPE]) : 0.0;
  // Two time elements are the first and the open last one, whose
  // multipliers stay at 1: the update would have nothing to move.
  const bool time_free = o->skyline_param && o->skyline_param_count > 2;
  w[UPDATE_TIME] = (time_free && o->bayes) ? positive(o->update_freq[UPDATE_TIME]) : 0.0;
  w[UPDATE_ASSIGN] = (o->assign && o->bayes) ? positive(o->update_freq[UPDATE_ASSIGN]) : 0.0;
  w[UPDATE_SEQERROR] =
      (o->seqerror_estimate && o->bayes) ? positive(o->update_freq[UPDATE_SEQERROR]) : 0.0;
  // Mode 2 leaves out the parameter updates and mode 3 the tree updates; the division by the sum
  // below spreads their share over the rest.
  if (mode == 2)
    w[UPDATE_PARAM] = 0.0;
  if (mode == 3)
    w[UPDATE_TREE] = 0.0;
  double sum = 0.0;
  for (double x : w)
    sum += x;
  // Guards the division below, since options and mode together can switch off every update.
  if (!(sum > 0.0))
    usererror("The update probability for trees or parameters or haplotypes is set incorrectly");
  double running = 0.0;
  for (int k = 0; k < UPDATE_COUNT; ++k) {
    running += w[k];
    choices[k] = running / sum;
  }
}

// Gives each locus its own rate where one was supplied and the mean of the supplied ones
// otherwise. Rates 1e-8 and 3e-8 with four loci yield 1e-8, 3e-8, 2e-8 and 2e-8.
void set_meanmu(worldoptions *wopt, const options *o, long loci) {
  const long n = std::max(0L, loci);
  wopt->meanmu.assign(static_cast<size_t>(n), 1.0);
  // The stored count may exceed the vector, so the smaller of the two limits the reading.
  const long c = std::min(o->mutationrate_per_year_count,
                          static_cast<long>(o->mutationrate_per_year.size()));
  double mean = c == 0 ? 1.0 : 0.0;
  for (long i = 0; i < c; ++i) {
    // A rate of zero or below counts as 1, both for its locus and in the mean.
    double value = 1.0;
    const double given = o->mutationrate_per_year[static_cast<size_t>(i)];
    if (given > 0.0) {
      value = given;
      if (i < n)
        wopt->meanmu[static_cast<size_t>(i)] = value;
    }
    // Running mean, updated one value at a time: after 1 and 3 it goes from 1 to 1 + (3 - 1) / 2 =
    // 2.
    mean += (value - mean) / static_cast<double>(i + 1);
  }
  for (long i = c; i < n; ++i)
    wopt->meanmu[static_cast<size_t>(i)] = mean;
}
