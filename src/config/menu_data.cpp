// Data menu: data type, mutation model and the options that belong to the
// data.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/menu_reader.h"
#include "config/menu_screens.h"
#include "config/options.h"
#include "data/sequence_prompts.h"
#include "foundation/errors.h"
#include "foundation/lines.h"

namespace {

// Whether the user changed site categories or regional rates on this screen;
// recomputed whenever the screen is entered.
bool categories_changed = false;
// While this is false, sequence_entry puts the region rates back to a single rate of 1 after each
// entry. menuData sets it from rates_count > 1 on entering, so region rates that the options
// already hold are kept.
bool regional_rates_changed = false;

// strchr also finds the terminating null of its string, so '\0' is ruled out first; without that
// test an unset data type would count as sequence data.
bool is_sequence_type(char type) { return type != '\0' && std::strchr("snufh", type) != nullptr; }

const char *reporting_text(const options *o) {
  return o->haplotyping_report ? "reporting haplotypes" : "no reporting of haplotype";
}

std::string haplotyping_text(const options *o) {
  // The reporting state is added only when haplotyping is on, for example "YES:no reporting of
  // haplotype".
  if (!o->haplotyping)
    return "NO";
  return std::string("YES:") + reporting_text(o);
}

// "Discard missing alleles": an empty answer or a yes discards them.
void ask_discard_missing(options *o, char *answer, const char *question) {
  std::printf("%s\n", question);
  std::printf("  [Default is YES, this is the best choice for most situations]\n===> ");
  menu_gets(answer);
  // The flag has the opposite sense of the question: a yes or Enter stores 0, "no" stores 1. The
  // reply stays in `answer`, and the caller decides whether menuData's loop gets to see it.
  o->include_unknown = !(answer[0] == 'Y' || answer[0] == 'y' || answer[0] == '\0');
}

// Repeats until it gets a usable number, Enter or the end of the input. The threshold is written
// in one place, after the checks, so a rejected reply changes nothing.
void ask_threshold(options *o, char *answer) {
  std::printf("  What is the threshold value? [needs to be even!]\n");
  std::printf("  E.g. if your allele is 24 and the threshold is 10\n");
  std::printf("  there is some probability that the allele 24 can\n");
  std::printf("  change to allele 14 (or 38), but there is a probability\n");
  std::printf("  of 0.0 (ZERO) to go to 13 (39),\n");
  std::printf("  if you choose this too small, than the program will fail\n");
  std::printf("  The default is set 100, if the biggest difference in the data is smaller the value\n");
  std::printf("  will be adjust to that maximal difference\n");
  std::printf("  [the bigger the longer the run and the more\n accurate the estimate]\n===> ");
  // A threshold of 0 allows no mutation at all: only whole numbers above 0.
  for (;;) {
    menu_gets(answer);
    if (answer[0] == '\0')
      break;  // Enter keeps the threshold
    char *end = nullptr;
    const long v = std::strtol(answer, &end, 10);
    // Blanks after the number are skipped so that "10 " passes, while "10.5" and "10x" stop at a
    // character that is not the end and are rejected.
    while (*end == ' ' || *end == '\t')
      ++end;
    // `end` equal to `answer` means no digits were found. The upper bound also catches numbers too
    // large for a long, which strtol returns as LONG_MAX.
    if (end != answer && *end == '\0' && v > 0 && v < 100000) {
      // An odd value is raised to the next even one: 15 has its lowest bit set and becomes 16, 14
      // stays 14. The largest accepted value, 99999, is stored as 100000.
      o->micro_threshold = v + (v & 1);
      break;
    }
    std::printf("  Not accepted: \"%s\" is not a whole number above 0 (the threshold stays %li)\n===> ", answer,
                o->micro_threshold);
    // Without this test, rejected text at the end of the input would keep the loop asking for a
    // line that never comes.
    if (menu_input_ended())
      break;
  }
  // menuData tests this same buffer for a Y after the entry returns, so a leftover reply must not
  // be taken for leaving the screen.
  answer[0] = '\0';
}

// Works as a switch: with several regions set it goes back to one, otherwise it asks for the
// number of regions, their rates and their probabilities. The flag, not rates_count, decides the
// direction.
void regional_rates(options *o) {
  if (regional_rates_changed) {
    // Correlation between adjacent sites has a meaning only with several regional rates, so it is
    // switched off together with them.
    o->autocorrelation = 0;
    regional_rates_changed = false;
    o->rates_count = 1;
  } else {
    std::printf("\n  Regional rates:\n");
    initcatn(&o->rates_count);
    const size_t n = static_cast<size_t>(o->rates_count);
    // Both vectors must have their new length before their raw pointers go to the calls below,
    // which get just the count and cannot grow them.
    o->prob_rates.resize(n);
    o->rates.resize(n);
    regional_rates_changed = true;
    // Probabilities are asked for and constrained only after initcategs returns 0; any other
    // result leaves prob_rates as the resize made it, old values first and zeros in the added
    // places.
    if (initcategs(o->rates_count, o->rates.data(), o->prob_rates.data()) == 0) {
      double sum = 0.0;
      initprobcat(o->rates_count, &sum, o->prob_rates.data());
      constrain_rates(o->rates_count, o->rates.data(), o->prob_rates.data());
    }
  }
  std::printf("\n\nRegion type     Rate of change    Probability\n");
  std::printf("---------------------------------------------\n");
  for (long i = 0; i < o->rates_count; ++i)
    std::printf("%9ld%16.3f%17.3f\n", i + 1, o->rates[static_cast<size_t>(i)],
                o->prob_rates[static_cast<size_t>(i)]);
  std::printf("\n");
}

// Either turns on estimation or takes fixed rates. Rates are stored in the order of the prompt, A,
// C, G, T, which is also the order in which the menu line prints them.
void sequencing_error_rates(options *o, char *answer) {
  std::printf("Enter the sequencing error rates for sites with A, C, G, T or E for ESTIMATE\n"
              "[Good values are 0.0 (=no error), or 0.01 (1%% error):\n"
              "Enter either one value (all nulceotides have the same error)\n"
              " or four values separated by spaces\n===> ");
  menu_gets(answer);
  if (answer[0] == 'E' || answer[0] == 'e') {
    o->seqerror_estimate = 1;
  } else {
    o->seqerror_estimate = 0;
    double v[4];
    // The number of values read picks the case: "0.01" gives 1 and sets all four rates to 0.01,
    // while "0.01 0.02 0.01 0.02" gives 4 and sets each one separately.
    const int got = std::sscanf(answer, "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]);
    if (got == 1) {
      for (double &r : o->seqerror_rates)
        r = v[0];
    } else if (got == 4) {
      for (int i = 0; i < 4; ++i)
        o->seqerror_rates[i] = v[i];
    } else {
      // With two or three numbers the leading rates are replaced and the others keep their values.
      // Text without a number gives 0 and an empty line gives EOF, which is negative, so the loop
      // body does not run.
      for (int i = 0; i < got; ++i)
        o->seqerror_rates[i] = v[i];
      warning("Sequencing error input incorrect");
    }
  }
  answer[0] = '\0';
}

// The entries every data type shares, numbered from `first` on:
// inheritance, random subset, assignment, dates, rate per year,
// generations per year. Returns 1 when `entry` was one of them.
int shared_entry(long entry, long first, char *answer, options *o) {
  // The difference makes one switch serve menus of different length: entry 8 of the stepwise menu,
  // with first 6, gives 2 and reaches the assignment. Numbers below `first` give a negative value
  // and fall to the default.
  switch (entry - first) {
  case 0: change_inheritance(answer, o); return 1;
  case 1: change_randomsubset(answer, o); return 1;
  case 2: change_assignment(answer, o); return 1;
  case 3: change_tipdate(answer, o); return 1;
  case 4: change_mutationrate(answer, o); return 1;
  case 5: change_generationtime(answer, o); return 1;
  default: return 0;
  }
}

// The order of these lines must match the cases of shared_entry, and `first` must be the value the
// entry function of the same data type passes: 5 for allele and Brownian data, 6 for stepwise, 13
// for sequences.
void shared_lines(std::string &text, const options *o, int first) {
  display_inheritance_option(o, first);
  display_random_subset_option(o, first + 1);
  display_assignment_option(o, first + 2);
  display_sampledate_option(text, o, first + 3, first + 4, first + 5);
}

// Serves the infinite allele and the Brownian motion types, whose menus have the same numbers.
// Entry 4 is not in use here: shared_entry gets it as -1 and does nothing.
void allele_entry(long entry, char *answer, options *o) {
  switch (entry) {
  case 1: menu_msat_submodel(o); break;
  case 2: menu_haplotyping(o); break;
  case 3:
    ask_discard_missing(o, answer, "  Discard missing Alleles (YES|NO)?");
    // Clears the reply so that a yes to discarding is not read by menuData as the Y that leaves
    // the screen.
    answer[0] = '\0';
    break;
  default: shared_entry(entry, 5, answer, o); break;
  }
}

// Has the threshold as entry 4, which the allele menu lacks, so the shared entries start at 6
// instead of 5.
void stepwise_entry(long entry, char *answer, options *o) {
  switch (entry) {
  case 1: menu_msat_submodel(o); break;
  case 2: menu_haplotyping(o); break;
  // The answer stays, so a yes here also leaves the screen.
  case 3: ask_discard_missing(o, answer, "  Discard missing Alleles?"); break;
  case 4: ask_threshold(o, answer); break;
  default: shared_entry(entry, 6, answer, o); break;
  }
}

// Changes one sequence option, then brings the rate and category arrays in line with the two
// flags. That second part also runs for entries that change nothing, such as a Y, which atol turns
// into 0.
void sequence_entry(long entry, char *answer, options *o) {
  switch (entry) {
  case 1: menu_sequence_submodel(o); break;
  case 2: menu_haplotyping(o); break;
  case 3: initratio(o); break;
  case 4:
    // Leaving the empirical frequencies means the user has to supply the four base frequencies, so
    // they are asked for at once.
    if (o->freqs_from_data) {
      o->freqs_from_data = 0;
      initfreqs(&o->base_freqs[0], &o->base_freqs[1], &o->base_freqs[2], &o->base_freqs[3]);
    } else {
      o->freqs_from_data = 1;
    }
    break;
  case 5:
    // Switches between one category and two, where 2 makes the menu show more than one category.
    // The flag has to follow, because it decides below whether category_values is reset.
    if (o->categories == 1) {
      o->categories = 2;
      categories_changed = true;
    } else {
      o->categories = 1;
      categories_changed = false;
    }
    break;
  case 6: regional_rates(o); break;
  case 7:
    if (o->autocorrelation) {
      o->autocorrelation = 0;
    } else {
      o->autocorrelation = 1;
      // The menu prints the mean block length as 1 divided by lambda, so lambda is asked for as
      // soon as the correlation is switched on.
      initlambda(o);
    }
    break;
  case 8: o->weights = !o->weights; break;
  case 9: o->interleaved = !o->interleaved; break;
  case 10: sequencing_error_rates(o, answer); break;
  case 11: o->fast_likelihood = !o->fast_likelihood; break;
  default: shared_entry(entry, 13, answer, o); break;
  }
  // With a single region the arrays hold rate 1 with probability 1 and a second element of 0,
  // replacing whatever an earlier choice left behind.
  if (!regional_rates_changed) {
    o->rates.assign(2, 0.0);
    o->prob_rates.assign(2, 0.0);
    o->rates[0] = 1.0;
    o->prob_rates[0] = 1.0;
  }
  // The same reset for site categories: one category of value 1, followed by a 0.
  if (!categories_changed) {
    o->category_values.assign(2, 0.0);
    o->category_values[0] = 1.0;
  }
  // Working on sequence options means analysing data, so reading a genealogy summary is switched
  // off.
  o->read_summary = 0;
}

// The question comes again only when exactly one number was read. An empty line parses nothing, so
// on the first pass it stores the starting values, tune 0 and increase 0.5.
void read_multistep(options *o) {
  double tune = 0.0;
  double pinc = 0.5;
  char answer[MENU_LINE];
  int got;
  do {
    std::printf("MULTISTEP model\nGive two numbers separated by a space:\n"
                "For the tune (range 0 to 1) and\n"
                "for the probability of repeat number increase (0 to 2/3)\n===> ");
    menu_gets(answer);
    got = std::sscanf(answer, "%lf %lf", &tune, &pinc);
    o->micro_tune = tune;
    o->micro_pinc = pinc;
  } while (got == 1 && !menu_input_ended());
}

// One of the ratio dialogs of F84, HKY and Tamura-Nei, then the question
// for empirical base frequencies.
void ask_empirical_frequencies(options *o) {
  char answer[MENU_LINE];
  std::printf("Use empirical base frequencies?  [currently set to: %15s]\n==>\n",
              o->freqs_from_data ? "YES" : "NO");
  menu_gets(answer);
  if (answer[0] == 'Y' || answer[0] == 'y') {
    o->freqs_from_data = 1;
  } else {
    // Any reply that does not begin with Y, Enter included, selects the user's own frequencies and
    // asks for the four values.
    o->freqs_from_data = 0;
    initfreqs(&o->base_freqs[0], &o->base_freqs[1], &o->base_freqs[2], &o->base_freqs[3]);
  }
}

}  // namespace

// Gives the model name for the menu line, in most cases right-aligned and cut to 22 characters. It
// depends on more than the data type: 'm' is split by micro_submodel and sequence data by
// sequence_model.
void current_datatype_text(std::string &text, const options *o) {
  static const char *const sequence_names[] = {
      "         Jukes Cantor", "   Kimura 2-parameter",  "       Felsenstein 81", "       Felsenstein 84",
      "Hasegawa-Kishino-Yano", "           Tamura-Nei", "      Not implemented"};
  char line[64];
  switch (o->datatype) {
  case 'a': text = "'Infinite' allele model"; return;
  case 'b': std::snprintf(line, sizeof line, "%22.22s", "Brownian motion model"); break;
  case 'm':
    std::snprintf(line, sizeof line, "%22.22s", o->micro_submodel == 2 ? "Multistep method" : "Singlestep method");
    break;
  default:
    if (is_sequence_type(o->datatype)) {
      // A model code outside 0 to 6 would read past the table, so it is mapped to the last name,
      // "Not implemented".
      const int code = o->sequence_model >= 0 && o->sequence_model <= 6 ? o->sequence_model : 6;
      std::snprintf(line, sizeof line, "%22.22s", sequence_names[code]);
    } else {
      text = "Model not specified";
      return;
    }
    break;
  }
  text = line;
}

void display_allele_options(std::string &text, const options *o) {
  // include_unknown is the opposite of what the line asks, hence the NO when it is set. The number
  // 3 must stay the one that allele_entry handles.
  std::printf(" %2i   Discard missing data      %37.37s\n", 3, o->include_unknown ? " NO" : "YES");
  shared_lines(text, o, 5);
}

void display_brownian_options(std::string &text, const options *o) {
  std::printf(" %2i   Discard missing data:     %37.37s\n", 3, o->include_unknown ? " NO" : "YES");
  shared_lines(text, o, 5);
}

void display_stepwise_options(std::string &text, const options *o) {
  std::printf(" %2i   Discard missing data:     %37.37s\n", 3, o->include_unknown ? " NO" : "YES");
  // Starts at 6, in step with stepwise_entry, where 4 is the threshold.
  shared_lines(text, o, 6);
}

// Prints entries 5 to 11 and the shared ones from 13; each number must stay equal to its case in
// sequence_entry.
void display_seq_mutationmodel(std::string &text, const options *o) {
  std::printf(" %2i   One category of sites?           %30.30s\n", 5,
              o->categories == 1 ? "One category" : "More than one category of sites");
  std::printf(" %2i   One region of substitution rates?", 6);
  if (o->rates_count == 1)
    std::printf("                           YES\n");
  else
    std::printf("  %4li categories of regions\n", o->rates_count);
  // The correlation line is left out for a single region, which has no other rate to be correlated
  // with. The later entries keep their numbers, so the list then goes from 6 to 8.
  if (o->rates_count > 1) {
    std::printf(" %2i   Rates at adjacent sites correlated?", 7);
    if (o->autocorrelation)
      std::printf("YES, mean block length =%6.1f\n", 1.0 / o->autocorrelation_lambda);
    else
      std::printf("    NO, they are independent\n");
  }
  std::printf(" %2i   Sites weighted?            %36.36s\n", 8, o->weights ? "YES" : "NO");
  if (o->seqerror_estimate)
    std::printf(" %2i   Sequencing error rate?                             ESTIMATE\n", 10);
  else
    std::printf(" %2i   Sequencing error rate?                [%4.3f %4.3f %4.3f %4.3f]\n", 10,
                o->seqerror_rates[0], o->seqerror_rates[1], o->seqerror_rates[2], o->seqerror_rates[3]);
  // The line asks about the slow calculation and therefore shows the opposite of fast_likelihood.
  std::printf(" %2i   Slow but safer Data likelihood calculation %20.20s\n", 11,
              o->fast_likelihood ? "NO" : "YES");
  shared_lines(text, o, 13);
}

// Shows the screen, reads one reply and hands it to the entry function of the current data type,
// until a Y or the end of the input. The entry functions share the `answer` buffer, so what they
// leave in it decides whether the loop ends.
void menuData(options *o, std::string &datatype_text) {
  char answer[MENU_LINE];
  std::string model_text;
  std::string scratch;
  // Both flags are taken from the current options first; otherwise the first sequence entry would
  // overwrite categories and rates set before this screen.
  categories_changed = o->categories > 1;
  regional_rates_changed = o->rates_count > 1;
  do {
    // Done on every pass because an entry may have changed the type. It also replaces an unset
    // type by genealogy summary or sequence data before the switch below uses it.
    setup_datatype(datatype_text, o);
    current_datatype_text(model_text, o);
    std::printf("  ===================================================================\n");
    std::printf("  DATATYPE AND DATA SPECIFIC OPTIONS\n");
    std::printf("  ===================================================================\n\n");
    std::printf("  D   change Datatype, currently:%36.36s\n", datatype_text.c_str());
    std::printf(" %2i   change Mutation model, currently:%30.30s\n", 1, model_text.c_str());
    std::printf(" %2i   Haplotyping is turned on:     %33.33s\n", 2, haplotyping_text(o).c_str());
    switch (o->datatype) {
    case 'a': display_allele_options(scratch, o); break;
    case 'b': display_brownian_options(scratch, o); break;
    case 'm': display_stepwise_options(scratch, o); break;
    case 'g': std::printf("       [Reanalyze an old run]\n"); break;
    default:
      if (is_sequence_type(o->datatype))
        display_seq_mutationmodel(scratch, o);
      break;
    }
    std::printf("\n\n  Are the settings correct?\n");
    std::printf("  (Type Y or the number of the entry to change)\n===> ");
    answer[0] = '\0';
    menu_gets(answer);
    // In a do-while loop `continue` goes to the condition at the bottom, so Enter shows the screen
    // again unless the input has ended.
    if (answer[0] == '\0')
      continue;
    if (uppercase(answer[0]) == 'D') {
      start_data_method(o);
      continue;
    }
    // Text without a leading number gives 0, which matches no entry, so a Y passes through the
    // functions below and then ends the loop.
    const long entry = std::atol(answer);
    switch (o->datatype) {
    case 'a':
    case 'b': allele_entry(entry, answer, o); break;
    case 'm': stepwise_entry(entry, answer, o); break;
    default:
      if (is_sequence_type(o->datatype))
        sequence_entry(entry, answer, o);
      break;
    }
  } while (uppercase(answer[0]) != 'Y' && !menu_input_ended());
}

// Asks until the reply is one of the offered letters or empty. Enter stores '\0' as the type,
// which setup_datatype settles on menuData's next pass.
void start_data_method(options *o) {
  char answer[MENU_LINE];
  char type;
  do {
    std::printf("  (a)llele data\n");
    std::printf("  (m)icrosatellite datamodel\n");
    std::printf("  (b)rownian motion microsatellite datamodel\n");
    std::printf("  (s)equence data (DNA or RNA sequences)\n");
    std::printf("  (n)ucleotide polymorphism (SNP)\n");
    std::printf("  (h)apmap data nucleotide polymorphism (SNP)\n");
    std::printf("  (g)enealogy summaries\n\n===> ");
    menu_gets(answer);
    type = lowercase(answer[0]);
  } while (type != '\0' && std::strchr("abmnsgh", type) == nullptr);
  o->datatype = type;
  // The submodel question can turn 'm' into 'a' or 'b', so it comes before the test below, which
  // then sees the final type.
  if (o->datatype == 'm')
    menu_msat_submodel(o);
  // A start tree needs sequence data. The unset type is passed over because it may still become
  // sequence data.
  if (o->datatype != '\0' && !is_sequence_type(o->datatype))
    o->useroldtree = 0;
}

// Chooses among all repeat and allele models, so it can change the data type itself: A and B store
// their own type, S and M keep 'm' and differ in micro_submodel. Any other reply leaves everything
// as it was.
void menu_msat_submodel(options *o) {
  char answer[MENU_LINE];
  std::printf("Microsatellite data can be analyzed using\n");
  std::printf("(a) infinite allele model\n");
  std::printf("(b) Brownian motion model (choose this one!)\n");
  std::printf("(s) Single-step mutation model\n");
  std::printf("(m) Multi-step mutation model (tune=%f, p_increase=%f)\n", o->micro_tune, o->micro_pinc);
  std::printf("             Single Step model is the standard stepwise mutation model\n");
  std::printf("             The multistep model is between the infinite model and and the\n");
  std::printf("             singlestep model using two additional parameters:\n");
  std::printf("              - chance of increasing repeat length\n");
  std::printf("              - tuning between single step (tune=0) and infinite allele (tune=1)\n");
  std::printf("\n===> ");
  menu_gets(answer);
  switch (uppercase(answer[0])) {
  case 'A': o->datatype = 'a'; break;
  case 'B': o->datatype = 'b'; break;
  case 'S':
    o->datatype = 'm';
    o->micro_submodel = 1;
    break;
  case 'M':
    o->datatype = 'm';
    o->micro_submodel = 2;
    read_multistep(o);
    break;
  default: break;
  }
}

// Asks two questions in turn, and Enter keeps the current setting in each.
void menu_haplotyping(options *o) {
  char answer[MENU_LINE];
  std::printf("Turn on haplotyping [default is set to:%s]\n[use NO or YES]===> ", haplotyping_text(o).c_str());
  menu_gets(answer);
  if (answer[0] != '\0') {
    if (answer[0] == 'Y' || answer[0] == 'y') {
      o->haplotyping = 1;
    } else {
      o->haplotyping = 0;
      // Without haplotyping there is nothing to report, so the report flag is cleared too and the
      // second question is skipped.
      o->haplotyping_report = 0;
      return;
    }
  }
  std::printf("Report haplotypes [Default: %s]\n[use NO or YES]\n", reporting_text(o));
  std::printf("   [Remember: data with larger numbers of unphased blocks will\n");
  std::printf("   demand huge computer resources I suggest not to report the\n");
  std::printf("   haplotype states.]\n===> ");
  menu_gets(answer);
  if (answer[0] != '\0')
    o->haplotyping_report = answer[0] == 'Y' || answer[0] == 'y';
}

// The two ratios of the Tamura-Nei model on one line: both must be
// positive numbers; Enter keeps both.
static void ask_tamura_nei_ratios(double *p) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("Enter the transition-transversion ratio and the ratio of transitions for the Tamura-Nei model\n"
                "[Current values: Tv/Tt=%f, Ti=%f]\n===> ",
                p[0], p[1]);
    menu_gets(answer);
    if (answer[0] == '\0')
      return;
    double a = 0.0, b = 0.0;
    char rest = '\0';
    // The extra %c catches trailing text: "2 1.5 x" gives 3 and is rejected, while blanks after
    // the second number still give 2.
    const int got = std::sscanf(answer, "%lf %lf %c", &a, &b, &rest);
    // %lf also accepts "inf", which is above 0, so finiteness is tested separately. Both values
    // are stored together or not at all.
    if (got == 2 && a > 0.0 && b > 0.0 && std::isfinite(a) && std::isfinite(b)) {
      p[0] = a;
      p[1] = b;
      return;
    }
    std::printf("  Not accepted: \"%s\" is not two numbers above 0 (the values stay %g %g)\n", answer, p[0], p[1]);
    if (menu_input_ended())
      return;
  }
}

