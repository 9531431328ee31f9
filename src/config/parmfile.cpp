// Parmfile reader: line syntax and the dispatch of each keyword line, the
// yes/no keywords and the valued keywords.
#include "config/parmfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/custom_migration.h"
#include "config/options.h"
#include "config/textutil.h"
#include "data/mutationmodel.h"
#include "data/mutationrates.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/lines.h"

// Reads a parmfile of key=value lines into the option record. read_options_master cuts each line
// at its first '=' and offers the pair to booleancheck, then to numbercheck; each looks the key up
// in a table and runs the handler stored there. Handlers write straight into the record, so a
// later line can override an earlier one, and start values, priors and the custom migration matrix
// go on to readers of their own. Limits that depend on several keys are tested only after the last
// line. thePos holds the file offset taken just before a keyword line is read.
long thePos = 0;

namespace {

const char PARMFILE_HEADER[] = "# Parmfile for Tolvary";

// Yes for Y/T, no for N/F (either case); -1 when neither.
int yesno(const char *value) {
  // Only the first character decides, so "YES:name" and "True" both count as yes. A value such as
  // "RANDOM" gives -1, which sends the line on to numbercheck. The cast is needed because toupper
  // is undefined for negative char values.
  switch (std::toupper(static_cast<unsigned char>(value[0]))) {
  case 'Y':
  case 'T': return 1;
  case 'N':
  case 'F': return 0;
  default: return -1;
  }
}

// The comparison respects case, unlike yesno: "Yes:name" is a yes there but does not start with
// "YES" here.
bool starts_with(const char *value, const char *prefix) {
  return std::strncmp(value, prefix, std::strlen(prefix)) == 0;
}

// Text after the first ':' of value; null when there is none.
const char *after_colon(const char *value) {
  const char *c = std::strchr(value, ':');
  return c == nullptr ? nullptr : c + 1;
}

// The piece of `text` up to the first character of `ends` (or its end).
std::string piece_until(const char *text, const char *ends) {
  // The result is empty when the text starts with one of the end characters. With " ,", the text
  // "0.2,0.3" gives "0.2", and callers advance by the length of the piece to reach the separator.
  return std::string(text, std::strcspn(text, ends));
}

// Text that is no number gives 0 without any message, so callers that must tell a missing value
// from 0 test the text first.
long to_long(const std::string &s) { return std::strtol(s.c_str(), nullptr, 10); }

// Longest list a parmfile count may ask for (rate categories, per-locus
// rates, long chains, replicates): far above any data set, and small enough
// that what it sizes fits any machine.
constexpr long max_list_count = 100000;
// Most steps one locus may take: every step count of the run fits a signed
// 64-bit integer even when multiplied by millions of loci.
constexpr long max_run_steps = 1L << 40;

// The whole number at the start of `text` for `key`; outside [lo, hi] (or
// too large to read) it is the user error naming the key.
long checked_long(const char *key, const char *text, long lo, long hi) {
  // strtol sets errno when a number does not fit but never clears it, so an old error would
  // otherwise be taken for this one. Callers without a lower limit pass LONG_MIN as lo.
  errno = 0;
  const long v = std::strtol(text, nullptr, 10);
  if (errno == ERANGE || v < lo || v > hi) {
    // The message shows just the number as typed: blanks in front are skipped and the text is cut
    // at the next separator, so "  5000000:name" is reported as 5000000.
    const std::string shown = piece_until(text + std::strspn(text, " \t"), " ,;:\t\r\n");
    usererror("The parmfile value of %s is out of range: %s (allowed are %li to %li)\n", key, shown.c_str(), lo, hi);
  }
  return v;
}

// Step counts that make a run longer than any machine can count, read once
// the whole parmfile is in (the keys come in any order).
void check_run_lengths(const options *o) {
  // The product is formed in long double because the single factors may each be as large as
  // max_run_steps and would overflow a long. The defaults give 100 * (10000 + 5000) * 1 * 1 =
  // 1500000 steps. A replicate count or chain count of 0 is taken as 1, so it cannot make the
  // product vanish.
  const long double steps = static_cast<long double>(o->long_inc) *
                            (static_cast<long double>(o->burn_in) + static_cast<long double>(o->long_sample)) *
                            std::max(1L, o->replicate ? o->replicate_count : 1L) * std::max(1L, o->long_chains);
  if (steps > static_cast<long double>(max_run_steps))
    usererror("The run is too long: long-inc x (burn-in + long-sample) x replicates x long-chains is %.0Lf steps "
              "per locus (at most %li)\n",
              steps, max_run_steps);
}
double to_double(const std::string &s) { return std::strtod(s.c_str(), nullptr); }

// Flag by the yes/no word, file name only after the exact prefix "YES".
void yes_name(const char *value, std::string &slot, int &flag, int yes) {
  // The flag follows the loose yes/no word while the name needs the exact one: "Yes:w.txt" sets
  // the flag to 1 but leaves the slot as it was.
  flag = yes;
  set_filename(value, "YES", slot);
}

// The list rule shared by mutationrate-per-year, inheritance-scalars and
// population-relabel: element 0 is reset to 1, the pieces overwrite in order
// and the list only grows.
template <typename T>
std::vector<std::string> fill_list(std::vector<T> &list, long &count, const char *value,
                                   T (*convert)(const std::string &)) {
  // init_options leaves one element in each of these lists, but an emptied list would make the
  // access to element 0 below invalid.
  if (list.empty())
    list.push_back(T(1));
  list[0] = T(1);
  std::vector<std::string> pieces = split_pieces(value, "{}:,; \t");
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k >= list.size())
      list.push_back(T(0));
    list[k] = convert(pieces[k]);
  }
  // The count is the length of the list, not the number of pieces just read. A list of 1, 2, 3
  // that is given the single piece 5 becomes 5, 2, 3 and its count stays 3.
  count = static_cast<long>(list.size());
  return pieces;
}

long long_of(const std::string &s) { return to_long(s); }
double double_of(const std::string &s) { return to_double(s); }

// The same formula as the default seed in init_options. The + 1 keeps the seed from being 0, which
// read_seed treats as no seed.
long auto_seed() { return static_cast<long>(std::time(nullptr)) / 4 + 1; }

// ---------------------------------------------------------------- yes/no keys

using boolean_fn = void (*)(options *o, const char *value, int yes);

// One yes/no keyword. apply receives the answer as 0 or 1 and also the raw value, from which
// handlers take the parts behind the ':'. It returns nothing, so a key found in the table always
// counts as accepted.
struct boolean_entry {
  const char *key;
  boolean_fn apply;
};

