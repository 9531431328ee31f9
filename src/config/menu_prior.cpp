// Prior menu: kind, values and bins of the prior of every parameter group,
// or of one parameter, which then gets a record of its own.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "bayes/prior.h"
#include "config/menu_reader.h"
#include "config/menu_screens.h"
#include "config/options.h"
#include "config/report.h"
#include "foundation/lines.h"
#include "foundation/paramvector.h"

namespace {

// The zero character is excluded first, because strchr would find it at the end of the list and
// report an unset type as sequence data.
bool is_sequence_type(char type) { return type != '\0' && std::strchr("snufh", type) != nullptr; }

// The first record of a parameter type in the list (its group record).
prior *group_record(options *o, int type) {
  // Relies on the group record standing before the records of single parameters of its type.
  // parameter_record keeps this by inserting behind the group. The result is null when the type
  // has no record.
  for (prior *p = option_priors(o); p != nullptr; p = p->next)
    if (p->paramtype == type)
      return p;
  return nullptr;
}

// A number of 0 or less counts as unset, which is also what ask_menu_numpop stores for a reply
// that is not a number.
std::string numpop_text(const options *o) {
  return o->menu_numpop > 0 ? std::to_string(o->menu_numpop) : std::string("not known");
}

// The number is kept in the options because parameter_record derives all its parameter positions
// from it. It should be right before a single parameter is chosen.
void ask_menu_numpop(options *o) {
  char answer[MENU_LINE];
  std::printf("\n  Give the number of populations\n===> ");
  menu_gets(answer);
  o->menu_numpop = std::atol(answer);
  std::printf("\n  NEW NUMBER OF POPULATIONS = %li\n", o->menu_numpop);
}

// Defaults of a record made for one parameter: its mean and the group's
// minimum; the maximum is ten times the mean.
void parameter_defaults(const options *o, int type, double *min, double *mean) {
  // The data type picks the scale. A Theta for sequence data gets a mean of 0.01 and so a maximum
  // of 0.1; for other data the mean is 10 and the maximum 100.
  const bool sequence = is_sequence_type(o->datatype);
  switch (type) {
  case THETAPRIOR:
    *min = 1e-10;
    *mean = sequence ? 0.01 : 10.0;
    break;
  case MIGPRIOR:
    *min = 0.0;
    *mean = sequence ? 500.0 : 10.0;
    break;
  default:
    *min = 0.0;
    *mean = sequence ? 0.01 : 1.0;
    break;
  }
}

// The record of one parameter (Theta, migration or split groups), made when
// the list has none; null to show the chooser again.
prior *parameter_record(options *o, int type, prior *group) {
  // Thetas take the numbers 0 to n - 1 and migration rates follow from n up to n * n - 1. With 3
  // populations these are 0 to 2 and 3 to 8.
  const long n = o->menu_numpop;
  const char *scale = o->use_M ? "M" : "Theta*M";
  if (type == THETAPRIOR)
    std::printf("Enter the population label number (1,2,3,...)\n");
  else if (type == MIGPRIOR)
    std::printf("Set prior for %s [specify the population label for the from- and to- population\n"
                " Enter two numbers with a space]\n",
                scale);
  else
    std::printf("Set prior for %s [specify the population label for the ancestor- and descendent-population\n"
                " Enter two numbers with a space]\n",
                group->typename_);
  // The listing below stops at a record numbered -1, so the group record gets its first number
  // here to be listed itself. With 3 populations this is 0 for Theta, 3 for migration and 9 for a
  // split, or 10 when the mutation rate is estimated too.
  if (type == THETAPRIOR)
    group->paramnumber = 0;
  else if (type == MIGPRIOR)
    group->paramnumber = n;
  else
    group->paramnumber = n * n + (o->mutation_estimate ? 1 : 0);
  std::printf("   Priors set for [");
  // Numbers and labels are stored from 0 and printed from 1. The walk relies on the records of one
  // type standing next to each other in the list.
  for (prior *p = group; p != nullptr && p->paramtype == type && p->paramnumber != -1; p = p->next) {
    if (type == THETAPRIOR)
      std::printf("%li ", static_cast<long>(p->paramnumber + 1));
    else
      std::printf("(%li:%li->%li) ", static_cast<long>(p->paramnumber + 1), static_cast<long>(p->extra_a + 1),
                  static_cast<long>(p->extra_b + 1));
  }
  std::printf("]\n");

  char answer[MENU_LINE];
  menu_gets(answer);
  // A null result makes choose_record show its choices again, so an empty reply is the way back
  // without a change.
  if (answer[0] == '\0')
    return nullptr;
  long index;
  long from = 0;
  long to = 0;
  if (type == THETAPRIOR) {
    const long label = std::atol(answer);
    // With the number of populations unset, n is 0 and every label from 1 up ends here, which is
    // why the message asks about it.
    if (label > n) {
      std::printf("\nLabel is larger than number of populations! Is the number of populations set?\n\n");
      return nullptr;
    }
    if (label < 1)
      return nullptr;  // labels count from 1
    index = label - 1;
  } else {
    // The 1023 in the format must stay below MENU_LINE, as sscanf adds a terminating zero. If the
    // second number is missing, its text stays empty, reads as 0 and becomes -1, and the test for
    // negative labels turns it down.
    char first[MENU_LINE] = "";
    char second[MENU_LINE] = "";
    std::sscanf(answer, "%1023s %1023s", first, second);
    from = std::atol(first) - 1;
    to = std::atol(second) - 1;
    index = mm2m(from, to, n);
    if (index >= n * n || from >= n || to >= n) {
      std::printf("\nLabel is larger than number of populations**2! Is the number of populations set?\n\n");
      return nullptr;
    }
    // labels count from 1, and a population has no rate to itself
    if (from < 0 || to < 0 || from == to)
      return nullptr;
  }
  // The list is read by position: the record at position p of the run of
  // this type's records serves the parameter base + p, and a parameter
  // without a record takes the one before it.
  const long base = type == THETAPRIOR ? 0 : (type == MIGPRIOR ? n : n + 1);
  // With 3 populations, migration parameter 5 has base 3 and so position 2. If the group record is
  // the sole one, a copy for parameter 4 fills position 1 before the new record takes position 2.
  const long position = index - base;
  // Holds pointers to the list's own records, in list order. It is never empty, because group
  // itself is of this type, so back() further down has something to return.
  std::vector<prior *> run;
  for (prior *p = group; p != nullptr && p->paramtype == type; p = p->next)
    run.push_back(p);
  // Nothing is inserted on this path; the caller edits the record found. A negative position is
  // raised to 0 and so means the group record.
  if (position < static_cast<long>(run.size()))
    return run[static_cast<size_t>(std::max(0L, position))];  // the parameter has its record
  prior *last = run.back();
  if (type == THETAPRIOR || type == MIGPRIOR) {
    // Parameters between the run's end and this one keep the group's prior,
    // so that the new record stands at the parameter's own position.
    for (long q = static_cast<long>(run.size()); q < position; ++q) {
      prior *copy = insert_option_prior(o, last);
      // Copying the whole group record also overwrites the link to the next one. The link is saved
      // first and put back after, or the list would be bent back to the group's successor.
      prior *after = copy->next;
      *copy = *group;
      copy->next = after;
      copy->paramnumber = base + q;
      if (type == MIGPRIOR) {
        long f;
        long t;
        // A copied migration record carries the group's populations, so its own pair is worked out
        // again from its number. Theta records have no pair.
        m2mm(base + q, n, &f, &t);
        copy->extra_a = f;
        copy->extra_b = t;
      }
      // Each insertion is counted by hand, here and for the final record, to keep prior_count
      // equal to the growth of the list.
      o->prior_count += 1;
      last = copy;
    }
  }
  double min;
  double mean;
  parameter_defaults(o, type, &min, &mean);
  prior *rec = insert_option_prior(o, last);
  // The link is saved and put back around set_option_prior, so the record stays chained whatever
  // that call does to it.
  prior *after = rec->next;
  set_option_prior(rec, type, 1500, min, 10.0 * mean, mean);
  rec->next = after;
  rec->paramnumber = index;
  if (type != THETAPRIOR) {
    // The pair is stored counted from 0, as the listing above adds 1 to each.
    rec->extra_a = from;
    rec->extra_b = to;
  }
  o->prior_count += 1;
  return rec;
}

// The chooser of the Theta, migration and split groups.
prior *choose_record(options *o, int type) {
  // Repeats until there is a record to edit. It gives null when the input ends or the type has no
  // record at all, and the caller then leaves its menu.
  char answer[MENU_LINE];
  const char *split_name = type == SPLITPRIOR ? "splitting" : "splitting std";
  for (;;) {
    // Tested at the top because several branches come back here without a result; with no input
    // left they would go round for ever.
    if (menu_input_ended())
      return nullptr;
    std::printf("N change number of populations (currently set to %s)\n", numpop_text(o).c_str());
    if (type == THETAPRIOR) {
      std::printf("1 Set the same prior for all Thetas\n");
      std::printf("2 Set prior for Theta of population i: first population in data is 1, second is 2 etc.\n");
    } else if (type == MIGPRIOR) {
      std::printf("1 Set the same prior for all Migration rates\n");
      std::printf("2 Set prior for migration from pop j to pop i\n");
    } else {
      std::printf("1 Set the same prior for all split times (%s)\n", split_name);
      std::printf("2 Set prior for %s from pop j to pop i\n", split_name);
    }
    menu_gets(answer);
    // The digits sort before the letters, so this catches N and everything after it, lower case
    // letters included. Just N or n does something; the others show the choices again.
    if (answer[0] >= 'N') {
      if (answer[0] == 'N' || answer[0] == 'n')
        ask_menu_numpop(o);
      continue;
    }
    prior *group = group_record(o, type);
    if (group == nullptr)
      return nullptr;
    if (answer[0] == '1')
      return group;
    // A null from parameter_record means the label was empty or refused, and the loop goes on
    // instead of leaving.
    if (answer[0] == '2') {
      prior *rec = parameter_record(o, type, group);
      if (rec != nullptr)
        return rec;
    }
  }
}

// Reads up to `count` numbers into `fields`, asking again while an answer
// gives some but not all of them. Returns false when it ended on an empty
// answer.
bool read_prior_values(const char *question, double *const *fields, int count) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("%s", question);
    menu_gets(answer);
    if (answer[0] == '\0')
      return false;
    // The values go straight into the record as they are read. With a count of 3, "0 0.1" stores
    // the first two and then asks again for all three, while a reply without any number returns
    // true and stores nothing.
    int got = 0;
    const char *p = answer;
    while (got < count) {
      char *end = nullptr;
      const double v = std::strtod(p, &end);
      // strtod leaves end at the start when it finds no number. This ends the scan both at the end
      // of the line and at text or a comma.
      if (end == p)
        break;
      *fields[got++] = v;
      p = end;
    }
    if (got == 0 || got == count || menu_input_ended())
      return true;
  }
}

