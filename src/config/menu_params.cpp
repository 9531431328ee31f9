// Parameters menu: start values, gene-flow scale, mutation rate among loci,
// localities, the custom migration matrix and the distance file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/custom_migration.h"
#include "config/menu_reader.h"
#include "config/menu_screens.h"
#include "config/options.h"
#include "config/parmfile.h"
#include "config/startparam.h"
#include "config/textutil.h"
#include "data/formatcheck.h"
#include "foundation/lines.h"

namespace {

// Gives each parameter group the same method. The percent is stored for the prior method alone;
// with the random method the 0 passed in is ignored and the old percents stay.
void set_all_startparam(options *o, long method, long percent) {
  for (startparam_pair &sp : o->startparam) {
    sp.method = method;
    if (method == STARTPARAM_PRIOR)
      sp.percent = percent;
  }
}

// mutation_own is tested before mutation_estimate, so it wins if both are set. mutation_data then
// tells whether the rates come from the data or from the user.
const char *mutation_text(const options *o) {
  if (o->mutation_own)
    return o->mutation_data ? "Varying (from data)" : "Varying (from user)";
  return o->mutation_estimate ? "Estimated (see prior menu: Rate)" : "Constant";
}

// A count below 2 means no mapping, which is the state set_menu_localities leaves for an empty
// reply. Otherwise the labels are joined with a comma after each: 1, 1, 1, 2 gives "1,1,1,2,".
std::string localities_text(const options *o) {
  if (o->population_relabel_count < 2)
    return "default";
  std::string text;
  char number[32];
  // The count and the vector are separate fields, so both limit the loop and a count larger than
  // the vector reads nothing past its end.
  for (long i = 0; i < o->population_relabel_count && i < static_cast<long>(o->population_relabel.size()); ++i) {
    std::snprintf(number, sizeof number, "%li,", o->population_relabel[static_cast<size_t>(i)]);
    text += number;
    if (text.size() > 43)
      break;  // the screen shows no more
  }
  return text;
}

// How the first Theta and M values are set, for the parameters screen.
std::string startparam_text(const options *o) {
  // Turns one group's method into words. The prior method is the one that shows a number: percent
  // 10 gives "10% point of the prior".
  auto label = [](const startparam_pair &sp) {
    switch (sp.method) {
    case STARTPARAM_PRIOR: return std::to_string(sp.percent) + "% point of the prior";
    case STARTPARAM_RANDOM: return std::string("random from the prior");
    case STARTPARAM_OWN: return std::string("own values");  // without values: the median
    default: return std::string("median of the prior");
    }
  };
  const std::string theta = label(o->startparam[GROUP_THETA]);
  const std::string mig = label(o->startparam[GROUP_MIG]);
  // Comparing the finished texts also compares the percents, so 10% for Theta and 20% for M are
  // shown apart, while two equal settings share one label.
  if (theta == mig)
    return "Theta and M: " + theta;
  return "Theta: " + theta + ", M: " + mig;
}

void show_parameters_screen(const options *o) {
  std::printf("  ===================================================================\n");
  std::printf("  PARAMETERS\n");
  std::printf("  ===================================================================\n\n");
  std::printf("  Start parameters:\n");
  std::printf("  1   First parameter values are?\n      %64s\n", startparam_text(o).c_str());
  std::printf("\n Gene flow parameter and Mutation rate variation among loci:\n");
  std::printf("  2   Use M for the gene flow parameter   %28.28s\n", o->use_M ? "YES [M=m/mu]" : "NO [Theta * M]");
  std::printf("  3   Mutation rate is  %46.46s\n", mutation_text(o));
  std::printf("\n  Structured coalescent model and combination of localities:\n");
  std::printf("  4   Sampling localities %43.43s\n", localities_text(o).c_str());
  std::printf("  5   Model is set to %48.48s\n", migration_model_name(o->migration_model));
  if (o->geo)
    std::printf("  6   Geographic distance matrix: YES:%34.34s\n", o->geofile_name.c_str());
  else
    std::printf("  6   Geographic distance matrix: %36.36s\n", "NO");
  std::printf("\n\n  Are the settings correct?\n");
  std::printf("  (Type Y to go back to the main menu or the letter for an entry to change)\n===> ");
}

// O hands over to the dialog for own values; the other choices set every group at once through
// set_all_startparam. The O branch passes menu_numpop, and a 0 there makes that dialog ask for the
// number itself.
void start_value_method(options *o, char *answer) {
  std::printf("  Which method?]\n");
  std::printf("  P    Value at x%% of prior\n");
  std::printf("  R    Random from prior distribution\n");
  std::printf("  O    You enter your OWN start values\n");
  std::printf("  \n===> ");
  menu_gets(answer);
  switch (uppercase(answer[0])) {
  case 'O': set_menu_ownstartvalue(o, o->menu_numpop); break;
  case 'R': set_all_startparam(o, STARTPARAM_RANDOM, 0); break;
  case 'P': {
    long percent;
    for (;;) {
      std::printf("  Enter the %% point [0-100] of the prior distribution\n");
      std::printf("  Good values are closer to the minimum, for example 10%% \n");
      std::printf("  \n===> ");
      menu_gets(answer);
      // atol gives 0 for an empty reply or for text, and 0 lies in the range. The question is
      // therefore repeated just for numbers below 0 or above 100.
      percent = std::atol(answer);
      if (percent >= 0 && percent <= 100)
        break;
    }
    set_all_startparam(o, STARTPARAM_PRIOR, percent);
    break;
  }
  // An empty or unknown reply is a choice too: it puts all groups at the 1% point of the prior,
  // whatever they held before.
  default: set_all_startparam(o, STARTPARAM_PRIOR, 1); break;
  }
}

// Turns the reply into the mutation flags that mutation_text reads back. V and R both set
// mutation_own and differ in mutation_data; V also fills the list of rates. An unknown or empty
// reply means a constant rate.
void mutation_among_loci(options *o, char *answer) {
  std::printf("Mutation rate among loci\n");
  std::printf("(C)onstant    All loci have the same mutation rate [default]\n");
  std::printf("(E)stimate    Mutation rate \n");
  std::printf("(V)arying     Mutation rates are different among loci [user input]\n");
  std::printf("(R)elative    Mutation rates estimated from data\n===> ");
  menu_gets(answer);
  switch (uppercase(answer[0])) {
  case 'V': {
    std::printf("Enter the number of loci and a rate for each of them\n"
                "[the rates are normalized to average to 1.0]\n===> ");
    menu_gets(answer);
    const std::vector<std::string> words = split_pieces(answer, " ,;\n");
    // The reply is one line with the count first and the rates after it, parted by blanks, commas
    // or semicolons. A line without any piece goes back to the constant rate.
    if (words.empty()) {
      o->mutation_gamma = o->mutation_own = o->mutation_data = o->mutation_estimate = 0;
      break;
    }
    o->mutation_gamma = 0;
    o->mutation_own = 1;
    o->mutation_data = 0;
    o->mutation_estimate = 0;
    // The lower limit of 0 matters for the cast below, where a negative count would become a huge
    // size. A word that is not a number also counts as 0 and leaves an empty list.
    const long count = std::max(0L, std::atol(words[0].c_str()));
    o->mutation_rates_count = count;
    // A count without rates gives every locus the same rate.
    o->mutation_rates.assign(static_cast<size_t>(count), 1.0);
    size_t given = 0;
    // Rates beyond the count are ignored, so the list keeps the length stored in
    // mutation_rates_count.
    for (size_t w = 1; w < words.size() && given < o->mutation_rates.size(); ++w)
      o->mutation_rates[given++] = std::atof(words[w].c_str());
    // When fewer rates than loci are given, the last one is repeated for the rest. "4 1 3" becomes
    // 1, 3, 3, 3.
    for (size_t k = given; given > 0 && k < o->mutation_rates.size(); ++k)
      o->mutation_rates[k] = o->mutation_rates[given - 1];
    if (count > 0) {
      // Scales the rates to an average of 1. For 1, 3, 3, 3 the mean is 2.5 and the result 0.4,
      // 1.2, 1.2, 1.2. The rates typed are not kept in their own scale.
      double mean = 0.0;
      for (double r : o->mutation_rates)
        mean += r;
      mean /= static_cast<double>(count);
      // Rates that are all 0 have a mean of 0 and are left as they are, since dividing by it would
      // spoil the list.
      if (mean > 0.0)
        for (double &r : o->mutation_rates)
          r /= mean;
    }
    break;
  }
  case 'R':
    o->mutation_gamma = 0;
    o->mutation_own = 1;
    o->mutation_data = 1;
    o->mutation_estimate = 0;
    break;
  case 'E':
    o->mutation_estimate = 1;
    o->mutation_own = 0;
    o->mutation_data = 0;
    break;
  default: o->mutation_gamma = o->mutation_own = o->mutation_data = o->mutation_estimate = 0; break;
  }
}

// Drops the rest of the current input line after a value that could not be
// read, so that it does not answer the questions that follow.
void skip_line() {
  // An int, because getc returns EOF outside the range of the characters. The loop needs the EOF
  // test as well as the line end, or it would not stop on input that ends without one.
  int c;
  do
    c = std::getc(menu_stream());
  while (c != '\n' && c != EOF);
}

}  // namespace