// Keys are compared exactly, including case. An entry is reached only when the value starts with
// Y, T, N or F; keywords that also take other words belong in number_table, which sees every line
// this table does not take.
const boolean_entry boolean_table[] = {
    {"menu", [](options *o, const char *, int yes) { o->menu = yes; }},
    {"recover", [](options *o, const char *, int yes) { o->recover = yes; }},
    {"print-data", [](options *o, const char *, int yes) { o->print_data_flag = yes; }},
    {"mixfile",
     [](options *o, const char *value, int) {
       // The yes/no answer is not used: only the exact word YES switches the mixfile on, so "yes"
       // or "T" sets the flag to 0.
       o->mixfile = starts_with(value, "YES") ? 1 : 0;
       set_filename(value, "YES", o->mixfile_name);
     }},
    {"moving-steps",
     [](options *o, const char *value, int yes) {
       o->moving_steps = yes;
       if (yes) {
         const char *rest = after_colon(value);
         // "YES:0.2" gives a frequency of 0.2, while "YES" and "YES:" both fall back to 0.1 rather
         // than keeping an earlier value.
         std::string num = rest != nullptr ? piece_until(rest, " ,\n\r") : "";
         o->moving_steps_freq = num.empty() ? 0.1 : to_double(num);
       }
     }},
    {"freqs-from-data",
     [](options *o, const char *value, int yes) {
       o->freqs_from_data = yes;
       if (yes)
         return;
       const char *p = after_colon(value);
       if (p == nullptr)
         return;
       // Reads the first three frequencies, each ending at a blank or comma. The values are stored
       // as they are met, so "NO:0.3 0.2" changes the first two and leaves the others at their
       // previous values.
       for (int k = 0; k < 3; ++k) {
         p += std::strspn(p, " ,\t");
         std::string num = piece_until(p, " ,\t");
         if (num.empty())
           return;
         o->base_freqs[k] = to_double(num);
         p += num.size();
       }
       p += std::strspn(p, " ,\t");
       // The fourth value may be followed by a site total in brackets, so it ends at '[' and not
       // at a blank. In "NO:0.3 0.2 0.2 0.3 [1000]" the piece is "0.3 ", the bracket is skipped
       // next, and 1000 becomes total_sites.
       std::string num = piece_until(p, "[,\n\r");
       if (trimmed(num).empty())
         return;
       o->base_freqs[3] = to_double(num);
       p += num.size();
       p += std::strspn(p, "[, \t");
       if (*p != '\0')
         o->total_sites = std::strtol(p, nullptr, 10);
     }},
    {"useroldtree",
     [](options *o, const char *value, int) {
       o->useroldtree = starts_with(value, "YES") ? 1 : 0;
       set_filename(value, "YES", o->usertree_name);
     }},
    {"autocorrelation",
     [](options *o, const char *value, int yes) {
       o->autocorrelation = yes;
       if (!yes)
         return;
       const char *rest = after_colon(value);
       if (rest == nullptr)
         return;
       // The user gives a mean block length and the record keeps its reciprocal: "YES:10" stores
       // 0.1.
       const double length = to_double(piece_until(rest, " ;\n\r"));
       // a block length of zero or less has no reciprocal; keep the old value
       if (length > 0.0)
         o->autocorrelation_lambda = 1.0 / length;
     }},
    {"simulation", [](options *o, const char *, int yes) { o->simulation = yes; }},
    {"bayes-all-posteriors",
     [](options *o, const char *, int yes) { o->bayes_all_posteriors = yes; }},
    {"weights",
     [](options *o, const char *value, int yes) {
       yes_name(value, o->weightfile_name, o->weights, yes);
     }},
    {"read-summary",
     [](options *o, const char *, int yes) {
       o->read_summary = yes;
       o->datatype = 'g';
     }},
    {"write-summary",
     [](options *o, const char *value, int yes) {
       yes_name(value, o->sumfile_name, o->write_summary, yes);
     }},
    {"NODATA", [](options *o, const char *, int yes) { o->nodata = yes; }},
    {"include-unknown", [](options *o, const char *, int yes) { o->include_unknown = yes; }},
    {"print-fst", [](options *o, const char *, int yes) { o->print_fst_flag = yes; }},
    {"distfile",
     [](options *o, const char *, int yes) {
       warning("OBSOLETE option distance=YES|NO ===> use usertree=DISTANCE:distfile or "
               "usertree=NO\n");
       o->distfile = yes;
     }},
    {"geo",
     [](options *o, const char *value, int yes) {
       yes_name(value, o->geofile_name, o->geo, yes);
     }},
    {"gelman-convergence",
     [](options *o, const char *value, int yes) {
       o->gelman = yes;
       // Reset first, so that a plain YES cancels the pairs report asked for by an earlier line;
       // "YES:Pairs" sets it again.
       o->gelman_pairs = 0;
       if (yes) {
         const char *rest = after_colon(value);
         if (rest != nullptr && (rest[0] == 'P' || rest[0] == 'p'))
           o->gelman_pairs = 1;
       }
     }},
    {"randomtree",
     [](options *o, const char *, int yes) {
       warning("OBSOLETE option randomtree=YES|NO ===> use usertree=RANDOM or usertree=NO\n");
       o->randomtree = yes;
     }},
    {"fast-likelihood", [](options *o, const char *, int yes) { o->fast_likelihood = yes; }},
    {"pdf-terse", [](options *o, const char *, int yes) { o->pdf_terse = yes; }},
    {"use-M", [](options *o, const char *, int yes) { o->use_M = yes; }},
    {"use-Nm", [](options *o, const char *, int yes) { o->use_M = !yes; }},
    {"bayes-update",
     [](options *o, const char *, int) {
       // only Bayesian inference exists; the answer does not matter
       o->bayes = 1;
       // This overrides a long-chains line read before it; one that follows still takes effect.
       o->long_chains = 1;
     }},
    {"bayes-allfile",
     [](options *o, const char *value, int yes) {
       o->bayes_allfile = yes;
       if (!yes)
         return;
       // Accepted forms are "YES:name" and "YES:interval:name", with TEMP in place of YES for a
       // temporary file. "YES:10:run.gz" sets the interval to 10 and the name to run.gz;
       // "YES:run.gz" leaves the interval alone.
       std::vector<std::string> sub = split_pieces(value, ":");
       o->bayesallfile_temp = (!sub.empty() && sub[0] == "TEMP") ? 1 : 0;
       std::string name;
       bool have_name = false;
       if (sub.size() >= 3) {
         o->bayes_allfile_interval = checked_long("bayes-allfile", sub[1].c_str(), LONG_MIN, max_run_steps);
         // the name is everything after the ':' that ends the interval
         name = rest_after_pieces(value, ":", 2);
         have_name = true;
       } else if (sub.size() == 2) {
         name = sub[1];
         have_name = true;
       }
       // Without a name, the earlier name and its compression flag both stay, so the two still
       // belong together.
       if (!have_name)
         return;
       name = rtrimmed(name);
       o->bayesallfile_name = name;
       const size_t dot = name.rfind('.');
       o->bayesallfile_gz = (dot != std::string::npos && name.compare(dot, 3, ".gz") == 0) ? 1 : 0;
     }},
    {"bayes-file",
     [](options *o, const char *value, int yes) {
       yes_name(value, o->bayesfile_name, o->bayes_file, yes);
     }},
    {"divergence-times",
     [](options *o, const char *value, int yes) {
       yes_name(value, o->divfile_name, o->divergence_times, yes);
     }},
    {"tipdate-file",
     [](options *o, const char *value, int yes) {
       yes_name(value, o->datefile_name, o->tipdate_file, yes);
     }},
    {"heated-swap", [](options *o, const char *, int yes) { o->no_heated_swap = !yes; }},
    {"haplotyping",
     [](options *o, const char *value, int yes) {
       o->haplotyping = yes;
       if (yes) {
         const char *rest = after_colon(value);
         o->haplotyping_report = (rest != nullptr && rest[0] == 'r') ? 1 : 0;
       }
     }},
    {"auto-tune",
     [](options *o, const char *value, int yes) {
       o->auto_tune = yes;
       if (yes) {
         std::vector<std::string> sub = split_pieces(value, ":");
         // A plain yes puts the target back to 0.44, the default of init_options, even if an
         // earlier line had set another one.
         o->auto_tune_target = sub.size() >= 2 ? to_double(sub[1]) : 0.44;
       }
     }},
    {"assign", [](options *o, const char *, int yes) { o->assign = yes; }},
    {"bayes-hyperpriors",
     [](options *o, const char *value, int yes) {
       o->bayes_hyperpriors = yes;
       if (!yes)
         return;
       std::vector<std::string> sub = split_pieces(value, ":");
       // Parts left out take fixed values, not the earlier ones: "YES:500:2" gives n 500, mean 2
       // and alpha 0, and a plain YES gives 1000, 1 and 0.
       o->hyperprior_n = sub.size() >= 2 ? to_long(sub[1]) : 1000;
       o->hyperprior_mean = sub.size() >= 3 ? to_double(sub[2]) : 1.0;
       o->hyperprior_alpha = sub.size() >= 4 ? to_double(sub[3]) : 0.0;
     }},
};