// Stays in the list after each choice, so several models can be tried; the last one chosen counts.
// The stored code is one less than the menu number: 6, Tamura-Nei, is stored as 5, which is how
// current_datatype_text looks up the name.
void menu_sequence_submodel(options *o) {
  char answer[MENU_LINE];
  char value[MENU_LINE];
  double *p = o->sequence_model_params;
  for (;;) {
    std::printf("\nChoose a sequence model from the list?\n");
    std::printf(" 1  Jukes-Cantor model\n");
    std::printf(" 2  Kimura 2-parameter model\n");
    std::printf(" 3  Felsenstein 1981 (F81) model\n");
    std::printf(" 4  Felsenstein 1984 (F84) model\n");
    std::printf(" 5  Hasegawa-Kishino-Yano model\n");
    std::printf(" 6  Tamura-Nei model\n");
    std::printf(" Y  leave this submenu\n");
    std::printf("\n===> ");
    menu_gets(answer);
    if (answer[0] == '\0' || answer[0] == 'Y' || answer[0] == 'y')
      return;
    long model = 0;
    // A reply that is not a number becomes 0 and ends in the default case, which asks again.
    if (std::sscanf(answer, "%li", &model) != 1)
      model = 0;
    switch (model) {
    case 1:
      o->sequence_model = 0;
      // Jukes-Cantor, like Kimura's model below, assumes equal base frequencies, so none are taken
      // from the data.
      o->freqs_from_data = 0;
      break;
    case 2:
      o->sequence_model = 1;
      std::snprintf(value, sizeof value,
                    "Enter the transition transversion ratio for the Kimura 2-parameter model\n"
                    "[Current value = %f]\n===> ",
                    p[0]);
      menu_get_number(value, &p[0], 0.0, true, HUGE_VAL);
      o->freqs_from_data = 0;
      break;
    case 3: o->sequence_model = 2; break;
    case 4: {
      o->sequence_model = 3;
      std::snprintf(value, sizeof value,
                    "Enter the transition-transversion ratio for the Felsenstein 84  model\n"
                    "[Current value = %f]\n===> ",
                    p[0]);
      // The number is read into a copy, so the three parameters stay as they are unless
      // menu_get_number reports success. A ratio of 2 then stores 3, 4 and 1.
      double r = p[0];
      if (menu_get_number(value, &r, 0.0, true, HUGE_VAL)) {
        p[0] = r + 1.0;
        p[1] = r + 2.0;
        p[2] = 1.0;
      }
      ask_empirical_frequencies(o);
      break;
    }
    case 5: {
      o->sequence_model = 4;
      std::snprintf(value, sizeof value,
                    "Enter the transition-transversion ratio for the Hasegawa-Kishino-Yano model\n"
                    "[Current value = %f]\n===> ",
                    p[0]);
      double r = p[0];
      if (menu_get_number(value, &r, 0.0, true, HUGE_VAL)) {
        // HKY is the Tamura-Nei model with the same ratio for both kinds of transitions, so the
        // one number fills both places: 2 gives 2, 2 and 1.
        p[0] = r;
        p[1] = r;
        p[2] = 1.0;
      }
      ask_empirical_frequencies(o);
      break;
    }
    case 6:
      o->sequence_model = 5;
      ask_tamura_nei_ratios(p);
      p[2] = 1.0;
      ask_empirical_frequencies(o);
      break;
    default: std::printf("Wrong model, try again\n"); break;
    }
    // Ends the menu when no more input can come; otherwise a wrong choice would repeat without
    // end.
    if (menu_input_ended())
      return;
  }
}