// The kind of prior decides which fields are asked for, so priorkind must be set before the call.
// In each case the order of the pointers has to match the order named in the question, because the
// values are assigned by position.
void ask_prior_values(prior *rec) {
  char question[MENU_LINE];
  switch (rec->priorkind) {
  case EXPPRIOR: {
    std::snprintf(question, sizeof question, "Specify the MINIMUM, MEAN, MAXIMUM\n[Current setting: {%f %f %f}\n===> ",
                  rec->min, rec->mean, rec->max);
    double *const fields[] = {&rec->min, &rec->mean, &rec->max};
    read_prior_values(question, fields, 3);
    break;
  }
  case WEXPPRIOR: {
    std::snprintf(question, sizeof question,
                  "Specify the MINIMUM, MEAN, MAXIMUM and DELTA\nUse for DELTA about 1/10 of the MIN-MAX range\n"
                  "[Current setting: {%f %f %f %f}\n===> ",
                  rec->min, rec->mean, rec->max, rec->delta);
    double *const fields[] = {&rec->min, &rec->mean, &rec->max, &rec->delta};
    read_prior_values(question, fields, 4);
    break;
  }
  case GAMMAPRIOR: {
    std::snprintf(question, sizeof question,
                  "Specify the MINIMUM, MEAN, MAXIMUM, ALPHA\n[Current setting: {%f %f %f %f}\n===> ", rec->min,
                  rec->mean, rec->max, rec->alpha);
    double *const fields[] = {&rec->min, &rec->mean, &rec->max, &rec->alpha};
    read_prior_values(question, fields, 4);
    break;
  }
  default: {
    std::snprintf(question, sizeof question,
                  "Specify the MINIMUM, MAXIMUM, DELTA\nUse for DELTA about 1/10 of the MIN-MAX range\n"
                  "[Current setting: {%f %f %f}\n===> ",
                  rec->min, rec->max, rec->delta);
    double *const fields[] = {&rec->min, &rec->max, &rec->delta};
    // A uniform prior is not asked for its mean, so the middle of the range is stored: 0 and 0.1
    // give 0.05. An empty reply leaves the old mean along with the old range.
    if (read_prior_values(question, fields, 3))
      rec->mean = (rec->min + rec->max) / 2.0;
    break;
  }
  }
}

}  // namespace