// --------------------------------------------------------------- valued keys

void read_seed(options *o, const char *value) {
  switch (value[0]) {
  case '0':
  case 'A':
  case 'a':
    o->seed_method = 0;
    o->seed = auto_seed();
    return;
  case '1':
  case 'S':
  case 's': {
    o->seed_method = 1;
    // SEEDFILE:name names the seed file; without a name the current one
    const char first[2] = {value[0], '\0'};
    set_filename(value, first, o->seedfile_name);
    openfile(&o->seedfile_handle, o->seedfile_name, "r");
    if (o->seedfile_handle == nullptr)
      usererror("cannot find seedfile\n");
    long seed = 0;
    // A file that does not begin with a number leaves the seed as it was, normally the one taken
    // from the clock.
    if (std::fscanf(o->seedfile_handle, "%ld", &seed) == 1)
      o->seed = seed;
    // The handle is shared through the record, so it is set back to null once the stream is
    // closed; a second random-seed line then starts without a stale stream.
    std::fclose(o->seedfile_handle);
    o->seedfile_handle = nullptr;
    return;
  }
  case '2':
  case 'O':
  case 'o': {
    o->seed_method = 2;
    const char *rest = after_colon(value);
    if (rest != nullptr) {
      std::string num = piece_until(rest, " ;\n\r");
      if (!trimmed(num).empty())
        o->seed = to_long(num);
    }
    // OWN without a number keeps the current seed and is accepted as long as that is not 0.
    // "OWN:0" and "OWN:abc" both read as 0 and end in the automatic seed with the warning.
    if (o->seed != 0)
      return;
    break;
  }
  default: break;
  }
  o->seed_method = 0;
  o->seed = auto_seed();
  warning("Failure to read seed method, should be\n"
          "                        random-seed=auto or random-seed=seedfile or "
          "random-seed=own:value\nwhere value is a positive integer\nUsing AUTOMATIC seed=%li\n",
          o->seed);
}

void read_mutation(options *o, const char *value) {
  // All four flags are cleared first, because the modes exclude each other and a later line has to
  // replace an earlier one. A word that matches no case therefore leaves every mode off.
  o->mutation_gamma = o->mutation_own = o->mutation_data = o->mutation_estimate = 0;
  switch (std::toupper(static_cast<unsigned char>(value[0]))) {
  case 'A':
  case 'E': o->mutation_estimate = 1; return;
  case 'D':
    o->mutation_own = 1;
    o->mutation_data = 1;
    return;
  case 'G': {
    o->mutation_gamma = 1;
    o->mutation_estimate = 1;
    // The shape follows the first blank or colon: "GAMMA:5" gives 5, while "GAMMA" alone gives 10.
    const char *p = value + std::strcspn(value, " :");
    std::string num;
    if (*p != '\0')
      num = piece_until(p + 1, " ,;\n\r");
    o->mutation_alpha = trimmed(num).empty() ? 10.0 : to_double(num);
    return;
  }
  case 'O': {
    o->mutation_own = 1;
    const char *p = value + std::strcspn(value, " :");
    // OWN without a count is valid: the mode is on, and the rates already in the record stay
    // untouched.
    if (*p == '\0')
      return;
    ++p;
    p += std::strspn(p, " :");
    // the count also ends at a ':' so that OWN:3:1 2 keeps its first rate
    std::string count_text = piece_until(p, " ,;:");
    if (count_text.empty() || !std::isdigit(static_cast<unsigned char>(count_text[0])))
      return;
    const long n = to_long(count_text);
    if (n <= 0)
      return;
    // Zero and negative counts have already returned, so this call can only refuse a count that is
    // too large. It must come before assign, which reserves memory for that many rates.
    checked_long("mutation", count_text.c_str(), 1, max_list_count);
    p += count_text.size();
    std::vector<std::string> nums = split_pieces(p, " ,;:\t");
    o->mutation_rates.assign(static_cast<size_t>(n), 1.0);
    double last = 1.0;
    // When fewer rates than the count are given, the last one is repeated; surplus rates are
    // ignored. "OWN:3:1 2" becomes 1, 2, 2, and with no rates at all every locus gets 1.
    for (long i = 0; i < n; ++i) {
      if (static_cast<size_t>(i) < nums.size())
        last = to_double(nums[static_cast<size_t>(i)]);
      o->mutation_rates[static_cast<size_t>(i)] = last;
    }
    o->mutation_rates_count = n;
    // The check sees the rates as the user gave them. It has to stay ahead of the scaling below,
    // which divides by their mean.
    check_mutation_rates(o);
    double mean = 0.0;
    for (double r : o->mutation_rates)
      mean += r;
    // Scales the rates to a mean of 1, so only their ratios matter. The rates 1, 2, 2 have the
    // mean 5/3 and become 0.6, 1.2, 1.2. n is at least 1 here, so this division is defined.
    mean /= static_cast<double>(n);
    for (double &r : o->mutation_rates)
      r /= mean;
    return;
  }
  default: return;
  }
}

