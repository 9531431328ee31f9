/*
 * Reads the files that accompany the sequence data: population distances, sampling dates, site
 * weights and site categories. Distances and dates are read in one pass for all populations and
 * stored in the data struct, with distances turned into weights and dates into ages. Weights and
 * categories go into one mutation model per call and continue where the stream stands, so calls
 * must follow the order of the blocks in the file. Code after data_usererror and data_fail counts
 * on these calls not returning.
 */
#include "data/sidefiles.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <algorithm>

#include "config/options.h"
#include "data/data.h"
#include "data/data_external.h"
#include "data/datainput.h"
#include "data/mutationmodel.h"
#include "sampler/tree.h"

namespace {

// An individual's name as its tips carry it: blanks at the ends dropped,
// inner runs of blanks turned into one '_'. Dates are matched by whole names
// in this form.
std::string date_name(const std::string &raw) {
  // Anything from the first tab on is dropped; without a tab the whole string is kept. data_name
  // passes through the same tip_display_name call, which is what makes names from the two files
  // comparable.
  std::string name = raw.substr(0, raw.find('\t'));
  return tip_display_name(name, name, true, true);
}

// The individual's name in the data file at this locus (its first locus's
// name when the locus has none of its own).
std::string data_name(const data *d, long pop, long entry, long locus) {
  // An index outside the name table gives an empty name, which the date check passes over.
  if (pop >= (long)d->indnames.size() || entry >= (long)d->indnames[pop].size()) return {};
  const std::vector<std::string> &names = d->indnames[pop][entry];
  std::string here = locus < (long)names.size() ? names[locus] : std::string();
  std::string first = names.empty() ? std::string() : names[0];
  return tip_display_name(here, first, true, true);
}

// Every individual of the data file needs its date: a tip without one would
// silently be taken as sampled today.
void check_every_individual_dated(const data *d, const options *opt) {
  // Runs per locus because a locus may have its own names for the individuals. The comparison is
  // exact, so a shortened name in the date file does not match.
  for (long p = 0; p < d->numpop; ++p)
    for (long k = 0; k < d->loci; ++k)
      for (long i = 0; i < d->numind[p][k]; ++i) {
        const std::string name = data_name(d, p, i, k);
        if (name.empty()) continue;
        bool found = false;
        for (const tipdate &t : d->tipdates[p][k])
          if (t.name == name) {
            found = true;
            break;
          }
        if (!found)
          data_usererror("Individual %s of population %li (locus %li) has no sampling date in "
                         "the date file %s: every individual needs a line with its whole name "
                         "and its date\n",
                         name.c_str(), p + 1, k + 1, opt->datefile_name.c_str());
      }
}

// Skips lines that begin with '#' where a block starts.
void skip_comment_lines(FILE *file) {
  // One character has to be read to see whether the line is a comment; the first one that is not
  // '#' is put back so that the caller still gets it.
  int c;
  while ((c = data_getc(file)) == '#') data_skip_line(file);
  if (c != EOF) data_unread(file, std::string(1, (char)c));
}

}  // namespace

void read_distance_fromfile(FILE *file, long n, long width,
                            std::vector<std::vector<double>> &matrix) {
  // The matrix gets its full size before the file is tested, so a null file leaves n by n zeros.
  matrix.assign(n, std::vector<double>(n, 0.0));
  if (file == nullptr) return;
  // The first line is passed over without being looked at.
  data_skip_line(file);
  for (long i = 0; i < n; ++i) {
    // Passes over width + 1 characters, or less if the line ends sooner. With a width of 10 the
    // first distance has to start after the eleventh character.
    for (long k = 0; k <= width; ++k) {
      int c = data_getc(file);
      if (c == '\n' || c == EOF) break;
    }
    for (long j = 0; j < n; ++j) {
      double v = 0.0;
      // An unreadable number counts as 0: accepted on the diagonal, but an error between different
      // populations.
      if (!data_read_double(file, v)) v = 0.0;
      // The migration rate between two populations is divided by their
      // distance: 0 would make it infinite (raised to 1e-6 it still makes
      // the rate a million times larger and the genealogy explode).
      if (i != j && !(v > 0.0))
        data_usererror("The geofile gives a distance of %g between populations %li and %li (row %li): distances "
                       "between different populations must be above 0, as they divide the migration rates\n",
                       v, i + 1, j + 1, i + 1);
      // A distance of 1e-9 would give a weight of 1e9; raised to 1e-6 it gives 1e6.
      if (i != j && v < 1e-6) {
        data_warning("Reading geofile: adjusting dist[%li][%li]=%f to %f\n", i, j, v, 1e-6);
        v = 1e-6;
      }
      matrix[i][j] = v;
    }
    // Text after the n distances of a row is ignored.
    data_skip_line(file);
  }
  data_forget(file);
}