prior *set_theta_priormenu(options *o) { return choose_record(o, THETAPRIOR); }
prior *set_mig_priormenu(options *o) { return choose_record(o, MIGPRIOR); }
// Splitting times and their standard deviations share this chooser, so the type is passed through
// to tell them apart.
prior *set_split_priormenu(options *o, int type) { return choose_record(o, type); }

// First finds the record to edit, then changes it in place until Y or the end of the input.
// Returns 0 when there is no record or the type is unknown, and 1 after editing.
int set_prior_menu(int type, options *o) {
  prior *rec = nullptr;
  switch (type) {
  case THETAPRIOR:
    std::printf("Prior setting for all population sizes [Theta]:\n");
    rec = set_theta_priormenu(o);
    break;
  case MIGPRIOR:
    std::printf("Prior setting for all migration rates [%s]:\n", o->use_M ? "M" : "Theta*M");
    rec = set_mig_priormenu(o);
    break;
  case RATEPRIOR: {
    std::printf("Prior setting for mutation rate modifier [r]:\n");
    prior *head = option_priors(o);
    // The rate has no choice between group and single parameter, so the first matching record is
    // taken directly. The search begins at the second record of the list.
    for (prior *p = head != nullptr ? head->next : nullptr; p != nullptr && rec == nullptr; p = p->next)
      if (p->paramtype == RATEPRIOR)
        rec = p;
    break;
  }
  case SPLITPRIOR:
    std::printf("Prior setting for all splitting events:\n");
    rec = set_split_priormenu(o, type);
    break;
  case SPLITSTDPRIOR:
    std::printf("Prior setting for all stand. dev. of the splittings:\n");
    rec = set_split_priormenu(o, type);
    break;
  default: return 0;
  }
  if (rec == nullptr)
    return 0;
  char answer[MENU_LINE];
  for (;;) {
    // Reads the record each time it is called, so the marks follow a change made on the previous
    // pass.
    auto mark = [rec, type](int kind) { return rec->priorkind == kind && rec->paramtype == type ? "Set" : "-"; };
    std::printf("  %i   Set Exponential prior distribution?            %11s\n", 1, mark(EXPPRIOR));
    std::printf("  %i   Set Exponential prior with window distribution?%11s\n", 2, mark(WEXPPRIOR));
    std::printf("  %i   Set Gamma prior distribution?                  %11s\n", 4, mark(GAMMAPRIOR));
    std::printf("  %i   Set Uniform prior distribution?                %11s\n", 0, mark(UNIFORMPRIOR));
    std::printf("  B   Set binning of prior and posterior              %11li\n\n",
                static_cast<long>(rec->posteriorbins));
    std::printf("  (Type Y to go back to the main menu or the letter for an entry to change)\n===> ");
    menu_gets(answer);
    const char c = answer[0];
    // The end of the input counts as Y, so the record is left with the values it has.
    if (uppercase(c) == 'Y' || menu_input_ended())
      return 1;
    if (c == '\0')
      continue;  // nothing typed: nothing changes
    if (c == 'B' || c == 'b') {
      for (;;) {
        std::printf("Specify the maximal number of bins used\n[Current setting: %li]\n===> ",
                    static_cast<long>(rec->posteriorbins));
        menu_gets(answer);
        long bins;
        if (answer[0] == '\0')
          break;
        // The number goes into a local first, so a reply that cannot be read leaves posteriorbins
        // alone and the question is put again. An empty reply keeps the current value.
        if (std::sscanf(answer, "%li", &bins) == 1) {
          rec->posteriorbins = bins;
          break;
        }
        if (menu_input_ended())
          break;
      }
      continue;
    }
    // The characters 1, 2 and 4 have kinds of their own; any other one that gets here, 0 included,
    // means uniform. The kind is stored before the values are asked for, so an empty reply to that
    // question leaves the new kind with the old values.
    rec->priorkind = c == '1' ? EXPPRIOR : (c == '2' ? WEXPPRIOR : (c == '4' ? GAMMAPRIOR : UNIFORMPRIOR));
    ask_prior_values(rec);
  }
}