// Takes three forms: a word starting with E to estimate the rates, a braced list for the four
// bases, or one number for all of them. "ESTIMATE:1" starts every rate at 0.0001 and asks for one
// common rate; any other second part, or none, asks for separate ones.
void read_seqerror(options *o, const char *value) {
  if (value[0] == 'E' || value[0] == 'e') {
    for (double &r : o->seqerror_rates)
      r = 0.0001;
    o->seqerror_estimate = 1;
    std::vector<std::string> sub = split_pieces(value, ",:;\n\r");
    o->seqerror_one_rate = (sub.size() >= 2 && to_long(sub[1]) == 1) ? 1 : 0;
    return;
  }
  o->seqerror_estimate = 0;
  if (value[0] == '{') {
    std::vector<std::string> sub = split_pieces(value, "{},:;");
    // A blank piece or a short list leaves the matching rates at their earlier values, so
    // "{0.01,0.02}" changes only A and C.
    for (size_t k = 0; k < sub.size() && k < 4; ++k)
      if (!trimmed(sub[k]).empty())
        o->seqerror_rates[k] = to_double(sub[k]);
    if (sub.size() > 4)
      usererror("Too many values for seqerror-rate in parmfile (at most 4)\n");
  } else {
    const double r = std::strtod(value, nullptr);
    for (double &x : o->seqerror_rates)
      x = r;
  }
  bool negative = false;
  for (double r : o->seqerror_rates)
    negative = negative || r < 0.0;
  // One negative value discards the whole set: "{0.01,-1}" leaves all four rates at 0, including
  // the first, which was valid.
  if (negative) {
    warning("Sequencing error was misspecified in parmfile, reset to 0.0\n");
    for (double &r : o->seqerror_rates)
      r = 0.0;
  }
}

// rates and prob-rates: n: v1 v2 ...
void read_rate_list(options *o, const char *key, const char *value, std::vector<double> &list,
                    const char *error) {
  // A count below 2, or text that is no number, is ignored and the earlier list stays.
  // checked_long then only has to refuse counts that are too large, before memory is taken for
  // them.
  const long n = std::strtol(value, nullptr, 10);
  if (n < 2)
    return;
  checked_long(key, value, 2, max_list_count);
  // rates and prob-rates share this one count, so the later of the two lines decides it and both
  // should give the same number.
  o->rates_count = n;
  // Every place starts at 0, and values left out stay so: "3:1 2" gives 1, 2, 0. The list has one
  // place beyond n, so the error for too many values comes with the second surplus one.
  list.assign(static_cast<size_t>(n) + 1, 0.0);
  const char *rest = after_colon(value);
  if (rest == nullptr)
    return;
  std::vector<std::string> nums = split_pieces(rest, " ,;\t");
  for (size_t k = 0; k < nums.size(); ++k) {
    if (k >= list.size())
      usererror("%s", error);
    list[k] = to_double(nums[k]);
  }
}

// Rates and their probabilities are never negative; rates that are all 0
// would let no site change.
void check_rate_list(const options *o, const std::vector<double> &list, const char *key,
                     const char *what) {
  // The shared count may come from the other keyword and exceed this list, so the smaller length
  // limits the loop. After "prob-rates=3:..." the rates list may still have its single default
  // element.
  const long n = std::min<long>(o->rates_count, static_cast<long>(list.size()));
  bool any = false;
  for (long k = 0; k < n; ++k) {
    // The test also refuses infinite values and NaN, which a plain comparison with 0 would let
    // through.
    if (list[static_cast<size_t>(k)] < 0.0 || !std::isfinite(list[static_cast<size_t>(k)]))
      usererror("%s: the %s %g of category %li is negative\n", key, what, list[static_cast<size_t>(k)],
                k + 1);
    any = any || list[static_cast<size_t>(k)] > 0.0;
  }
  // Only rates are refused when they are all 0; probabilities that are all 0 pass this check.
  if (n > 0 && !any && std::strcmp(key, "rates") == 0)
    usererror("rates: every rate is 0, so no site could change\n");
}

void read_print_tree(options *o, const char *value) {
  switch (std::toupper(static_cast<unsigned char>(value[0]))) {
  case 'A':
    o->print_tree_mode = 1;
    o->print_tree_increment = 1;
    set_filename(value, "ALL", o->treefile_name);
    return;
  case 'B':
    o->print_tree_mode = 2;
    set_filename(value, "BEST", o->treefile_name);
    return;
  case 'L': {
    // LASTCHAIN takes an increment before the file name, so it cannot use set_filename like the
    // other two. "LASTCHAIN:10:trees" stores 10 and trees; a single part after the word is read as
    // the increment.
    o->print_tree_mode = 3;
    std::vector<std::string> sub = split_pieces(value, ":");
    if (sub.size() >= 2)
      o->print_tree_increment = to_long(sub[1]);
    if (sub.size() >= 3)
      init_filename(o->treefile_name, rtrimmed(sub[2]).c_str());
    return;
  }
  default: o->print_tree_mode = 0; return;
  }
}

void read_event_histogram(options *o, const char *value) {
  std::vector<std::string> sub = split_pieces(value, ":");
  const int first = std::toupper(static_cast<unsigned char>(value[0]));
  if (first == 'A') {
    o->mig_histogram_all = 1;
    o->mig_histogram = 1;
  } else if (first == 'Y') {
    o->mig_histogram = 1;
    o->mig_histogram_all = 0;
  } else {
    o->mig_histogram = 0;
    o->mig_histogram_all = 0;
    return;
  }
  // With two parts after the word, the first is the bin width and the rest is the name:
  // "ALL:0.01:hist". With one part it is the name, so "YES:hist" keeps the earlier bin width.
  if (sub.size() >= 3) {
    o->event_bin_size = static_cast<float>(to_double(sub[1]));
    o->mighistfile_name = rtrimmed(rest_after_pieces(value, ":", 2));
  } else if (sub.size() == 2) {
    o->mighistfile_name = rtrimmed(sub[1]);
  }
}

