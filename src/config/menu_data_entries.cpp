// Entries of the data menu that every data type shares: inheritance scalars,
// random subsets, assignment, sampling dates, mutation rates per year and
// generations per year.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/menu_reader.h"
#include "config/menu_screens.h"
#include "config/options.h"

namespace {

// Asks `question`; false when the answer is C (cancel).
bool asked(const char *question, char *answer) {
  // The question goes through "%s" so that a percent sign in it would be printed and not read as a
  // format.
  std::printf("%s", question);
  menu_gets(answer);
  // The first letter alone decides, so "cancel" works as well. The callers return at once on false
  // and leave their options unchanged.
  return answer[0] != 'C' && answer[0] != 'c';
}

// Reads `count` per-locus values, asking `question` for each line until all
// are stored. Every ';', ',' and ' ' ends a value, so an empty piece reads
// as 0; values beyond the count are dropped.
void read_locus_values(std::vector<double> &values, long count, const char *question, char *answer) {
  // Setting zeros first gives the list its full length even if the input ends early.
  values.assign(static_cast<size_t>(count), 0.0);
  size_t stored = 0;
  while (stored < values.size()) {
    if (menu_input_ended())
      return;  // what was not given stays 0
    std::printf("%s", question);
    menu_gets(answer);
    const char *piece = answer;
    for (;;) {
      // Finds the length of the piece up to the next separator or the end of the line. "1, 2" has
      // an empty piece between comma and blank and so gives 1, 0, 2; Enter alone gives one 0.
      const size_t len = std::strcspn(piece, ";, ");
      if (stored < values.size())
        values[stored++] = std::atof(std::string(piece, len).c_str());
      if (piece[len] == '\0')
        break;
      // Steps over the piece and its single separator. The end of the line was tested before, so
      // this cannot pass the terminating null.
      piece += len + 1;
    }
  }
}

// Asks for the `what` of each of `count` loci and keeps the list and its
// count; without any locus there is nothing to ask for and the list stays.
void read_locus_list(std::vector<double> &values, long *stored_count, long count, const char *what,
                     char *answer) {
  // Text that atol cannot read arrives here as 0 and therefore leaves the old list and its count
  // in place.
  if (count < 1)
    return;
  *stored_count = count;
  char question[160];
  // snprintf cuts the text at the buffer size; both names passed in this file leave ample room.
  std::snprintf(question, sizeof question,
                " Give the %s for each locus\n"
                "[either in groups or singly use a space to separate]\n===> ",
                what);
  read_locus_values(values, count, question, answer);
}

}  // namespace

void display_inheritance_option(const options *o, int n) {
  // A count below 2 shows as NO, so a list with a single scalar is displayed as not set.
  std::printf(" %2i   Inheritance scalar set                                      %3.3s\n", n,
              o->inheritance_scalars_count < 2 ? " NO" : "YES");
}

void display_random_subset_option(const options *o, int n) {
  // Zero or less stands for using all individuals, which is what the answer A stores.
  if (o->random_subset <= 0)
    std::printf(" %2i   Pick random subset per population of individuals             NO\n", n);
  else
    std::printf(" %2i   Pick random subset per population of individuals             %4li\n", n, o->random_subset);
}

void display_assignment_option(const options *o, int n) {
  if (o->assign)
    std::printf(" %2i   Assign individuals [?name in data] to population            YES\n", n);
  else
    std::printf(" %2i   Assign individuals [?name in data] to population             NO\n", n);
}

void display_sampledate_option(std::string &text, const options *o, int date_entry, int rate_entry,
                               int generation_entry) {
  // Mutation rate and generations per year are shown only with a tip date file, since they serve
  // to turn sampling dates into model time.
  if (!o->tipdate_file) {
    std::printf(" %2i   Tip date file                     None, all tips a contemporary\n", date_entry);
    return;
  }
  std::printf(" %2i   Tip date file %49.49s\n", date_entry, o->datefile_name.c_str());
  char value[400];
  // One rate is printed with 12 decimals because rates per year are very small: 0.00000001 appears
  // as 0.000000010000. An empty list takes the other branch, so element 0 is never read from it.
  if (o->mutationrate_per_year_count < 2 && !o->mutationrate_per_year.empty()) {
    std::snprintf(value, sizeof value, "%.12f", o->mutationrate_per_year[0]);
    text = value;
  } else {
    text = "multiple rates";
  }
  std::printf(" %2i   Mutation rate per locus and year %30.30s\n", rate_entry, text.c_str());
  std::snprintf(value, sizeof value, "%10.4f", o->generation_per_year);
  std::printf(" %2i   How many generations per year  %30.30s\n", generation_entry, value);
}

void change_inheritance(char *answer, options *o) {
  if (!asked(" Inheritance scalars: Give the number of loci or\nor a C to cancel\n===> ", answer))
    return;
  // atol runs before the call, so the number of loci is already taken when the buffer is reused
  // for the lines of values.
  read_locus_list(o->inheritance_scalars, &o->inheritance_scalars_count, std::atol(answer),
                  "inheritance scaler", answer);
  set_x(answer);
}

void change_randomsubset(char *answer, options *o) {
  if (!asked(" How may individuals should be used\nGive a number or A for all or a C to cancel\n===> ",
             answer))
    return;
  if (answer[0] == 'A' || answer[0] == 'a') {
    o->random_subset = 0;
    o->random_subset_seed = 0;
  } else {
    // The fraction is dropped, so 25.9 gives 25. A reply that is not a number gives 0, which means
    // all individuals, and the seed is still asked for.
    o->random_subset = static_cast<long>(std::atof(answer));
    std::printf(" If you want to generate a subset that be regenerated\n"
                "in another run of tolvary you need to give\n"
                "a random number seed (a number between 1 and 2147483648),\n"
                "if you give the same numbers in other runs tolvary will pick the same set\n===> ");
    menu_gets(answer);
    o->random_subset_seed = std::atol(answer);
  }
  set_x(answer);
}

void change_assignment(char *answer, options *o) {
  // Choosing the entry flips the setting without a question.
  o->assign = !o->assign;
  set_x(answer);
}

void change_tipdate(char *answer, options *o) {
  // The flag and the file name are handed over together; display_sampledate_option reads both on
  // the next pass of the menu.
  menu_get_optional_file(" Samples (Tips) where sampled at different dates? [No]\n===> ", answer,
                         &o->tipdate_file, " What is the filename that contains the sample dates?",
                         "datefile", o->datefile_name);
  set_x(answer);
}

void change_mutationrate(char *answer, options *o) {
  if (!asked(" Give the number of loci or\n when all loci have the same mutation rate, the rate\n"
             "or a C to cancel\n===> ",
             answer))
    return;
  // The first character tells a rate from a number of loci: "0.0001" is one rate for all loci, "5"
  // asks for five rates. A rate must therefore be typed with its leading 0, because "1e-8" would
  // be taken as one locus.
  if (answer[0] == '0') {
    o->mutationrate_per_year_count = 1;
    o->mutationrate_per_year.assign(1, std::atof(answer));
  } else {
    read_locus_list(o->mutationrate_per_year, &o->mutationrate_per_year_count, std::atol(answer),
                    "mutation rate per year", answer);
  }
  set_x(answer);
}

void change_generationtime(char *answer, options *o) {
  if (!asked(" Give the number of generation per year\nor a C to cancel\n===> ", answer))
    return;
  // A reply that is not a number is stored as 0; C is the way to keep the old value.
  o->generation_per_year = std::atof(answer);
  set_x(answer);
}