// Shows the kind of each group's prior and leads to the menu of one group. set_prior_menu reads
// into a buffer of its own, so the Y that leaves it does not leave this menu as well.
void menuPrior(options *o) {
  char answer[MENU_LINE];
  do {
    answer[0] = '\0';
    std::printf("  Prior distribution setting:\n");
    std::printf("  N   Change the number of populations, currently   %11s\n", numpop_text(o).c_str());
    // Fetched anew on each pass, since the menus called below can insert records into the list.
    const prior *head = option_priors(o);
    std::printf("  1   Set Theta prior distribution?                 %11s\n",
                prior_kind_labels[is_priortype(head, THETAPRIOR)]);
    std::printf("  2   Set Migration prior distribution?             %11s\n",
                prior_kind_labels[is_priortype(head, MIGPRIOR)]);
    std::printf("  3   Set mutation rate modifier prior distribution?%11s\n",
                prior_kind_labels[is_priortype(head, RATEPRIOR)]);
    std::printf("  4   Set splitting parameter prior distribution?   %11s\n",
                prior_kind_labels[is_priortype(head, SPLITPRIOR)]);
    std::printf("  5   Set splitting std dev. prior distribution?    %11s\n",
                prior_kind_labels[is_priortype(head, SPLITSTDPRIOR)]);
    std::printf("\n  (Type Y to go back to the main menu or the letter for a menu to change)\n===> ");
    menu_gets(answer);
    const char c = uppercase(answer[0]);
    // The digit becomes the prior type by subtraction, so '3' gives 2. The type constants must
    // therefore run from 0 to 4 in the order in which the screen lists the entries.
    if (c >= '1' && c <= '5')
      set_prior_menu(c - '1', o);
    else if (c == 'N')
      ask_menu_numpop(o);
  } while (uppercase(answer[0]) != 'Y' && !menu_input_ended());
}