void read_skyline(options *o, const char *value) {
  std::vector<std::string> sub = split_pieces(value, ":");
  // next is the place of the bin width among the pieces. PARAM has its number of time elements in
  // front, which shifts width and file name by one: "YES:0.1:sky" against "PARAM:5:0.1:sky".
  size_t next = 1;
  if (value[0] == 'Y') {
    o->skyline = 1;
  } else if (value[0] == 'P') {
    o->skyline = 1;
    o->skyline_param = 1;
    if (sub.size() > next)
      o->skyline_param_count = to_long(sub[next]);
    ++next;
  } else {
    o->skyline = 0;
    return;
  }
  if (sub.size() > next)
    o->event_bin_size = static_cast<float>(to_double(sub[next]));
  if (sub.size() > next + 1)
    // blanks before a comment on the line are no part of the name
    o->skylinefile_name = rtrimmed(rest_after_pieces(value, ":", next + 1));
}

void read_heating(options *o, const char *value) {
  switch (std::toupper(static_cast<unsigned char>(value[0]))) {
  case 'A':
    o->heating = 1;
    o->heating_kind = 1;
    break;
  case 'B':
    o->heating = 1;
    o->heating_kind = 2;
    break;
  case 'P':
  case 'Y':
    o->heating = 1;
    o->heating_kind = 0;
    break;
  default:
    o->heating = 0;
    o->heating_kind = 0;
    return;
  }
  // The rest is optional and read from left to right, as in "YES:10:{1,1.5,3}", which gives the
  // interval 10 and three temperatures. Wherever the text ends early, the remaining settings keep
  // their earlier values.
  const char *p = std::strchr(value, ':');
  if (p == nullptr)
    return;
  ++p;
  std::string interval = piece_until(p, ": ");
  if (trimmed(interval).empty())
    return;
  o->heating_interval = to_long(interval);
  p += interval.size();
  if (*p == '\0')
    return;
  ++p;
  std::vector<std::string> temps = split_pieces(p, "{}, :\t");
  if (temps.empty())
    return;
  // heat has exactly MAXHEAT places and the loop below writes without a check of its own, so this
  // test has to stay in front of it.
  if (temps.size() > static_cast<size_t>(MAXHEAT))
    usererror("Too many temperatures for heating in parmfile (at most %d)\n", MAXHEAT);
  for (size_t k = 0; k < temps.size(); ++k)
    o->heat[k] = to_double(temps[k]);
  // Places of heat beyond the given temperatures still hold older numbers; this count tells how
  // many are valid.
  o->heated_chains = static_cast<long>(temps.size());
}

void read_updatefreq(options *o, const char *value) {
  std::string text = piece_until(value, ";\r\n");
  std::vector<std::string> nums = split_pieces(text.c_str(), " \t");
  double f[4] = {0, 0, 0, 0};
  // Only the first four update kinds can be set here, so UPDATE_ASSIGN and UPDATE_SEQERROR keep
  // their values. One number is completed to a sum of 1: "0.3" gives 0.3, 0.7, 0, 0. With two or
  // more, the ones left out become 0.
  const size_t n = nums.size() < 4 ? nums.size() : 4;
  for (size_t k = 0; k < n; ++k)
    f[k] = to_double(nums[k]);
  switch (n) {
  case 0:
    f[0] = 0.5;
    f[1] = 0.5;
    break;
  case 1: f[1] = 1.0 - f[0]; break;
  default: break;
  }
  for (int k = 0; k < 4; ++k)
    o->update_freq[k] = f[k];
}

// The order is Theta, migration, split, rate, which is not the order of the groups; the split
// prior and its spread share the third number. "800 600" gives Theta 800 and migration 600, and
// the others get 1500. Only the records in the list at this moment are changed.
void read_posteriorbins(options *o, const char *value) {
  std::vector<std::string> nums = split_pieces(value, " ,;\t");
  long bins[4] = {1500, 1500, 1500, 1500};
  for (size_t k = 0; k < nums.size() && k < 4; ++k)
    bins[k] = to_long(nums[k]);
  for (prior *p = option_priors(o); p != nullptr; p = p->next) {
    switch (p->paramtype) {
    case THETAPRIOR: p->posteriorbins = bins[0]; break;
    case MIGPRIOR: p->posteriorbins = bins[1]; break;
    case SPLITPRIOR:
    case SPLITSTDPRIOR: p->posteriorbins = bins[2]; break;
    case RATEPRIOR: p->posteriorbins = bins[3]; break;
    default: sig_error("prior parameter type not recongized", TOLVARY_HERE);
    }
  }
}

void read_proposals(options *o, const char *value) {
  std::vector<std::string> sub = split_pieces(value, ":,; \t");
  if (sub.size() < 2)
    return;
  // Only Theta, migration and rate can be chosen by this keyword; another name returns without a
  // change. "THETA:SLICE" sets the switch, and any second word that does not start with S clears
  // it.
  int group = -1;
  switch (std::toupper(static_cast<unsigned char>(sub[0][0]))) {
  case 'T': group = GROUP_THETA; break;
  case 'M': group = GROUP_MIG; break;
  case 'R': group = GROUP_RATE; break;
  default: return;
  }
  o->slice_sampling[group] = (sub[1][0] == 'S' || sub[1][0] == 's') ? 1 : 0;
}

// Returns 1 when taken, 0 when declined.
using number_fn = int (*)(options *o, const char *value);

// One valued keyword. The result of apply goes back through numbercheck, and a 0 makes
// read_options_master warn that the entry is ignored.
struct number_entry {
  const char *key;
  number_fn apply;
};