// Always returns a text, also for a code it does not know, so the screen can print the result
// without a test.
const char *migration_model_name(long code) {
  switch (code) {
  case 1: return "Full migration matrix model";
  case 2: return "N-population island model";
  case 3: return "Stepping stone model";
  case 4: return "Continuum model";
  case 5: return "Isolation by distance model";
  case 11: return "Symmetric migration matrix model";
  case 12: return "Full migration matrix model (same Theta)";
  case 13: return "User specified migration matrix model";
  case 21: return "N-population island model (variable Theta)";
  default: return "Illegal migration model";
  }
}

// Shows the screen and carries out one entry per pass until Y or the end of the input. The entries
// are single digits, so the first character decides and the rest of the line is ignored.
void menuParameters(options *o) {
  char answer[MENU_LINE];
  do {
    show_parameters_screen(o);
    menu_gets(answer);
    switch (answer[0]) {
    case '1': start_value_method(o, answer); break;
    case '2': o->use_M = !o->use_M; break;
    case '3': mutation_among_loci(o, answer); break;
    case '4': set_menu_localities(o); break;
    case '5': read_custom_menu_migration(o); break;
    case '6':
      // The entry is a switch: the file name is asked for when the matrix is turned on, and
      // turning it off leaves the name stored.
      o->geo = !o->geo;
      if (o->geo)
        menu_get_filename("  What is the filename for the distance matrix file?", "geofile", o->geofile_name);
      break;
    default: break;
    }
  } while (uppercase(answer[0]) != 'Y' && !menu_input_ended());
}