void read_geofile(data *d, options *opt, long numpop) {
  // Weight 1 and logarithm 0 are neutral values. They stay for all pairs when no geography is
  // used, and on the diagonal otherwise.
  d->geo_weight.assign(numpop * numpop, 1.0);
  d->geo_logweight.assign(numpop * numpop, 0.0);
  if (!opt->geo) return;
  read_distance_fromfile(d->geofile, numpop, opt->nmlength, d->geodist);
  for (long j = 0; j < numpop; ++j)
    for (long k = 0; k < numpop; ++k) {
      if (j == k) continue;
      long pos = mm2m(j, k, numpop);
      double dist = d->geodist[j][k];
      if (dist > 0.0) {
        // Weight and logarithm describe the same factor and must be changed together: a distance
        // of 4 gives 0.25 and about -1.386.
        d->geo_weight[pos] = 1.0 / dist;
        d->geo_logweight[pos] = std::log(1.0 / dist);
      } else {
        d->geo_weight[pos] = 1.0 / dist;
        d->geo_logweight[pos] = -DBL_MAX;
      }
    }
}

// Creates an entry for each individual at each locus even without a date file, so the table can be
// indexed in both cases.
void read_datefile(data *d, options *opt) {
  d->tipdates.assign(d->numpop, {});
  for (long p = 0; p < d->numpop; ++p) {
    d->tipdates[p].assign(d->loci, {});
    for (long l = 0; l < d->loci; ++l) d->tipdates[p][l].assign(d->numind[p][l], tipdate());
  }
  if (opt->tipdate_file) read_date_fromfile(d->datefile, d, opt, opt->nmlength);
}

// Expects a header line, then for each population a heading line followed by its individuals. Ages
// can be worked out only after the last line, since they depend on the extreme dates over all
// populations.
void read_date_fromfile(FILE *file, data *d, options *opt, long width) {
  if (file == nullptr) return;
  std::string line;
  bool have = false;
  while (data_read_line(file, line))
    if (line.empty() || line[0] != '#') {
      have = true;
      break;
    }
  if (!have) data_usererror("The sampling-date file has no header line\n");
  // An 'F' at the start of the header means that larger numbers are later dates; otherwise the
  // numbers are taken as ages.
  bool calendar = line[0] == 'F';
  std::printf("\n%i> Tip dates from file %s\n----------------------------------------\n", 0,
              opt->datefile_name.c_str());
  std::printf("Generations per year:            %f\n", opt->generation_per_year);
  double largest = -DBL_MAX, smallest = DBL_MAX;
  long ignored = 0;
  // Skips '#' lines anywhere after the header. The line number is taken before the read, so that
  // messages name the line returned. An empty line is returned as well: it can serve as a heading,
  // but fails as an individual because it has no date.
  auto next_line = [&](const char *what, long p, long j, long &lineno) {
    while (true) {
      lineno = data_line_number(file);
      if (!data_read_line(file, line))
        data_usererror("The sampling-date file ends before %s %li of population %li\n", what, j,
                       p + 1);
      if (line.empty() || line[0] != '#') return;
    }
  };
  for (long p = 0; p < d->numpop; ++p) {
    next_line("the heading", p, 0, ignored);
    // Loci may hold different numbers of individuals: the date file lists
    // as many as the locus with the most.
    long count = 0;
    for (long k = 0; k < d->loci; ++k) count = std::max(count, d->numind[p][k]);
    for (long j = 0; j < count; ++j) {
      long lineno = 0;
      next_line("individual", p, j + 1, lineno);
      std::string name = date_name(line.substr(0, std::min<size_t>(line.size(), (size_t)width)));
      char *end = nullptr;
      // Name and date are split by position, not by blanks: with a width of 10 the name is in the
      // first 10 characters and the number is searched from the eleventh on.
      const char *start = (long)line.size() > width ? line.c_str() + width : nullptr;
      double date = start ? std::strtod(start, &end) : 0.0;
      if (start == nullptr || end == start)
        data_usererror("Line %li of the sampling-date file has no date after the first %li "
                       "characters\n",
                       lineno, width);
      largest = std::max(largest, date);
      smallest = std::min(smallest, date);
      // Every locus keeps the whole list: tips find their dates by name.
      for (long k = 0; k < d->loci; ++k) {
        // A locus with fewer individuals than the longest one is extended, so its list can be
        // longer than its numind.
        if ((long)d->tipdates[p][k].size() <= j) d->tipdates[p][k].resize(j + 1);
        d->tipdates[p][k][j].date = date;
        d->tipdates[p][k][j].name = name;
      }
    }
  }
  // Without individuals the starting extremes would remain and maxsampledate would be a huge
  // negative number.
  if (largest == -DBL_MAX) largest = smallest = 0.0;
  d->maxsampledate = largest;
  // The latest sample gets age 0 in both cases. Calendar dates 2000 and 1990 become 0 and 10; ages
  // 5 and 20 become 0 and 15.
  for (auto &pop : d->tipdates)
    for (auto &locus : pop)
      for (auto &t : locus) t.date = calendar ? largest - t.date : t.date - smallest;
  data_forget(file);
  check_every_individual_dated(d, opt);
}