// The first entry with the same key is used. Some keywords are accepted without effect, such as
// micro-max and profile, while others, such as uep and fluctuate, return 0 so that the user gets
// the warning. A yes/no word can arrive here too when boolean_table does not have the key.
const number_entry number_table[] = {
    {"ttratio",
     [](options *o, const char *value) {
       const char *p = value + std::strspn(value, ": ,;\t");
       std::vector<std::string> nums = split_pieces(p, " ,;\t");
       if (nums.empty())
         return 1;
       // The limit equals the size of sequence_model_params, into which each ratio is copied
       // below; raising one requires raising the other.
       if (nums.size() > 16)
         usererror("Too many values for ttratio in parmfile (at most 16)\n");
       if (o->ttratio.size() < nums.size())
         o->ttratio.resize(nums.size(), 0.0);
       for (size_t k = 0; k < nums.size(); ++k) {
         // The tests on this value are written as negated comparisons, so a NaN fails them and is
         // refused as well.
         o->ttratio[k] = to_double(nums[k]);
         // A ratio of rates or of expected changes is positive. A second
         // ratio of 0 stands for one not given (the parmfile writer puts
         // it there), so only a negative one is refused.
         if (k == 0 ? !(o->ttratio[k] > 0.0) : !(o->ttratio[k] >= 0.0))
           usererror("ttratio: the ratio %g must be larger than 0\n", o->ttratio[k]);
         o->sequence_model_params[k] = o->ttratio[k];
       }
       return 1;
     }},
    {"rate", [](options *o, const char *v) { read_startparameter(GROUP_RATE, o, v); return 1; }},
    {"split", [](options *o, const char *v) { read_startparameter(GROUP_SPLIT, o, v); return 1; }},
    {"splitstd",
     [](options *o, const char *v) { read_startparameter(GROUP_SPLITSTD, o, v); return 1; }},
    {"long-chains",
     [](options *o, const char *v) {
       o->long_chains = checked_long("long-chains", v, 0, max_list_count);
       return 1;
     }},
    {"long-steps",
     [](options *o, const char *v) {
       o->long_sample = checked_long("long-steps", v, LONG_MIN, max_run_steps);
       return 1;
     }},
    {"long-inc",
     [](options *o, const char *v) {
       o->long_inc = checked_long("long-inc", v, LONG_MIN, max_run_steps);
       return 1;
     }},
    {"theta", [](options *o, const char *v) { read_startparameter(GROUP_THETA, o, v); return 1; }},
    {"nmlength", [](options *o, const char *v) { o->nmlength = std::atol(v); return 1; }},
    {"random-seed", [](options *o, const char *v) { read_seed(o, v); return 1; }},
    {"migration",
     [](options *o, const char *v) { read_startparameter(GROUP_MIG, o, v); return 1; }},
    {"mutation", [](options *o, const char *v) { read_mutation(o, v); return 1; }},
    {"datatype",
     [](options *o, const char *v) {
       const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(v[0])));
       // An unknown letter falls back to 's', which is why 's' itself is not in the list. The test
       // for the null character is needed because strchr also finds the end of its string, so an
       // empty value would count as a match.
       o->datatype = std::strchr("abfghmnu", c) != nullptr && c != '\0' ? c : 's';
       if (o->datatype == 'g')
         o->read_summary = 1;
       if (o->datatype == 'h')
         o->fast_likelihood = 0;
       return 1;
     }},
    {"categories",
     [](options *o, const char *v) {
       if (v[0] == 'N' || v[0] == 'n') {
         o->categories = 1;
         return 1;
       }
       o->categories = std::atol(v);
       // The file name is taken only if the value really begins with the number that was read.
       // "4:cats" gives the digits "4" and the name cats; "x:cats" reads as 0, does not start with
       // "0", and leaves the name alone.
       const std::string digits = std::to_string(o->categories);
       if (std::strncmp(v, digits.c_str(), digits.size()) == 0) {
         const char *rest = after_colon(v);
         if (rest != nullptr)
           init_filename(o->catfile_name, rest);
       }
       return 1;
     }},
    {"rates",
     [](options *o, const char *v) {
       read_rate_list(o, "rates", v, o->rates, "check parmfile-option  rates, missing rate\n");
       check_rate_list(o, o->rates, "rates", "rate");
       return 1;
     }},
    {"prob-rates",
     [](options *o, const char *v) {
       read_rate_list(o, "prob-rates", v, o->prob_rates,
                      "check parmfile prob-rates, missing rate probability\n");
       check_rate_list(o, o->prob_rates, "prob-rates", "probability");
       return 1;
     }},
    {"micro-max", [](options *, const char *) { return 1; }},
    {"micro-threshold",
     [](options *o, const char *v) {
       // An odd threshold is raised by one to keep the value even: 15 becomes 16.
       o->micro_threshold = std::atol(v);
       if (o->micro_threshold % 2 != 0)
         o->micro_threshold += 1;
       return 1;
     }},
    {"delimiter", [](options *o, const char *v) { o->delimiter = v[0]; return 1; }},
    {"burn-in",
     [](options *o, const char *v) {
       o->burn_in = checked_long("burn-in", v, 0, max_run_steps);
       // The kind is any matching letter anywhere in the value, tried in the order a, t, e. "1000
       // test" is therefore kind 't' although it also contains an e, and a plain number gives the
       // blank kind.
       if (std::strchr(v, 'a') != nullptr)
         o->burn_in_kind = 'a';
       else if (std::strchr(v, 't') != nullptr)
         o->burn_in_kind = 't';
       else if (std::strchr(v, 'e') != nullptr)
         o->burn_in_kind = 'e';
       else
         o->burn_in_kind = ' ';
       return 1;
     }},
    {"infile", [](options *o, const char *v) { init_filename(o->infile_name, v); return 1; }},
    {"outfile", [](options *o, const char *v) { init_filename(o->outfile_name, v); return 1; }},
    {"mathfile", [](options *o, const char *v) { init_filename(o->mathfile_name, v); return 1; }},
    {"title",
     [](options *o, const char *v) {
       o->title.assign(v, std::min<size_t>(std::strlen(v), TITLE_MAX));
       return 1;
     }},
    {"long-chain-epsilon",
     [](options *o, const char *v) {
       o->long_chain_epsilon = std::atof(v);
       // Zero, a negative number and unreadable text all restore the default of init_options.
       if (o->long_chain_epsilon <= 0.0)
         o->long_chain_epsilon = 1e101;
       return 1;
     }},
    {"print-tree", [](options *o, const char *v) { read_print_tree(o, v); return 1; }},
    {"progress",
     [](options *o, const char *v) {
       switch (std::toupper(static_cast<unsigned char>(v[0]))) {
       case 'N':
       case 'F': o->progress = o->verbose = 0; break;
       case 'Y':
       case 'T':
         o->progress = 1;
         o->verbose = 0;
         break;
       case 'V': o->progress = o->verbose = 1; break;
       default: break;
       }
       return 1;
     }},
    {"l-ratio", [](options *, const char *v) { return (v[0] == 'Y' || v[0] == 'y') ? 1 : 0; }},
    {"fst-type",
     [](options *o, const char *v) {
       o->fst_type = (v[0] == 'T' || v[0] == 't') ? 'T' : 'M';
       return 1;
     }},
    {"profile", [](options *, const char *) { return 1; }},
    {"custom-migration",
     [](options *o, const char *v) {
       // The open parmfile is passed along because the matrix may continue on the following lines.
       // The main loop goes on from wherever that reader leaves the stream.
       read_custom_migration(o->parmfile_handle, o, v);
       return 1;
     }},
    {"unused", [](options *o, const char *v) { o->sumfile_name = v; return 1; }},
    {"unused", [](options *o, const char *v) { o->sumfile_name = v; return 1; }},
    {"long-sample",
     [](options *o, const char *v) {
       o->long_sample = checked_long("long-sample", v, LONG_MIN, max_run_steps);
       return 1;
     }},
    {"replicate",
     [](options *o, const char *v) {
       const int first = std::toupper(static_cast<unsigned char>(v[0]));
       if (first == 'Y' || first == 'T') {
         o->replicate = 1;
         std::vector<std::string> sub = split_pieces(v, ":;");
         // "YES:5" asks for 5 replicates and "YES:LastChains" stores 0, which lets the long chains
         // serve as replicates. A plain YES keeps the earlier count, whereas switching replicates
         // off sets it to 0.
         if (sub.size() >= 2) {
           if (sub[1][0] == 'L' || sub[1][0] == 'l')
             o->replicate_count = 0;
           else
             o->replicate_count = checked_long("replicate", sub[1].c_str(), LONG_MIN, max_list_count);
         }
       } else {
         o->replicate = 0;
         o->replicate_count = 0;
       }
       return 1;
     }},
    {"datamodel",
     [](options *o, const char *v) {
       o->datamodel = get_mutationmodel(v[0]);
       o->sequence_model = o->datamodel;
       return 1;
     }},
    {"logfile",
     [](options *o, const char *v) {
       o->log_to_file = starts_with(v, "YES") ? 1 : 0;
       set_filename(v, "YES", o->logfile_name);
       return 1;
     }},
    {"seqerror-rate", [](options *o, const char *v) { read_seqerror(o, v); return 1; }},
    {"uep", [](options *, const char *) { return 0; }},
    {"uep-rates", [](options *, const char *) { return 0; }},
    {"uep-bases", [](options *, const char *) { return 0; }},
    {"mu-rates", [](options *, const char *) { return 1; }},
    {"heating", [](options *o, const char *v) { read_heating(o, v); return 1; }},
    {"fluctuate", [](options *, const char *) { return 0; }},
    {"resistance",
     [](options *o, const char *v) {
       std::vector<std::string> sub = split_pieces(v, " ,;\t");
       o->resistance = sub.empty() ? 1e-6 : to_double(sub[0]);
       return 1;
     }},
    {"bayes-updatefreq", [](options *o, const char *v) { read_updatefreq(o, v); return 1; }},
    {"bayesfile",
     [](options *o, const char *v) {
       o->bayesfile_name = v;
       o->bayes_file = 1;
       return 1;
     }},
    {"bayes-prior", [](options *o, const char *v) { set_bayes_options(v, o); return 1; }},
    {"usertree",
     [](options *o, const char *v) {
       // Each of the three flags is set from its own first letter, T, R or D, and becomes 0 when
       // the letter differs. One line thus leaves at most one start tree source on, and "NO"
       // clears all three.
       o->useroldtree = set_filename(v, "T", o->usertree_name);
       o->randomtree = v[0] == 'R' ? 1 : 0;
       o->distfile = set_filename(v, "D", o->distfile_name);
       return 1;
     }},
    {"bayes-posteriorbins", [](options *o, const char *v) { read_posteriorbins(o, v); return 1; }},
    {"mig-histogram", [](options *o, const char *v) { read_event_histogram(o, v); return 1; }},
    {"bayes-posteriormaxtype",
     [](options *o, const char *v) {
       switch (std::toupper(static_cast<unsigned char>(v[0]))) {
       case 'P': o->posterior_maxtype = 1; break;
       case 'M': o->posterior_maxtype = 3; break;
       case 'A': o->posterior_maxtype = 0; break;
       default: o->posterior_maxtype = 4; break;
       }
       return 1;
     }},
    {"pdf-outfile", [](options *o, const char *v) { o->pdf_outfile_name = v; return 1; }},
    {"bayes-allfileinterval",
     [](options *o, const char *v) { o->bayes_allfile_interval = std::atol(v); return 1; }},
    {"bayes-priors", [](options *o, const char *v) { set_bayes_options(v, o); return 1; }},
    {"skyline", [](options *o, const char *v) { read_skyline(o, v); return 1; }},
    {"rates-gamma", [](options *, const char *) { return 1; }},
    {"bayes-proposals", [](options *o, const char *v) { read_proposals(o, v); return 1; }},
    {"generation-per-year",
     [](options *o, const char *v) {
       std::vector<std::string> sub = split_pieces(v, ":,; \t");
       if (!sub.empty())
         o->generation_per_year = to_double(sub[0]);
       return 1;
     }},
    {"mutationrate-per-year",
     [](options *o, const char *v) {
       std::vector<std::string> pieces =
           fill_list<double>(o->mutationrate_per_year, o->mutationrate_per_year_count, v, double_of);
       for (size_t k = 0; k < pieces.size(); ++k)
         std::printf("%i> mutationrate_year[%li]=%g %s\n", 0, static_cast<long>(k),
                     o->mutationrate_per_year[k], pieces[k].c_str());
       return 1;
     }},
    {"inheritance-scalars",
     [](options *o, const char *v) {
       fill_list<double>(o->inheritance_scalars, o->inheritance_scalars_count, v, double_of);
       return 1;
     }},
    {"micro-submodel",
     [](options *o, const char *v) {
       o->micro_submodel = std::atoi(v);
       const char *rest = after_colon(v);
       if (rest == nullptr || *rest == '\0')
         return 1;
       // Reads the form "2:{0.2, 0.6}": the brace is optional, the first number becomes the tuning
       // and the second the increase probability. An empty part keeps the earlier value.
       if (*rest == '{')
         ++rest;
       std::string tune = piece_until(rest, ", ");
       if (!trimmed(tune).empty())
         o->micro_tune = to_double(tune);
       rest += tune.size();
       // The pointer may be moved past the separator only if there is one; at the end of the text
       // the step would leave the string.
       if (*rest == '\0')
         return 1;
       ++rest;
       rest += std::strspn(rest, " ");  // {tune, pinc}: a blank may follow the comma
       std::string pinc = piece_until(rest, " }");
       if (!trimmed(pinc).empty())
         o->micro_pinc = to_double(pinc);
       return 1;
     }},
    {"random-subset",
     [](options *o, const char *v) {
       std::vector<std::string> sub = split_pieces(v, ":,; \t");
       if (!sub.empty())
         o->random_subset = to_long(sub[0]);
       if (sub.size() >= 2)
         o->random_subset_seed = to_long(sub[1]);
       return 1;
     }},
    {"population-relabel", [](options *o, const char *v) { set_localities(v, o); return 1; }},
    {"sequence-submodel",
     [](options *o, const char *v) {
       o->sequence_submodel = std::atoi(v);
       const char *rest = after_colon(v);
       if (rest == nullptr || *rest == '\0')
         return 1;
       if (*rest == '{')
         ++rest;
       const char *ends[3] = {", ", " ,}", " }"};
       // Up to three parameters are read, and each may be the last: in "1:{2.0}" the first piece
       // is "2.0}", whose number reading stops at the brace. They go into the same places that
       // ttratio fills, so the later of the two lines decides.
       for (int k = 0; k < 3 && *rest != '\0'; ++k) {
         rest += std::strspn(rest, " ,");
         std::string num = piece_until(rest, ends[k]);
         if (trimmed(num).empty())
           break;
         o->sequence_model_params[k] = to_double(num);
         rest += num.size();
       }
       return 1;
     }},
    {"updatefreq", [](options *o, const char *v) { read_updatefreq(o, v); return 1; }},
    {"analyze-loci",
     [](options *o, const char *v) {
       if (v[0] == 'F') {
         o->analyze_variable_only = 0;
         o->analyze_one_invariant = 1;
       } else if (v[0] == 'V') {
         o->analyze_variable_only = 1;
       } else {
         o->analyze_variable_only = 0;
       }
       return 1;
     }},
};

}  // namespace