// Reads Thetas and then migration rates with fscanf straight from the menu stream, not through
// menu_gets, so each step must take care of what is left on the input line. A number of
// populations typed here lives in the parameter and is not written to menu_numpop.
void set_menu_ownstartvalue(options *o, long numpop) {
  FILE *in = menu_stream();
  if (numpop == 0) {
    std::printf("  I do not know yet how many populations the data set contains? "
                "Specify the number of populations > ");
    std::fflush(stdout);
    // A failed read can mean text or the end of the input. Both become 0 and are told apart below,
    // where the line is skipped just if there is input left.
    if (std::fscanf(in, "%ld%*[^\n]", &numpop) != 1)
      numpop = 0;
  }
  // Without a number of populations there is nothing to ask, and the own
  // values already given stay.
  if (numpop < 1) {
    if (!menu_input_ended())
      skip_line();
    return;
  }
  // Has to come before the fill_startparam calls, whose positions are counted from this number of
  // populations.
  realloc_startparam(o, numpop);
  std::printf("THETA: Mutation scaled population size\n  Give the initial Theta estimates:\n");
  for (long i = 1; i <= numpop; ++i) {
    float value;
    int got;
    do {
      std::printf("Population %3li> ", i);
      std::fflush(stdout);
      // The result is 1 for a value, 0 for text and EOF at the end. Nothing after the value is
      // discarded, so "0.01 0.02" on one line answers for two populations. Text must be skipped,
      // or the next read would fail on the same characters.
      got = std::fscanf(in, "%f", &value);
      if (got == 0)
        skip_line();  // not a number: ask this population again
    } while (got == 0);
    if (got != 1)
      break;  // input ended: the values not given stay
    // Populations are shown from 1 and stored from 0.
    fill_startparam(o, GROUP_THETA, i - 1, value);
  }
  o->startparam[GROUP_THETA].method = STARTPARAM_OWN;

  std::printf("MIGRATION: Mutation scaled migration rate\n");
  std::printf("Give initial migration rate estimate\n[default parameters are mutation-scaled migration rates\n"
              ", if you estimate Nm instead of M the values entered are in terms of xNm where x depends on "
              "the data (see manual)]");
  // Position in the list of migration values, which has no places for the diagonal. With 3
  // populations and every value given, the order is 2 to 1, 3 to 1, 1 to 2, 3 to 2, 1 to 3, 2 to 3
  // at places 0 to 5.
  long place = 0;
  for (long j = 1; j <= numpop; ++j) {
    for (long i = 1; i <= numpop; ++i) {
      if (i == j) {
        std::printf("Population %3li              > --\n", j);
        continue;
      }
      std::printf("From population %-3li to %-3li> ", i, j);
      std::fflush(stdout);
      float value;
      // Unlike the Theta question, this one drops what follows the number on its line, so each
      // rate needs a line of its own.
      const int got = std::fscanf(in, "%f%*[^\n]", &value);
      if (got != 1) {
        if (got == 0)
          skip_line();
        break;  // on with the next receiving population
      }
      fill_startparam(o, GROUP_MIG, place++, value);
    }
  }
  o->startparam[GROUP_MIG].method = STARTPARAM_OWN;

  std::string matrix;
  show_migownparam(0, o, matrix);
  std::printf("\n     You typed in the following migration matrix\n\n     %s", matrix.c_str());
  std::printf("\n     [Press <Return> to continue]\n\n\n");
  std::fflush(stdout);
  std::getc(in);
}