// Returns null for an index out of range or an unknown name; with duplicate names the first entry
// is found. The pointer leads into d->tipdates and is lost when read_datefile fills that table
// again.
const tipdate *find_tipdate(const data *d, long pop, long locus, const std::string &name) {
  if (pop < 0 || pop >= (long)d->tipdates.size()) return nullptr;
  if (locus < 0 || locus >= (long)d->tipdates[pop].size()) return nullptr;
  std::string wanted = date_name(name);
  for (const auto &t : d->tipdates[pop][locus])
    if (t.name == wanted) return &t;
  return nullptr;
}

void inputweights(mutationmodel *model, data *d, long sites) {
  FILE *file = d->weightfile;
  if (file == nullptr) data_usererror("The site-weight file is not open\n");
  // Comment lines are accepted only here, before the first weight; a '#' among the weights is a
  // bad character.
  skip_comment_lines(file);
  for (long i = 0; i < sites && i < (long)model->weight.size(); ++i) {
    model->weight[i] = 1;
    int c = data_getc(file);
    while (c == ' ' || c == '\t' || c == '\n') c = data_getc(file);
    if (c != EOF && std::isdigit(c)) {
      model->weight[i] = (int16_t)(c - '0');
    } else if (c != EOF && std::isalpha(c)) {
      // Letters continue after the digits without regard to case: 'A' is 65 - 55 = 10 and 'Z' is
      // 35.
      model->weight[i] = (int16_t)(std::toupper(c) - 55);
    } else {
      if (c == EOF)
        data_fail("ERROR: Bad weight character: the site-weight file ends before site %li\n",
                  i + 1);
      data_fail("ERROR: Bad weight character: %c\n", c);
    }
  }
}

// The block holds the number of categories, that many rates, and then one category character per
// site; blanks and line ends between the characters are skipped.
void inputcategs(long first, long last, mutationmodel *model, options *opt, data *d) {
  FILE *file = d->catfile;
  if (file == nullptr) data_usererror("The site-category file is not open\n");
  skip_comment_lines(file);
  double value = 0.0;
  long lineno = data_line_number(file);
  // Category characters run from '1' up to the last byte value.
  const long most = 255 - '0';
  if (!data_read_double(file, value) || value != std::floor(value) || value < 1 || value > most)
    data_usererror("Line %li of the site-category file: the number of categories must be a "
                   "whole number from 1 to %li\n",
                   lineno, most);
  long n = (long)value;
  // The number in the file replaces the one in the options, and inputoptions tests that new value
  // for the next sublocus.
  opt->categories = n;
  model->numsitecats = n;
  model->sitecat_rates.assign(n, 0.0);
  for (long k = 0; k < n; ++k)
    if (!data_read_double(file, model->sitecat_rates[k]))
      data_usererror("Line %li of the site-category file: %li category rates are announced, "
                     "only %li were found\n",
                     data_line_number(file), n, k);
  for (long i = first; i < last && i < (long)model->category.size(); ++i) {
    int c = data_getc(file);
    while (c == ' ' || c == '\t' || c == '\n') c = data_getc(file);
    // The character code carries on past '9': with n = 12 the characters ':', ';' and '<' mean 10,
    // 11 and 12. The range test keeps category - 1 a valid index into sitecat_rates, which
    // init_tbl relies on.
    if (c != EOF && c > '0' && c <= '0' + n) {
      model->category[i] = c - '0';
      continue;
    }
    if (c == EOF)
      data_fail("BAD CATEGORY CHARACTER: end of file -- CATEGORIES ARE CURRENTLY 1-%ld\n", n);
    data_fail("BAD CATEGORY CHARACTER: %c -- CATEGORIES ARE CURRENTLY 1-%ld\n", c, n);
  }
}