// Returns 1 when the prefix matches, with or without a name, so callers can use the result as a
// flag. Without a ':' the slot is unchanged, while "YES:" stores an empty name.
int set_filename(const char *value, const char *prefix, std::string &slot) {
  if (!starts_with(value, prefix))
    return 0;
  const char *rest = after_colon(value);
  if (rest != nullptr)
    init_filename(slot, rtrimmed(rest).c_str());
  return 1;
}

// The first piece is the new label of the first population in the data file, and so on: "1 1 2"
// joins the first two populations and makes the third one number 2.
void set_localities(const char *text, options *o) {
  fill_list<long>(o->population_relabel, o->population_relabel_count, text, long_of);
}

// Returns 0 both for a value that is no yes/no word and for a key outside the table; either way
// the caller goes on to numbercheck. "logfile=YES:log" takes this route.
int booleancheck(options *o, const char *key, const char *value) {
  const int yes = yesno(value);
  if (yes < 0)
    return 0;
  for (const boolean_entry &e : boolean_table)
    if (std::strcmp(key, e.key) == 0) {
      e.apply(o, value, yes);
      return 1;
    }
  return 0;
}

int numbercheck(options *o, const char *key, const char *value) {
  for (const number_entry &e : number_table)
    if (std::strcmp(key, e.key) == 0)
      return e.apply(o, value);
  return 0;
}