// Keeps population_relabel and its count in step: a vector of that many entries is made first, and
// set_localities then gets the line with the mapping.
void set_menu_localities(options *o) {
  char answer[MENU_LINE];
  std::printf("Associate sampling locations with populations\n");
  std::printf("---------------------------------------------\n");
  std::printf("This menu allows to combine sample locations into populations\n");
  std::printf("For example there are 4 locations: 1, 2, 3, 4\n");
  std::printf("They can be combined into 2 populations\n");
  std::printf("by mapping the 4 positions 1, 2, 3, 4 to 1, 1, 1, 2\n");
  std::printf("Tolvary will now combine the first three locations\n\n");
  std::printf("Give (1) the number of populations <return> then (2) the mapping\n\n");
  std::printf("How many localities are in the data set?\n");
  std::printf("[Default: every sampling location is a population]\n");
  std::printf("> ");
  menu_gets(answer);
  // atoi gives 0 for text, so such a reply ends up in the same branch as an empty one.
  const long count = answer[0] == '\0' ? 0 : std::atoi(answer);
  // An empty answer, and a count that names no locality, keep every
  // sampling location as a population of its own.
  if (count < 1) {
    std::printf("All locations are treated as populations.");
    // A single entry with a count of 1 stands for no mapping; localities_text shows it as
    // "default".
    o->population_relabel.assign(1, 1);
    o->population_relabel_count = 1;
    return;
  }
  o->population_relabel_count = count;
  o->population_relabel.assign(static_cast<size_t>(count), 0);
  std::printf("Enter now the remappings (little checking is done with this, enter exactly the number of "
              "locations)\n");
  // The width follows the number of digits in the count, so all location numbers take equally many
  // columns: 2 for 12 locations, 3 for 120. They are printed as a ruler above the line on which
  // the mapping is typed.
  const char *format = count < 100 ? "%2li" : (count < 1000 ? "%3li" : "%4li");
  for (long i = 1; i <= count; ++i)
    std::printf(format, i);
  std::printf("\n>");
  menu_gets(answer);
  set_localities(answer, o);
}