void read_options_master(options *o) {
  // A parmfile that cannot be opened is no error here: the function returns and the options keep
  // the values they have.
  FILE *f = std::fopen(o->parmfile_name.c_str(), "r");
  if (f == nullptr)
    return;
  o->parmfile_handle = f;
  // Keyword lines are read whole: a per-locus list or a large migration
  // matrix does not fit the usual line buffer.
  struct line_buffer {
    // The line reader gets the addresses of both members, so it can replace the buffer with a
    // larger one. The destructor frees it on every return, including the one at "end".
    char *text = nullptr;
    long size = 0;
    ~line_buffer() { std::free(text); }
  } buffer;
  auto next_line = [&buffer, f]() { return myfgetssafe(&buffer.text, &buffer.size, f); };
  thePos = std::ftell(f);
  next_line();
  // The second call overwrites the first line, so the header is looked for on the second line of
  // the file. Only 20 characters are compared, which covers "# Parmfile for Tolva".
  next_line();
  if (std::strncmp(buffer.text, PARMFILE_HEADER, 20) != 0)
    usererror("This file is not a parameter file (parmfile) for tolvary\n"
              "Syntax for calling from the commandline is\ntolvary parmfile\n and not (!!!!)\n"
              "tolvary datafile\n");
  std::printf("Reading parmfile \"%s\"....\n", o->parmfile_name.c_str());
  o->prior_count = 0;
  long lineno = 1;
  int ended = next_line();
  // A last line without a line end is still read: stop only once the
  // reader found nothing at all at the end of the file.
  while (!(ended == EOF && buffer.text[0] == '\0' && std::feof(f))) {
    char *line = buffer.text;
    const unsigned char first = static_cast<unsigned char>(line[0]);
    // A line starting with a blank counts as a comment too, so a keyword has to begin in the first
    // column.
    const bool comment = first == '#' || first == ';' || std::isspace(first);
    if (!comment && first != '\0') {
      if (!std::isalnum(first) && first != '{' && first != '}')
        usererror("The parmfile contains an error on line %li\n", lineno);
      // Everything from the first '#' is dropped, so no value can contain that character. Blanks
      // in front of it remain, which is why the handlers trim file names.
      char *hash = std::strchr(line, '#');
      if (hash != nullptr)
        *hash = '\0';
      // Any line that begins with these three letters ends the reading, and nothing after it is
      // looked at. The run length has to be checked here as well, since this return bypasses the
      // check at the bottom.
      if (std::strncmp(line, "end", 3) == 0) {
        check_run_lengths(o);
        return;
      }
      char *eq = std::strchr(line, '=');
      // The key is taken exactly up to the first '=', so a blank before the sign makes it unknown.
      // Later '=' signs belong to the value. A line without '=' has an empty value and is reported
      // as ignored.
      std::string key = eq != nullptr ? std::string(line, static_cast<size_t>(eq - line)) : line;
      std::string value = eq != nullptr ? std::string(eq + 1) : std::string();
      // An empty value never borrows the previous line's value: it leaves the
      // option as it is.
      if (value.empty() || (!booleancheck(o, key.c_str(), value.c_str()) &&
                            !numbercheck(o, key.c_str(), value.c_str())))
        warning("Inappropiate entry in parmfile: %s ignored\n", key.c_str());
    }
    // The last line had no line end: it has been handled above, and reading again would find
    // nothing more.
    if (ended == EOF)
      break;
    thePos = std::ftell(f);
    ended = next_line();
    ++lineno;
  }
  check_run_lengths(o);
}