// Collects the n * n matrix symbols over as many lines as the user needs. After each accepted line
// the whole text goes through read_custom_migration, and the size of connection_matrix tells how
// many symbols are still wanted.
void read_custom_menu_migration(options *o) {
  char answer[MENU_LINE];
  std::printf("  Specify the migration model as an {n x n} matrix\n");
  std::printf("  Theta values are on the diagonal, migration rates are\n");
  std::printf("  off-diagonal, spaces (\" \"), \"{\", \"}\", or newlines\n");
  std::printf("  are allowed, but not necessary.\n");
  std::printf("\n  Syntax:\n");
  std::printf("      * = independent parameter\n");
  std::printf("      0 = (zero) not estimated]\n");
  std::printf("      c = (constant) not estimated, taken from start-parameter]\n");
  std::printf("      s = symmetric migration rates (M=m/mu)\n");
  std::printf("      S = symmetric migration rates (xNm) \n");
  std::printf("      m = average of each label group [not c, or s]\n");
  std::printf("      d = population split with no immigration\n");
  std::printf("      D = population split with immigration\n");
  // Before the data are read the number of populations is the data
  // file's.
  long n = o->startparam_numpop > 0 ? o->startparam_numpop : o->menu_numpop;
  if (n < 1)
    n = data_file_population_count(o->infile_name);
  std::printf("\n  NUMBER OF POPULATIONS = %li\n", n);
  std::printf("\n  If the population number is different, type a \"N\" at the prompt!\n");
  std::printf("\n");
  // For 3 populations 9 symbols are needed. With n at 0 the total is 0 as well, so the loop below
  // is not entered and the matrix stays as it was.
  long total = n * n;
  long given = 0;
  // The matrix characters of every line typed so far: each line continues
  // the matrix where the last one stopped.
  std::string typed;
  while (given < total && !menu_input_ended()) {
    std::printf("\n  You must give %li more values out of %li\n===> ", total - given, total);
    menu_gets(answer);
    // A loop and not an if, because the line typed after a new number may start with N again.
    // Symbols accepted before the change stay in typed and still count towards the new total. The
    // new number is kept in n alone.
    while ((answer[0] == 'N' || answer[0] == 'n') && !menu_input_ended()) {
      std::printf("\n  Give the number of populations\n===> ");
      menu_gets(answer);
      n = std::atol(answer);
      std::printf("\n  NEW NUMBER OF POPULATIONS = %li\n", n);
      total = n * n;
      std::printf("\n  You must now give %li more values out of %li\n===> ", total - given, total);
      menu_gets(answer);
    }
    // A line with a letter the matrix does not know is refused whole.
    const char *wrong = answer;
    // The test for the end of the string must come first: strchr also finds the terminating zero,
    // so without it the scan would run past the line.
    while (*wrong != '\0' && std::strchr("*xX0cCsSmMdDtT{} ,\t", *wrong) != nullptr)
      ++wrong;
    if (*wrong != '\0') {
      std::printf("  Not accepted: '%c' is not a matrix symbol (use * 0 c s S m M d D); type the line again\n",
                  *wrong);
      continue;
    }
    // Braces are dropped because the text is wrapped in one pair of its own below. Blanks, tabs
    // and commas are kept.
    for (const char *c = answer; *c != '\0'; ++c)
      if (*c != '{' && *c != '}')
        typed.push_back(*c);
    // The text of all lines is passed again each time, so the call sees the matrix from its first
    // symbol and not just the newest line.
    read_custom_migration(nullptr, o, ("{" + typed + "}").c_str());
    // Progress is taken from the matrix and not from the length of typed, which also holds blanks
    // and commas.
    given = static_cast<long>(o->connection_matrix.size());
  }
}
