// Parmfile writer: every setting of the option record as a commented
// parmfile, section by section, each key preceded by its help text.
//
// What is written must read back into the same settings, so a few forms
// differ from a plain echo of the fields: numbers that six decimals would
// change are written with all their digits, start values given by the user
// are written from the lists the reader fills, and every list is written
// whole on one line (the reader takes lines of any length).
#include "config/parmfile_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "bayes/prior.h"
#include "config/options.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/lines.h"
#include "foundation/version.h"

namespace {

// Formats onto the end of `out`, whatever the length of the result. The first vsnprintf call only
// measures and the second writes, so no text is cut at a fixed buffer size. A text of length 0 or
// a formatting error (negative result) leaves `out` as it was.
void vappend(std::string &out, const char *format, va_list args) {
  // A va_list is used up by the call that reads it, so the measuring pass works on a copy and
  // `args` stays fresh for the writing pass.
  va_list copy;
  va_copy(copy, args);
  const int need = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (need <= 0)
    return;
  const size_t old = out.size();
  // vsnprintf also writes a closing zero byte, so the string grows by one more than the text
  // needs. The resize after the call takes that byte off again. If it stayed, the next append
  // would land behind a zero, and the fputs in save_parmfile would stop there and drop the rest of
  // the file.
  out.resize(old + static_cast<size_t>(need) + 1);
  std::vsnprintf(out.data() + old, static_cast<size_t>(need) + 1, format, args);
  out.resize(old + static_cast<size_t>(need));
}

// ------------------------------------------------------------ number texts

std::string printed(const char *format, double v) {
  // 512 bytes hold the longest text the formats in use can give: "%f" of the largest double has
  // 309 digits before the point and 6 after it, and "%20.20f" has 20 after it, so a sign, the
  // point and the closing zero still fit.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// `v` in `format` when the reader gets the same value back from that text
// (at single precision where the reader keeps single precision), otherwise
// with as many digits as it takes. Six decimals would turn a prior minimum
// of 1e-10 into 0 and a small proposal window into an empty one.
std::string number_text(double v, const char *format, bool single) {
  // The formats are tried from the most readable to the most exact. 9 significant digits identify
  // any float and 17 any double; 15 come before 17 because they often suffice and avoid tails such
  // as 0.10000000000000001. With v = 1e-10, "%f" gives 0.000000, which reads back as 0 and is
  // refused, and "%.9g" or "%.15g" then gives 1e-10. With v = 0.1, the first try 0.100000 already
  // reads back to the same value and is kept.
  const char *const fallbacks[] = {format, single ? "%.9g" : "%.15g", "%.17g"};
  for (const char *f : fallbacks) {
    std::string text = printed(f, v);
    const double back = std::strtod(text.c_str(), nullptr);
    // In single precision both sides are narrowed before the comparison, so digits that a float
    // cannot hold do not force a longer text. A value kept as a double has to come back bit for
    // bit equal, apart from the sign of zero.
    const bool same = single ? static_cast<float>(back) == static_cast<float>(v) : back == v;
    if (same)
      return text;
  }
  // Reached when no text compares equal, as with a NaN, which is unequal even to itself. The
  // caller still gets a text.
  return printed("%.17g", v);
}

// "%f" for values the reader keeps as doubles.
std::string f6(double v) { return number_text(v, "%f", false); }
// "%f" for values the reader keeps in single precision.
std::string f6s(double v) { return number_text(v, "%f", true); }

// "key=YES:value" when on, "key=NO" when off.
void print_yes_or_no(std::string &t, const char *key, int on, const std::string &value) {
  // The caller builds `value` before the call, also when the setting is off; it is then simply
  // dropped and the line carries NO alone.
  if (on)
    print_parm_mutable(t, "%s=YES:%s", key, value.c_str());
  else
    print_parm_mutable(t, "%s=NO", key);
}
// "%20.20f" of the per-locus lists.
std::string f20(double v) { return number_text(v, "%20.20f", false); }

// For plain flags without a value behind them. Any nonzero flag counts as on.
const char *yes_no(int flag) { return flag ? "YES" : "NO"; }

// ------------------------------------------------------------- line kinds

void rule(std::string &t) { t.append(80, '#').push_back('\n'); }
// A lone # keeps the visual gap a comment line, so spacing never puts an empty line into the
// parmfile.
void spacer(std::string &t) { t += "#\n"; }
// One # and 79 dashes make 80 characters, the same width as the full rule of # signs.
void dash_rule(std::string &t) {
  t.push_back('#');
  t.append(79, '-').push_back('\n');
}
// The line is appended as it stands and not used as a printf format. Help texts may therefore hold
// a bare percent sign, as in "99% percentile" or "#% lines"; moved into print_parm_mutable they
// would need the sign doubled.
void comment(std::string &t, const char *line) {
  t += "# ";
  t += line;
  t.push_back('\n');
}
// One comment line for each entry of the list, in order. An empty string gives a line with only
// the # and a blank, which serves as a paragraph break inside a help text.
void comment_block(std::string &t, std::initializer_list<const char *> lines) {
  for (const char *line : lines)
    comment(t, line);
}
// Opens a section: the title between two full rules, followed by a spacer, so that the help text
// or first key can come directly after the call.
void banner(std::string &t, const char *title) {
  rule(t);
  comment(t, title);
  rule(t);
  spacer(t);
}
// spacer, dash rule, spacer: the gap between two entries of a section
void entry_gap(std::string &t) {
  spacer(t);
  dash_rule(t);
  spacer(t);
}

// ------------------------------------------------------------- model words

// A datamodel word whose first letter the reader turns back into `code`;
// null for codes no letter selects.
const char *datamodel_word(int code) {
  // Code 6, and codes outside 0 to 9, have no word. print_parm_datatype tests for the null and
  // then writes no datamodel line at all, so a new code needs a case here before it can appear in
  // the parmfile.
  switch (code) {
  case 0: return "JC";
  case 1: return "K2P";
  case 2: return "D  #Felsenstein 81";  // F selects F84, D selects F81
  case 3: return "F84";
  case 4: return "HKY";
  case 5: return "TN";
  case 7: return "SSM";
  case 8: return "MSM";
  case 9: return "BROWNIAN MOTION";
  default: return nullptr;
  }
}

// Gives the kind word of a bayes-priors line. set_parm_prior_values chooses the numbers after it
// by the same priorkind, so the two switches have to agree: a kind added here also needs its
// number order there.
const char *prior_kind_name(int kind) {
  switch (kind) {
  case UNIFORMPRIOR: return "UNIFORMPRIOR";
  case EXPPRIOR: return "EXPPRIOR";
  case WEXPPRIOR: return "WEXPPRIOR";
  // the reader selects the multiplier by its first letter; an empty name
  // would leave the record as it was
  case MULTPRIOR: return "MULTPRIOR";
  case GAMMAPRIOR: return "GAMMAPRIOR";
  case NORMALPRIOR: return "NORMALPRIOR";
  default: return "";
  }
}

// ------------------------------------------------------------ start values

// Single value, or the list in braces, of a group without matrix layout.
void own_plain(std::string &t, const char *key, const own_list &own) {
  // The count and the vector are separate fields, so the smaller of the two is used and the loop
  // cannot run past the stored values. The other list writers below limit their counts in the same
  // way.
  const long n = std::min<long>(own.count, static_cast<long>(own.values.size()));
  // One value is written without braces: 0.01 for theta gives theta=Own:0.010000. Two values 0.01
  // and 0.02 give theta=Own:{0.010000 0.020000}. An empty list gives empty braces.
  if (n == 1) {
    print_parm_mutable(t, "%s=Own:%s", key, f6s(own.values[0]).c_str());
    return;
  }
  std::string line = std::string(key) + "=Own:{";
  for (long i = 0; i < n; ++i) {
    line += f6s(own.values[static_cast<size_t>(i)]);
    line += i + 1 < n ? " " : "";
  }
  line += "}";
  // The finished line goes through "%s" so that it is treated as text and not as a format.
  print_parm_mutable(t, "%s", line.c_str());
}

// Number of populations n with n (n - 1) == count, or 0.
long matrix_side(long count) {
  // Tries n = 2, 3, ... until n (n - 1) passes the count. For 6 values, n = 2 gives 2 and n = 3
  // gives 6, so the side is 3. For 5 values, n = 3 already gives 6 and the result is 0, meaning no
  // full matrix. Counts of 0 and 1 never enter the loop and give 0 as well.
  for (long n = 2; n * (n - 1) <= count; ++n)
    if (n * (n - 1) == count)
      return n;
  return 0;
}

// Start line of one group by its method; `own` writes the OWN form.
void start_line(std::string &t, options *o, int group, const char *key,
                void (*own)(std::string &, options *, const char *)) {
  // Shared by all five start-value groups: the method picks the keyword here, and only the OWN
  // form differs between groups, which is why it comes in as a function. The `own` function writes
  // the complete line including the key, so nothing may be printed before it is called.
  const startparam_pair &sp = o->startparam[group];
  switch (sp.method) {
  case STARTPARAM_RANDOM: print_parm_mutable(t, "%s=RANDOM", key); return;
  case STARTPARAM_PRIOR: print_parm_mutable(t, "%s=PRIOR:%li", key, sp.percent); return;
  case STARTPARAM_OWN: own(t, o, key); return;
  default:
    // The default reads back as the default: DATA for the groups that start
    // from the data, the prior median (PRIOR:50) for the others.
    if (group == GROUP_THETA || group == GROUP_MIG || group == GROUP_SPLIT)
      print_parm_mutable(t, "%s=DATA", key);
    else
      print_parm_mutable(t, "%s=PRIOR:50", key);
    return;
  }
}

// Theta and rate values have no matrix layout, so their lists go straight to the plain form. These
// small functions give start_line one common signature while each picks its own list from the
// option record.
void own_theta(std::string &t, options *o, const char *key) { own_plain(t, key, o->theta_own); }
void own_rate(std::string &t, options *o, const char *key) { own_plain(t, key, o->rate_own); }

// Migration rates as the matrix, row by row with "-" on the diagonal, when
// the list fills one; otherwise as a plain list.
void own_migration(std::string &t, options *o, const char *key) {
  // The list holds the off-diagonal rates only, row by row. Six values a b c d e f belong to three
  // populations and are written as { - a b c - d e f - }, so the position of each number shows
  // which pair of populations it belongs to.
  const own_list &own = o->mig_own;
  const long count = std::min<long>(own.count, static_cast<long>(own.values.size()));
  const long n = matrix_side(count);
  // A single value serves the whole group and must not be spread over a matrix. A count that is no
  // n (n - 1) cannot fill one, so writing it as a matrix would put values at wrong places.
  if (count <= 1 || n == 0) {
    own_plain(t, key, own);
    return;
  }
  std::string line = std::string(key) + "=Own:{ ";
  // `z` walks the value list and moves on only at off-diagonal places. The double loop meets n (n
  // - 1) of these, which is exactly the count matrix_side accepted, so `z` ends at the end of the
  // list.
  long z = 0;
  for (long i = 0; i < n; ++i)
    for (long j = 0; j < n; ++j)
      line += i == j ? std::string("- ") : f6s(own.values[static_cast<size_t>(z++)]) + " ";
  line += "}";
  print_parm_mutable(t, "%s", line.c_str());
}

// Letters of the migration matrix that mark a divergence, in either case. own_divergence uses this
// test twice, once to count and once to place the values; both passes have to use the same rule or
// values would shift.
bool divergence_letter(char c) { return c == 'd' || c == 'D' || c == 't' || c == 'T'; }

// Divergence values at the matrix places of the divergence letters when the
// list has one value for each of them; otherwise a plain list.
void own_divergence(std::string &t, options *o, const char *key, const own_list &own) {
  const long count = std::min<long>(own.count, static_cast<long>(own.values.size()));
  const std::string &m = o->connection_matrix;
  // The matrix is stored as one string row by row, so its side is the square root of its length.
  // Rounding down keeps n * n within the string, and a length that is no square has its last
  // characters left out of the count. An empty matrix gives n = 0 and no letters.
  const long n = static_cast<long>(std::sqrt(static_cast<double>(m.size())));
  long letters = 0;
  for (long k = 0; k < n * n; ++k)
    letters += divergence_letter(m[static_cast<size_t>(k)]) ? 1 : 0;
  // The matrix form is used only when each divergence letter has exactly one value and there are
  // at least two. For the matrix *00D*0D0* the letters stand at places 3 and 6, so the values a
  // and b are written as { - - - a - - b - - }. With one value, or with a count that does not
  // match the letters, the plain form is written.
  if (count <= 1 || letters != count) {
    own_plain(t, key, own);
    return;
  }
  std::string line = std::string(key) + "=Own:{ ";
  // Values are handed out in the order in which the letters appear, reading the matrix row by row.
  // The comparison of `letters` with `count` above guarantees that `z` stays inside the list.
  long z = 0;
  for (long k = 0; k < n * n; ++k)
    line += divergence_letter(m[static_cast<size_t>(k)]) ? f6s(own.values[static_cast<size_t>(z++)]) + " "
                                                         : std::string("- ");
  line += "}";
  print_parm_mutable(t, "%s", line.c_str());
}
// Split times and their standard deviations are laid out on the same letters of the matrix, so
// both groups share own_divergence and differ only in the list that they pass.
void own_split(std::string &t, options *o, const char *key) { own_divergence(t, o, key, o->split_own); }
void own_splitstd(std::string &t, options *o, const char *key) {
  own_divergence(t, o, key, o->splitstd_own);
}

// "{v1, v2, ...}" of a per-locus list.
template <typename T>
std::string braced_list(const std::vector<T> &list, long count, std::string (*one)(T)) {
  // The list is written with ", " between the values and none after the last: the labels 1, 2, 2,
  // 3 become {1, 2, 2, 3}. A count of zero gives {}, so the key is still written, with an empty
  // list. `one` turns a single element into text, which lets the same code serve numbers and
  // labels.
  const long n = std::min<long>(count, static_cast<long>(list.size()));
  std::string text = "{";
  for (long i = 0; i < n; ++i) {
    if (i > 0)
      text += ", ";
    text += one(list[static_cast<size_t>(i)]);
  }
  return text + "}";
}
std::string f20_of(double v) { return f20(v); }
// std::to_string is overloaded; this wrapper is a single function that fits the pointer type
// braced_list takes.
std::string long_of(long v) { return std::to_string(v); }

// ---------------------------------------------------------------- sections

void print_header(std::string &t) {
  // The title line names the version and has to stay near the top, as its own text tells the user.
  // save_options_buffer therefore calls this function before any other section.
  rule(t);
  print_parm_mutable_comment(t, "Parmfile for Tolvary %s-%s [do not remove these first TWO lines]",
                             TOLVARY_VERSION, TOLVARY_VERSION_DATE);
  comment(t, "generated automatically on");
  // The buffer starts as a valid short string, so it is never uninitialised when it is passed on.
  char now[1024] = "----";
  get_time(now, "%c");
  comment(t, now);
  spacer(t);
  rule(t);
  spacer(t);
}

// Only the menu switch and the name length are set here. The help on recover is a pointer: its key
// is written by print_parm_datatype in the data section.
void print_general(std::string &t, options *o) {
  banner(t, "General options");
  comment_block(t, {"Interactive or batch job usage",
                    "  Syntax: menu= <YES | NO>",
                    "For batch runs it needs to be set to NO"});
  print_parm_mutable(t, "menu=%s", o->menu ? "YES" : "NO ");
  spacer(t);
  comment_block(t, {"Specification of length of names of individuals (default=10)",
                    "  Syntax: nmlength=<INTEGER between 0 ... 30>"});
  print_parm_mutable(t, "nmlength=%li", o->nmlength);
  spacer(t);
  spacer(t);
  comment_block(t, {"If you long runs fails because of timelimits or a crash of the computer,",
                    "the run can be continued from its bayesallfile: the samples already",
                    "written there are read back and the run goes on after the last of them.",
                    "This needs the bayesallfile of the interrupted run (bayes-allfile=YES:...)",
                    "and the same parmfile and data file.",
                    "  Syntax: recover=<YES | NO>",
                    "  [the recover line stands among the data options below]"});
  spacer(t);
}

// The long help text comes first and describes keys for all data types, while the functions called
// at the end write only the lines that apply to the current one. Changing a key in one of those
// functions means changing its help here as well.
void print_data(std::string &t, options *o) {
  banner(t, "Data options");
  comment_block(t, {"Several different main datatypes are possible:",
                    "",
                    "INFINITE ALLELE: usual microsatellite count or allozyme data",
                    "STEPWISE MUTATION: microsatellite data (repeat numbers) under a stepwise",
                    "                   model or under Brownian motion",
                    "FINITE SITES MUTATION: DNA sequence data, SNP data, unlinked SNP data,",
                    "                   hapmap SNP frequencies or sequences under the",
                    "                   ancestral-state method",
                    "GENEALOGY SUMMARY: summary of an older run, read back from its bayesallfile",
                    "",
                    "  Syntax: datatype=<AllelicData | MicrosatelliteData | BrownianMicrosatelliteData",
                    "          | SequenceData | NucleotidePolymorphismData | UnlinkedSNPData",
                    "          | HapmapSNPfrequencydata | F-Ancestral state method | GenealogySummaryOlderRun>"});
  spacer(t);
  dash_rule(t);
  comment_block(t, {"INFINITE ALLELE",
                    "  Syntax: datatype=AllelicData",
                    "          include-unknown=<YES | NO> with YES unknown alleles are",
                    "          included in the analysis [default: NO]"});
  entry_gap(t);
  comment_block(t, {"STEPWISE MUTATION",
                    "  Syntax: datatype=<MicrosatelliteData | BrownianMicrosatelliteData>",
                    "          MicrosatelliteData: repeat numbers change in steps",
                    "          BrownianMicrosatelliteData: repeat numbers change as a Brownian",
                    "                    motion (a continuous approximation, fast)",
                    "",
                    "  Syntax: micro-submodel=<1 | 2:{tune,pinc}>",
                    "          1: single-step model, every mutation changes the repeat number by 1",
                    "          2: multistep model, a mutation may change it by several repeats;",
                    "             tune 0 gives the single-step model, larger values longer steps;",
                    "             pinc is the probability that the repeat number increases",
                    "",
                    "  Syntax: micro-threshold=<Even INTEGER>",
                    "          the largest change of the repeat number that is considered;",
                    "          an odd value is raised by one; a smaller threshold is faster",
                    "          [default: 20]",
                    "",
                    "  Syntax: include-unknown=<YES | NO>",
                    "          with YES missing data (unknown alleles) are included in the",
                    "          analysis, with NO they are left out",
                    "          [default: NO]"});
  entry_gap(t);
  comment_block(t, {"FINITE SITES MUTATION",
                    "  Syntax: datatype=<SequenceData | NucleotidePolymorphismData",
                    "          | UnlinkedSNPData | HapmapSNPfrequencydata",
                    "          | F-Ancestral state method>"});
  spacer(t);
  comment_block(t, {"         freqs-from-data=<YES | NO: freq(A), freq(C), freq(G), freq(T)>",
                    "              YES: the base frequencies are estimated from the data;",
                    "              NO: the four frequencies follow, for SNP data optionally",
                    "                  followed by [the number of all sites, invariant ones included]",
                    "         datamodel=<JC | K2P | D | F84 | HKY | TN>",
                    "              the mutation model of the sequences (D: Felsenstein 81)",
                    "         ttratio=<ratio | ratio1 ratio2>",
                    "              transition/transversion ratio; the Tamura-Nei model takes two",
                    "         seqerror-rate=<rate | {rate(A),rate(C),rate(G),rate(T)} | Estimate:<1 | 4>>",
                    "              sequencing-error rate, fixed, or estimated as one common rate",
                    "              or as four rates",
                    "         categories=<1 | number:catfile>",
                    "              number of site-rate categories and the file that assigns",
                    "              every site to one of them",
                    "         rates=number: rate1 rate2 ... rate_number",
                    "         prob-rates=number: prob1 prob2 ... prob_number",
                    "              rates of the classes of sites and their probabilities",
                    "         autocorrelation=<NO | YES:mean block length>",
                    "              neighbouring sites share their rate over blocks of sites",
                    "              of the given mean length",
                    "         weights=<NO | YES:weightfile>",
                    "              weights of the sites, read from the weightfile",
                    "         recover=<YES | NO>",
                    "              continue an interrupted run from its bayesallfile",
                    "         fast-likelihood=<YES | NO>",
                    "              a faster likelihood calculation",
                    "",
                    "         The lines below hold the current settings; only the lines",
                    "         that belong to the data type are written."});
  dash_rule(t);
  comment_block(t, {"         inheritance-scalars={values for each locus}",
                    "              scales Theta of each locus by its mode of inheritance:",
                    "              1 autosomal diploid, 0.75 X-linked, 0.25 mitochondrial",
                    "         population-relabel={new label for each population of the data file}",
                    "              merges populations: {1 1 2} pools the first two populations",
                    "         random-subset=number:random_numberseed",
                    "              analyses a random subset of number individuals of each",
                    "              population; with the seed the same subset is drawn every time",
                    "         tipdate-file=<NO | YES:datefile>",
                    "              sampling dates of the individuals from the datefile, with",
                    "         generation-per-year=generations in one year and",
                    "         mutationrate-per-year={mutation rate per year of each locus}",
                    ""});
  // Tip dates write nothing unless a date file is set, and the random subset writes only its help
  // text when there is none. The inheritance, haplotyping and relabel lines always appear, with {}
  // or NO when nothing is set.
  print_parm_datatype(t, o);
  print_parm_tipdate(t, o);
  print_parm_inheritence(t, o);
  print_parm_haplotyping(t, o);
  print_parm_newpops(t, o);
  print_parm_randomsubset(t, o);
  spacer(t);
}

void print_input(std::string &t, options *o) {
  banner(t, "Input options");
  comment_block(t, {"input file location", "  Syntax: infile=FILEPATH"});
  print_parm_mutable(t, "infile=%s", o->infile_name.c_str());
  spacer(t);
  // The key appears only when the flag is set; there is no line for the off state.
  if (o->nodata) {
    print_parm_mutable(t, "NODATA=Yes");
    spacer(t);
  }
  comment_block(t, {"Random number seed setting",
                    "  Syntax: random-seed=<AUTO | OWN:<seed> | SEEDFILE:<seedfile>>",
                    "     AUTO: the seed is taken from the system",
                    "     OWN: the seed given, a positive integer",
                    "     SEEDFILE: the first number in the seedfile is the seed"});
  // With AUTO the current seed is added behind a # as a remark, so the number stays on record
  // although the setting itself remains AUTO. Only method 2 writes the number as the seed to use.
  // A method outside 0 to 2 is reported as an internal error.
  switch (o->seed_method) {
  case 0: print_parm_mutable(t, "random-seed=AUTO #OWN:%li", o->seed); break;
  case 1:
    // the file is named so that it is read again
    print_parm_mutable(t, "random-seed=SEEDFILE:%s", o->seedfile_name.c_str());
    break;
  case 2: print_parm_mutable(t, "random-seed=OWN:%li", o->seed); break;
  default: sig_error("error in writing parmfile start seed method unknown", TOLVARY_HERE);
  }
  spacer(t);
  comment_block(t, {"Specify the title of the run, will be overridden by title in datafile",
                    "  Syntax: title=title text [up to 80 characters]"});
  // an empty value would be refused by the reader; a blank is no title
  print_parm_mutable(t, "title=%s", o->title.empty() ? " " : o->title.c_str());
  spacer(t);
  spacer(t);
}

void print_output(std::string &t, options *o) {
  banner(t, "Output options");
  comment_block(t, {"Progress report to the window where the program was started",
                    "  Syntax: progress=<NO | YES | VERBOSE>",
                    "     NO: nothing is printed while the program runs",
                    "     VERBOSE: more details [default: YES]"});
  // `verbose` is tested first and wins: with it set the line says VERBOSE even if `progress` is
  // off. The key thus carries two fields in one word.
  print_parm_mutable(t, "progress=%s", o->verbose ? "VERBOSE" : (o->progress ? "YES" : "NO "));
  entry_gap(t);
  comment_block(t, {"Recording messages to screen and into logfile",
                    "  Syntax: logfile=<NO | YES:logfilename>",
                    "     NO: the messages go to the screen only",
                    "     YES: the messages to the screen are also written",
                    "          to the logfile: the banner, the reading of the data,",
                    "          the options and the progress",
                    "     [default: NO]"});
  print_yes_or_no(t, "logfile", o->log_to_file, o->logfile_name);
  entry_gap(t);
  comment_block(t, {"Print the data as read into the program", "  Syntax: print-data=<NO | YES>"});
  print_parm_mutable(t, "print-data=%s", yes_no(o->print_data_flag));
  entry_gap(t);
  comment_block(t, {"Print output to file [default is outfile]", "  Syntax: outfile=outfilename"});
  print_parm_mutable(t, "outfile=%s", o->outfile_name.c_str());
  entry_gap(t);
  comment_block(t, {"Print output to a PDF file [default is outfile.pdf]",
                    "  Syntax: pdf-outfile=outfilename.pdf"});
  print_parm_mutable(t, "pdf-outfile=%s", o->pdf_outfile_name.c_str());
  entry_gap(t);
  comment_block(t, {"Reduce size of PDF -- print/plot only summaries [default is NO]",
                    "  Syntax: pdf-terse=<NO | YES>"});
  print_parm_mutable(t, "pdf-terse=%s", yes_no(o->pdf_terse));
  entry_gap(t);
  comment_block(t, {"Report M (=migration rate/mutation rate) instead of 4Nm or 2 Nm or Nm",
                    "  Syntax: use-M=<NO | YES> [default: YES]",
                    "     NO: the number of migrants is reported instead"});
  print_parm_mutable(t, "use-M=%s", yes_no(o->use_M));
  entry_gap(t);
  comment_block(t, {"Print tree into treefile",
                    "  Syntax: print-tree=<NONE | ALL:treefile | BEST:treefile | LASTCHAIN:increment:treefile>",
                    "     NONE: no genealogy is written [default]",
                    "     ALL: every sampled genealogy",
                    "     BEST: the best genealogy of each locus",
                    "     LASTCHAIN: every increment-th genealogy of the last chain",
                    "     [the treefile can grow very large]"});
  // ALL and BEST are followed by the file name, LASTCHAIN first by the increment and then by the
  // name. Any mode other than 1, 2 and 3 is written as NONE, and the tree file name is then not
  // recorded.
  switch (o->print_tree_mode) {
  case 1: print_parm_mutable(t, "print-tree=ALL:%s", o->treefile_name.c_str()); break;
  case 2: print_parm_mutable(t, "print-tree=BEST:%s", o->treefile_name.c_str()); break;
  case 3:
    print_parm_mutable(t, "print-tree=LASTCHAIN:%li:%s", o->print_tree_increment, o->treefile_name.c_str());
    break;
  default: print_parm_mutable(t, "print-tree=NONE"); break;
  }
  entry_gap(t);
  comment_block(t, {"Print a histogram of the time of migration events for each M(i->j)",
                    "  Syntax: mig-histogram=<NO | <YES | ALL>:binsize:mighistfile>",
                    "     NO: no histogram [default]",
                    "     YES: histograms of the times of the migration events",
                    "     ALL: also of the coalescence events",
                    "     binsize: width of a time bin, in units of mutations",
                    "  Syntax: skyline=<NO | YES:binsize:skylinefile | PARAM:count:binsize:skylinefile>",
                    "     NO: no skyline [default]",
                    "     YES: expected parameter values through time",
                    "     PARAM: parameters that change through time are estimated,",
                    "            with count time elements",
                    "     [the skyline needs the mig-histogram]"});
  // The histogram line and the skyline line both carry event_bin_size. There is one bin width for
  // the two, so the same number in both places keeps it unchanged whichever line is read last.
  if (o->mig_histogram)
    print_parm_mutable(t, "mig-histogram=%s:%s:%s", o->mig_histogram_all ? "ALL" : "YES",
                       f6s(o->event_bin_size).c_str(), o->mighistfile_name.c_str());
  else
    print_parm_mutable(t, "mig-histogram=NO");
  // The skyline follows its own setting: it is recorded (and time-varying
  // parameters are estimated) without the histogram too.
  if (o->skyline) {
    // The PARAM form has one more field than YES: the number of time elements comes before the bin
    // width. With 5 elements and a width of 0.01 the line begins skyline=PARAM:5:0.010000: and the
    // file name follows.
    if (o->skyline_param)
      print_parm_mutable(t, "skyline=PARAM:%li:%s:%s  #needs mig-histogram", o->skyline_param_count,
                         f6s(o->event_bin_size).c_str(), o->skylinefile_name.c_str());
    else
      print_parm_mutable(t, "skyline=YES:%s:%s  #needs mig-histogram", f6s(o->event_bin_size).c_str(),
                         o->skylinefile_name.c_str());
  } else {
    print_parm_mutable(t, "skyline=NO #needs mig-histogram=ALL:...");
  }
  spacer(t);
  spacer(t);
}

void print_start_settings(std::string &t, options *o) {
  banner(t, "Parameter start settings");
  comment_block(t, {"  Syntax: theta=<DATA | RANDOM | OWN:<{value} | {value1, value2, ...., valuen} | PRIOR:percentage >",
                    "          migration=<DATA | RANDOM | OWN:<{value} | {value1, value2, ...., valuen} | PRIOR:percentage >",
                    "          rate=<RANDOM | OWN:value | PRIOR:percentage >",
                    "          split=<DATA | RANDOM | OWN:<{value} | {value1, value2, ...., valuen} | PRIOR:percentage >",
                    "          splitstd=<RANDOM | OWN:<{value} | {value1, value2, ...., valuen} | PRIOR:percentage >",
                    "     DATA: from the data and the start genealogy (Theta by Watterson's",
                    "          estimator, M from the genealogy's migration events), clamped",
                    "          into the prior; with a random start genealogy the prior median",
                    "     RANDOM: the start value is drawn from the prior",
                    "     OWN: the values given; one value serves every parameter of the",
                    "          group, a list gives one value per parameter (migration: the",
                    "          matrix row by row with - on the diagonal)",
                    "     PRIOR: the quantile of the prior at percentage (0 to 100);",
                    "          PRIOR:50 is the median of the prior",
                    "     [default: DATA for theta, migration and split, PRIOR:50 otherwise]"});
  // The five lines share start_line; only the keyword, the group and the form of an OWN list
  // change from one to the next.
  print_parm_theta(t, o);
  print_parm_m(t, o);
  print_parm_rate(t, o);
  print_parm_split(t, o);
  print_parm_splitstd(t, o);
  spacer(t);
  comment_block(t, {"  Syntax: usertree=<UPGMA | RANDOM | TREE:filename | DISTANCE:filename>",
                    "     UPGMA: the start genealogy is the distance tree of the data",
                    "     RANDOM: a genealogy simulated with the start values",
                    "     TREE: the genealogies of the file, one per locus",
                    "     [default: UPGMA]"});
  // The start genealogy is kept in separate flags but written as one word, so the order of the
  // tests decides when several are set: user tree, then random tree, then distance file. UPGMA is
  // what remains when none of them is set.
  if (o->useroldtree)
    print_parm_mutable(t, "usertree=TREE:%s", o->usertree_name.c_str());
  else if (o->randomtree)
    print_parm_mutable(t, "usertree=RANDOM");
  else if (o->distfile)
    print_parm_mutable(t, "usertree=DISTANCE:%s", o->distfile_name.c_str());
  else
    print_parm_mutable(t, "usertree=UPGMA");
  spacer(t);
  dash_rule(t);
  comment(t, "Mutation rate modifiers");
  spacer(t);
  comment_block(t, {"  Syntax: mutation=<NOGAMMA | CONSTANT | ESTIMATE | GAMMA:alpha | OWN:loci: rate1 rate2 ... rate_loci>",
                    "     NOGAMMA, CONSTANT: every locus has the same mutation rate [default]",
                    "     ESTIMATE: a mutation-rate modifier is estimated",
                    "     GAMMA:alpha: the rates among loci follow a gamma distribution of",
                    "           shape alpha, and the modifier is estimated",
                    "     OWN:loci: a relative rate for each locus; the rates are scaled",
                    "           to a mean of 1",
                    "     DATA: relative rates from the variability of the data",
                    "     [a locus of relative rate 2 mutates twice as fast as one of rate 1]"});
  // Here too several flags become one word and the first match wins. Gamma comes before own rates,
  // and own rates come before ESTIMATE and CONSTANT, so mutation_estimate shows in this line only
  // when neither of the others is on.
  if (o->mutation_gamma) {
    print_parm_mutable(t, "mutation=%s:%s", "GAMMA", f6(o->mutation_alpha).c_str());
  } else if (o->mutation_own) {
    // Rates that were derived from the data are written as the word DATA and not as numbers, so
    // the next run derives them again from its own data.
    if (o->mutation_data) {
      print_parm_mutable(t, "mutation=DATA");
    } else {
      // The number in front of the list is the count of rates that really follow, after limiting
      // it to the stored values, so that the two cannot disagree. Rates 0.5 and 1.5 give
      // mutation=OWN:2: 0.500000 1.500000. A negative count is written as 0 with no rates.
      const long n = std::min<long>(o->mutation_rates_count, static_cast<long>(o->mutation_rates.size()));
      std::string line = "mutation=OWN:" + std::to_string(std::max(0L, n)) + ": ";
      for (long i = 0; i < n; ++i)
        line += f6(o->mutation_rates[static_cast<size_t>(i)]) + " ";
      line += " ";
      print_parm_mutable(t, "%s", line.c_str());
    }
  } else {
    print_parm_mutable(t, "mutation=%s", o->mutation_estimate ? "ESTIMATE" : "CONSTANT");
  }
  spacer(t);
  comment_block(t, {"Treatment of invariant sequence loci",
                    "  Syntax: analyze-loci=<A | F | V>",
                    "     A: all loci are analyzed [default]",
                    "     F: the variable loci and one invariant locus",
                    "     V: the variable loci only"});
  // Two flags make one letter, and the variable-only flag is tested first: V if it is set,
  // otherwise F when one invariant locus is kept, otherwise A.
  print_parm_mutable(t, "analyze-loci=%c",
                     o->analyze_variable_only ? 'V' : (o->analyze_one_invariant ? 'F' : 'A'));
  entry_gap(t);
  comment(t, "Custom migration model");
  spacer(t);
  comment_block(t, {"   Syntax: custom-migration={ab..bbab..ba ... a}",
                    "      one character for each pair of populations, row by row:",
                    "      the characters _a_ on the diagonal stand for the population",
                    "      sizes Theta, the characters _b_ off the diagonal for the",
                    "      migration rates into the row population from the column population",
                    "      the values _a_ can be:",
                    "      *  estimated freely      m  mean of all Thetas marked m",
                    "      c  held constant at the start value"});
  spacer(t);
  comment_block(t, {"       the values _b_ for the migration rates can be any of these:",
                    "       *       estimated freely",
                    "       0       zero: no migration",
                    "       c       held constant at the start value",
                    "       s       symmetric: the rate and its reverse are the same"});
  spacer(t);
  comment_block(t, {"       m       mean of M_ij, this can be a subgroup of migration rates",
                    "               (all rates marked m share one value)",
                    "       M       mean of the migrants Theta_i x M_ij of the rates marked M",
                    "       S       symmetric in the number of migrants:",
                    "               Theta_i x M_ij = Theta_j x M_ji",
                    "       d, D    population i split off population j: the time and the",
                    "               spread of that split are estimated",
                    "",
                    "       Examples:",
                    "       full migration matrix of three populations:",
                    "          custom-migration={*** *** ***}",
                    "       island model (one Theta, one migration rate):",
                    "          custom-migration={mmmm}",
                    "       stepping stone of four populations in a line:",
                    "          custom-migration={**00 ***0 0*** 00**}",
                    "       population 2 split off population 1:",
                    "          custom-migration={*0 D*}",
                    "",
                    "       Blanks between the characters are ignored; a matrix that opens",
                    "       its brace on this line may go on over the following lines",
                    "       up to the closing brace"});
  // The matrix string is written as it is stored, between braces on one line. The blanks between
  // rows in the help examples are for reading only and are not added here.
  print_parm_mutable(t, "custom-migration={%s}", o->connection_matrix.c_str());
  spacer(t);
  comment_block(t, {"Influence of geography on migration rate",
                    "   a matrix of distances between the populations scales the",
                    "   migration rates by the distances between the populations;",
                    "   the distances are read from the geofile",
                    "  Syntax: geo=<NO | YES:geofile>",
                    "     NO: distances are not used [default]",
                    "     YES: the geofile holds a header line and then one row",
                    "          per population with its name and its distances",
                    "          to every population",
                    "   [a user genealogy built from distances uses a file",
                    "    of the same layout]"});
  print_yes_or_no(t, "geo", o->geo, o->geofile_name);
  spacer(t);
  spacer(t);
}

// TOTAL stands for code 2 and also for any code without a case, so an unexpected value falls back
// to the documented default of this key.
const char *maxtype_name(int type) {
  switch (type) {
  case 0: return "ALL";
  case 1: return "P99";
  case 3: return "MAXP99";
  default: return "TOTAL";
  }
}

const char *proposal_name(int slice) { return slice ? "SLICE Sampler" : "METROPOLIS-HASTINGS Sampler"; }

// Bin counts in the reader's order: THETA, MIG, SPLIT (with SPLITSTD) and
// RATE, each from the first record of its group.
std::string posterior_bins(const options *o) {
  // The order of the four numbers is their only label, so this array must follow the order given
  // in the help text for bayes-posteriorbins. SPLITSTD is not looked up on its own because it
  // shares the number of SPLIT.
  const int order[4] = {THETAPRIOR, MIGPRIOR, SPLITPRIOR, RATEPRIOR};
  std::string text;
  for (int type : order) {
    // Used for a group without any prior record, so that four numbers are always written and none
    // moves to another group's place. With only a theta record of 1000 bins the text is 1000 1500
    // 1500 1500.
    long bins = 1500;
    for (const prior *p = option_priors(o); p != nullptr; p = p->next)
      if (p->paramtype == type) {
        bins = static_cast<long>(p->posteriorbins);
        // Stops at the first record of the group. Bin counts in later records of the same group
        // are not written.
        break;
      }
    text += std::to_string(bins) + " ";
  }
  return text;
}

// Besides writing, this function sets prior_count in the option record from the number of prior
// lines it writes. The remaining code here only reads the settings.
void print_strategy(std::string &t, options *o) {
  banner(t, "Search strategies");
  comment_block(t, {"Bayesian MCMC Strategy method",
                    "",
                    "  Syntax: updatefreq=tree parameter haplotype timeparam",
                    "     relative frequencies of the updates of the genealogy, of the",
                    "     parameters, of the haplotype phase and of the time-varying",
                    "     parameters; they are scaled to add up to 1",
                    "  Syntax: bayes-posteriorbins=THETA MIG SPLIT RATE",
                    "     number of bins of the posterior histograms of the Thetas,",
                    "     the migration rates, the split parameters and the rate modifier",
                    "  Syntax: bayes-posteriormaxtype=<ALL | P99 | MAXP99 | TOTAL>",
                    "     range of the posterior histograms [default: TOTAL]; P99 cuts",
                    "     each histogram at its 99% percentile, MAXP99 gives all",
                    "     parameters of a group the range of the largest of these cuts",
                    "     [the samples themselves are not changed]",
                    "  Syntax: bayes-file=<NO | YES:bayesfile>",
                    "     the posterior histograms are written to the bayesfile",
                    "  Syntax: bayes-allfile=<NO | <YES | TEMP>:interval:bayesallfile>",
                    "     every interval-th sample of all parameters is written to the",
                    "     bayesallfile (compressed when its name ends in .gz); TEMP",
                    "     removes the file after the run has read it back",
                    "  Syntax: bayes-proposals=<THETA | MIG | RATE> <METROPOLIS | SLICE>",
                    "     the proposal of each parameter group: Metropolis-Hastings or",
                    "     slice sampling",
                    "  Syntax: bayes-priors=<THETA | MIG | RATE | SPLIT | SPLITSTD> <kind>: values",
                    "     the prior of a parameter group; a second line for the same",
                    "     group adds a second prior record of that group; the kinds:",
                    "     UNIFORMPRIOR: min max delta [mean]",
                    "     EXPPRIOR: min mean max",
                    "     WEXPPRIOR: min mean max delta",
                    "     GAMMAPRIOR: min mean max alpha",
                    "     MULTPRIOR: min max delta",
                    "     delta is the width of the proposal window, alpha the shape",
                    "     of the gamma distribution",
                    "",
                    "  Examples:",
                    "     bayes-priors= THETA UNIFORMPRIOR: 0.0 0.1 0.01",
                    "     bayes-priors= MIG EXPPRIOR: 0.0 100.0 1000.0",
                    "     bayes-priors= THETA WEXPPRIOR: 0.0 0.01 0.1 0.001",
                    "     bayes-priors= RATE GAMMAPRIOR: 0.01 1.0 10.0 2.0",
                    "",
                    "  Syntax: bayes-all-posteriors=<NO | YES>",
                    "     a posterior plot of every parameter at every locus",
                    "  Syntax: bayes-hyperpriors=<NO | YES:n:mean:alpha>",
                    "     hyperpriors for the parameters (see below)",
                    "",
                    "  The priors must cover the values the parameters can take:",
                    "  every minimum is at least 0 and every maximum larger than its",
                    "  minimum; a proposal window must be larger than 0",
                    "  [the first lines of each group replace the default priors]",
                    ""});
  spacer(t);
  comment_block(t, {"       SPLIT is used for mean of the normal distributed population divergence",
                    "       time and SPLITSTD for its standard deviation",
                    "  Syntax: long-inc=<INTEGER> steps between two recorded samples",
                    "  Syntax: long-sample=<INTEGER> number of recorded samples",
                    "  Syntax: burn-in=<INTEGER> [<a | t | e>] steps before the first",
                    "     sample; with a letter the burn-in may stop earlier: a when the",
                    "     variance ratio settles, t by the acceptance ratio, e by the",
                    "     effective sample size; the number is then the most steps",
                    "  Syntax: auto-tune=<NO | YES:acceptance ratio> proposal widths tuned",
                    "  Syntax: assign=<NO | YES> infer the population of individuals with ? names"});
  spacer(t);
  // Four frequencies in fixed order: tree, parameters, haplotype, time parameters. They are
  // written as they are stored, without scaling them to a sum of 1 here. Only the position tells
  // them apart, and the remark behind the # repeats the order for the user.
  print_parm_mutable(t, "updatefreq=%s %s %s %s #tree, parameter haplotype, timeparam updates",
                     f6(o->update_freq[UPDATE_TREE]).c_str(), f6(o->update_freq[UPDATE_PARAM]).c_str(),
                     f6(o->update_freq[UPDATE_HAPLOTYPE]).c_str(), f6(o->update_freq[UPDATE_TIME]).c_str());
  print_parm_mutable(t, "bayes-posteriormaxtype=%s", maxtype_name(o->posterior_maxtype));
  print_yes_or_no(t, "bayes-file", o->bayes_file, o->bayesfile_name);
  if (o->bayes_allfile)
    print_parm_mutable(t, "bayes-allfile=%s:%li:%s", o->bayesallfile_temp ? "TEMP" : "YES",
                       o->bayes_allfile_interval, o->bayesallfile_name.c_str());
  else
    print_parm_mutable(t, "bayes-allfile=NO");
  if (o->bayes_all_posteriors)
    print_parm_mutable(t, "bayes-all-posteriors=YES /*this can results in very many (param*loci) plots */");
  else
    print_parm_mutable(t, "bayes-all-posteriors=NO");
  print_parm_mutable(t, "bayes-proposals= THETA %s", proposal_name(o->slice_sampling[GROUP_THETA]));
  print_parm_mutable(t, "bayes-proposals= MIG %s", proposal_name(o->slice_sampling[GROUP_MIG]));
  // The proposal of the rate modifier is written only while the modifier is estimated, so without
  // estimation the slice setting of that group is not recorded.
  if (o->mutation_estimate)
    print_parm_mutable(t, "bayes-proposals= RATE %s", proposal_name(o->slice_sampling[GROUP_RATE]));
  // One line for each prior record, in the order of the list. The order matters because, by the
  // help text above, the first line of a group replaces its default and a further line adds a
  // second record.
  long lines = 0;
  for (const prior *p = option_priors(o); p != nullptr; p = p->next) {
    print_parm_mutable(t, "bayes-priors= %s %s: %s", p->typename_, prior_kind_name(p->priorkind),
                       set_parm_prior_values(p).c_str());
    ++lines;
  }
  // The stored count is brought into line with the list that was just written. It is an assignment
  // and not an addition, so saving twice gives the same number.
  o->prior_count = lines;
  // After the prior lines, so that the records they add get their bins too.
  print_parm_mutable(t, "bayes-posteriorbins=%s", posterior_bins(o).c_str());
  spacer(t);
  print_parm_hyperprior(t, o);
  spacer(t);
  print_parm_mutable(t, "long-chains=%li", o->long_chains);
  print_parm_mutable(t, "long-inc=%li", o->long_inc);
  print_parm_mutable(t, "long-sample=%li", o->long_sample);
  // strchr also finds the closing zero of the string it searches, so a kind of '\0' would count as
  // a match; the second test rules that out. Only a, t and e are written as a letter. Any other
  // kind becomes a blank, which leaves a plain number of steps: 10000 with kind a gives
  // burn-in=10000 a.
  const char kind = std::strchr("ate", o->burn_in_kind) != nullptr && o->burn_in_kind != '\0' ? o->burn_in_kind : ' ';
  print_parm_mutable(t, "burn-in=%li %c", o->burn_in, kind);
  print_yes_or_no(t, "auto-tune", o->auto_tune, f6(o->auto_tune_target));
  print_parm_mutable(t, "assign=%s", yes_no(o->assign));
}

// Heating, chain lengthening, convergence and replicates. It also writes the closing word of the
// parmfile, so no section may be written after it.
void print_schemes(std::string &t, options *o) {
  spacer(t);
  dash_rule(t);
  comment(t, "Schemes to improve MCMC searching and/or thermodynamic integration");
  spacer(t);
  comment_block(t, {"Heating schemes {MCMCMC = MC cubed}",
                    "  Syntax: heating=<NO | <YES | ADAPTIVE | BOUNDED>:interval:{temperatures}>",
                    "     NO: one chain [default]",
                    "     YES: chains at the fixed temperatures given, the cold chain first",
                    "     ADAPTIVE: the temperatures adapt during the run",
                    "     BOUNDED: they adapt within bounds",
                    "     interval: the chains try to swap their genealogies every",
                    "           interval-th step",
                    "     {temperatures}: one per chain, for example {1.0, 1.5, 3.0, 1000000.0};",
                    "           many chains with close temperatures give a better",
                    "           marginal likelihood by thermodynamic integration",
                    "  Syntax: heated-swap=<YES | NO>",
                    "     with NO the chains never swap"});
  print_parm_heating(t, o);
  spacer(t);
  comment_block(t, {"Lengthening chain schemes",
                    "  Syntax: moving-steps=<NO | YES:frequency>",
                    "     the chains grow longer with frequency [default: NO]"});
  print_yes_or_no(t, "moving-steps", o->moving_steps, f6(o->moving_steps_freq));
  spacer(t);
  spacer(t);
  comment_block(t, {"   Convergence statistic [Gelman and Rubin]",
                    "  Syntax: gelman-convergence=<NO | YES:<Sum | Pairs>>",
                    "     compares the replicates of a locus:",
                    "     Sum: the statistic over all replicates",
                    "     Pairs: the statistic of every pair of replicates",
                    "     [needs replicate=YES]"});
  // `gelman_pairs` only has a meaning while `gelman` is on; when it is off the line says No
  // whatever the pairs flag holds.
  print_parm_mutable(t, "gelman-convergence=%s", o->gelman ? (o->gelman_pairs ? "Yes:Pairs" : "Yes:Sum") : "No");
  spacer(t);
  comment_block(t, {"   REPLICATON:",
                    "  Syntax: replicate=<NO | YES:<number | LastChains>>",
                    "     YES:number: every locus is run number times",
                    "     YES:LastChains: the long chains serve as the replicates",
                    "     [default: NO]"});
  // With replicates on, a count of 0 is not "no replicates" but the code for using the long chains
  // as replicates. A count of 4 gives replicate=YES:4, a count of 0 gives
  // replicate=YES:LastChains.
  if (!o->replicate)
    print_parm_mutable(t, "replicate=NO");
  else if (o->replicate_count != 0)
    print_parm_mutable(t, "replicate=YES:%li", o->replicate_count);
  else
    print_parm_mutable(t, "replicate=YES:LastChains");
  spacer(t);
  dash_rule(t);
  spacer(t);
  // Closes the list of settings. It is the last line of the text because save_options_buffer calls
  // this section last.
  print_parm_mutable(t, "end");
}

}  // namespace

// ------------------------------------------------------------------- lines

void print_parm_mutable(std::string &text, const char *format, ...) {
  // Writes one line of the parmfile: the formatted text plus a line end, so callers must not add
  // their own. `format` is a printf format, and names or texts from the user have to go in as
  // arguments of "%s", because a percent sign in them would otherwise be taken for a conversion.
  // An empty result still gives a line end.
  va_list args;
  va_start(args, format);
  vappend(text, format, args);
  va_end(args);
  text.push_back('\n');
}

// Same as print_parm_mutable, with the comment mark in front. It is meant for comment lines with
// values in them; fixed help lines go through comment(), which does no formatting.
void print_parm_mutable_comment(std::string &text, const char *format, ...) {
  text += "# ";
  va_list args;
  va_start(args, format);
  vappend(text, format, args);
  va_end(args);
  text.push_back('\n');
}

std::string set_parm_prior_values(const prior *p) {
  std::string text = f6s(p->min) + " ";
  auto add = [&text](double v) { text += f6s(v) + " "; };
  switch (p->priorkind) {
  case EXPPRIOR:
    add(p->mean);
    add(p->max);
    break;
  case WEXPPRIOR:
    add(p->mean);
    add(p->max);
    add(p->delta);
    break;
  case GAMMAPRIOR:
    add(p->mean);
    add(p->max);
    add(p->alpha);
    break;
  case UNIFORMPRIOR:
    // Without a fourth number the reader takes the middle of the range as
    // the mean, which is where the rate modifier starts; a mean elsewhere
    // (the default records) follows the window.
    add(p->max);
    add(p->delta);
    // The comparison is exact on purpose of the round trip: a range of 0 to 100 with mean 50 is
    // written with three numbers, since the reader works out the same 50, and with mean 20 it gets
    // 20 as a fourth. A mean that misses the middle only by rounding is written too and so is kept
    // as it is.
    if (p->mean != (p->min + p->max) / 2.0)
      add(p->mean);
    break;
  // Multiplier and normal priors both take maximum and window here, and so would a kind without a
  // case of its own. Their mean is not written.
  default:
    add(p->max);
    add(p->delta);
    break;
  }
  return text;
}

// ------------------------------------------------------------ data section

void print_parm_datatype(std::string &t, options *o) {
  // The data type letter decides which keys appear. The sequence types write a recover line among
  // their own keys and return; the others leave the switch with break and get it from the last
  // statement. Each valid type therefore ends up with exactly one recover line, and a new case has
  // to keep to one of these two ways.
  switch (o->datatype) {
  case 'a':
    print_parm_mutable(t, "datatype=AllelicData");
    print_parm_mutable(t, "include-unknown=%s", yes_no(o->include_unknown));
    print_parm_mutable(t, "datamodel=IAM");
    break;
  case 'b':
    print_parm_mutable(t, "datatype=BrownianMicrosatelliteData");
    print_parm_mutable(t, "include-unknown=%s", yes_no(o->include_unknown));
    print_parm_mutable(t, "datamodel=BROWNIAN MOTION");
    break;
  case 'm':
    print_parm_mutable(t, "datatype=MicrosatelliteData");
    // The single-step model has no further numbers. The multistep model adds tune and pinc in
    // braces, for example micro-submodel=2:{0.000000, 0.500000}, and so keeps both parameters for
    // the next run.
    if (o->micro_submodel == 1) {
      print_parm_mutable(t, "datamodel=SSM");
      print_parm_mutable(t, "micro-submodel=%li", static_cast<long>(o->micro_submodel));
    } else {
      print_parm_mutable(t, "datamodel=MSM");
      print_parm_mutable(t, "micro-submodel=%li:{%s, %s}", static_cast<long>(o->micro_submodel),
                         f6(o->micro_tune).c_str(), f6(o->micro_pinc).c_str());
    }
    print_parm_mutable(t, "micro-threshold=%li", o->micro_threshold);
    print_parm_mutable(t, "include-unknown=%s", yes_no(o->include_unknown));
    break;
  // A summary of an older run has no model or threshold lines of its own; only the recover line
  // follows.
  case 'g': print_parm_mutable(t, "datatype=GenealogySummaryOlderRun"); break;
  case 'f':
  case 'h':
  case 'n':
  case 's':
  case 'u': {
    // The case labels let only five letters in, so the last branch of this chain can only be 'u'.
    // A letter added to the labels needs its own test here, or it would be written as
    // UnlinkedSNPData.
    const char *name = o->datatype == 'f'   ? "F-Ancestral state method"
                       : o->datatype == 'h' ? "HapmapSNPfrequencydata"
                       : o->datatype == 'n' ? "NucleotidePolymorphismData"
                       : o->datatype == 's' ? "SequenceData"
                                            : "UnlinkedSNPData";
    print_parm_mutable(t, "datatype=%s", name);
    // The sequence model the run uses; without this line the file would
    // start the next run with the default model.
    const int model = o->sequence_model;
    // Without a word for the model the line is left out, so no datamodel key with an empty value
    // is written.
    if (const char *word = datamodel_word(model))
      print_parm_mutable(t, "datamodel=%s", word);
    // The run takes the ratios from the model parameters, which the menu
    // sets and the ttratio line sets again.
    if (model < 7 || model > 10) {
      // Models 7 to 10 get no ttratio line. Among the others, model 5 (TN) is written with two
      // ratios, taken from the first two model parameters, and the rest with the first parameter
      // alone.
      if (model == 5)
        print_parm_mutable(t, "ttratio=%s %s", f6(o->sequence_model_params[0]).c_str(),
                           f6(o->sequence_model_params[1]).c_str());
      else
        print_parm_mutable(t, "ttratio=%s", f6(o->sequence_model_params[0]).c_str());
    }
    if (o->freqs_from_data) {
      print_parm_mutable(t, "freqs-from-data=YES");
    } else {
      // The number of all sites is optional and is attached in square brackets directly to the
      // last frequency. With 1000 sites the line can read freqs-from-data=NO:0.300000,0.200000,
      // 0.200000, 0.300000[1000]; with 0 sites the brackets are left out.
      std::string sites = o->total_sites > 0 ? "[" + std::to_string(o->total_sites) + "]" : "";
      print_parm_mutable(t, "freqs-from-data=NO:%s,%s, %s, %s%s", f6(o->base_freqs[0]).c_str(),
                         f6(o->base_freqs[1]).c_str(), f6(o->base_freqs[2]).c_str(),
                         f6(o->base_freqs[3]).c_str(), sites.c_str());
    }
    // While the error rate is estimated, only the number of rates is written, 1 for a common rate
    // or 4 for separate ones. A fixed error is always written as four numbers in the order A, C,
    // G, T, even when they are equal.
    if (o->seqerror_estimate)
      print_parm_mutable(t, "seqerror-rate=Estimate:%li", o->seqerror_one_rate ? 1L : 4L);
    else
      print_parm_mutable(t, "seqerror-rate={%s,%s,%s,%s}", f6(o->seqerror_rates[0]).c_str(),
                         f6(o->seqerror_rates[1]).c_str(), f6(o->seqerror_rates[2]).c_str(),
                         f6(o->seqerror_rates[3]).c_str());
    // A category file only belongs to two or more categories; counts below 2 are written as 1 and
    // the file name is not recorded.
    if (o->categories >= 2)
      print_parm_mutable(t, "categories=%li:%s", o->categories, o->catfile_name.c_str());
    else
      print_parm_mutable(t, "categories=1 #no categories file specified");
    print_parm_rates(t, o);
    print_yes_or_no(t, "weights", o->weights, o->weightfile_name);
    print_parm_mutable(t, "recover=%s", yes_no(o->recover));
    print_parm_mutable(t, "fast-likelihood=%s", yes_no(o->fast_likelihood));
    return;
  }
  default: sig_error("the parmfile-writer contains an error", TOLVARY_HERE);
  }
  // Recovering an interrupted run does not depend on the data type.
  print_parm_mutable(t, "recover=%s", yes_no(o->recover));
}

void print_parm_rates(std::string &t, options *o) {
  // Rates and probabilities share the count rates_count and belong together by position: the first
  // probability goes with the first rate. Both lists are formatted by the same lambda so that they
  // are cut and spaced in the same way.
  auto list = [o](const std::vector<double> &values) {
    const long n = std::min<long>(o->rates_count, static_cast<long>(values.size()));
    std::string text;
    for (long i = 0; i < n; ++i)
      text += f6(values[static_cast<size_t>(i)]) + " ";
    return text;
  };
  print_parm_mutable(t, "rates=%li: %s", o->rates_count, list(o->rates).c_str());
  print_parm_mutable(t, "prob-rates=%li: %s", o->rates_count, list(o->prob_rates).c_str());
  // The option record holds the reciprocal of what the user types: the parmfile gives the mean
  // block length, the field one over it. A lambda of 0.25 is written as
  // autocorrelation=YES:4.000000.
  print_yes_or_no(t, "autocorrelation", o->autocorrelation, f6(1.0 / o->autocorrelation_lambda));
}

// The three keys depend on each other, so without a date file none of them is written, and
// generation time and mutation rates are then not recorded.
void print_parm_tipdate(std::string &t, options *o) {
  if (!o->tipdate_file)
    return;
  print_parm_mutable(t, "tipdate-file=YES:%s", o->datefile_name.c_str());
  print_parm_mutable(t, "generation-per-year=%s", f6(o->generation_per_year).c_str());
  // Mutation rates per year are very small, so they are written with 20 decimals: 1e-8 becomes
  // 0.00000001000000000000, where six decimals would show only zeros. A rate too small even for
  // that gets the exponent form from number_text.
  print_parm_mutable(t, "mutationrate-per-year=%s",
                     braced_list<double>(o->mutationrate_per_year, o->mutationrate_per_year_count, f20_of).c_str());
}

void print_parm_inheritence(std::string &t, options *o) {
  spacer(t);
  comment_block(t, {" inheritance-scalars=YES:{values for each locus}",
                    "    the list follows the equals sign directly, for example",
                    "    inheritance-scalars={1 0.25} for an autosomal and a mitochondrial",
                    "    locus (1 autosomal diploid, 0.75 X-linked, 0.25 mitochondrial)"});
  // One scalar for each locus, in locus order, directly after the equals sign as the help text
  // says. An empty list is written as {}.
  print_parm_mutable(t, "inheritance-scalars=%s",
                     braced_list<double>(o->inheritance_scalars, o->inheritance_scalars_count, f20_of).c_str());
  spacer(t);
}

void print_parm_haplotyping(std::string &t, options *o) {
  spacer(t);
  comment_block(t, {"   Haplotyping: ",
                    "     Syntax: haplotyping=<YES:<report|no-report> | NO >",
                    "     with YES the phase of diploid individuals is estimated, and",
                    "     report lists the haplotype states and their probabilities.",
                    "     A diploid individual is given as two data lines whose names",
                    "     are joined by a colon (name:other); the #% lines of the data",
                    "     file name the subloci to be phased"});
  // The report setting is part of the YES form only. With haplotyping off the line says NO and the
  // report flag is not recorded.
  print_parm_mutable(t, "haplotyping=%s",
                     o->haplotyping ? (o->haplotyping_report ? "YES:reporting" : "YES:not-reporting") : "NO");
  spacer(t);
}

void print_parm_newpops(std::string &t, options *o) {
  spacer(t);
  comment_block(t, {"      population-relabel={assignment for each location in the infile}",
                    "      example: population-relabel={1 2 2 3} pools populations 2 and 3"});
  // Each position stands for a population of the data file and the number there is its new label,
  // so the order of the list must not change. These are whole numbers and need no round-trip
  // check.
  print_parm_mutable(t, "population-relabel=%s",
                     braced_list<long>(o->population_relabel, o->population_relabel_count, long_of).c_str());
  spacer(t);
}

void print_parm_randomsubset(std::string &t, options *o) {
  comment_block(t, {" random-subset=number:random_numberseed",
                    "    draws number individuals of each population (all of them",
                    "    when a population has fewer); the seed fixes the draw",
                    "    [default: all individuals]"});
  // At 0 or below, all individuals are used and only the help text is written. A subset of 10 with
  // seed 123 gives random-subset=10:123.
  if (o->random_subset > 0)
    // The seed is always written: 0 (no seed of its own) and the default
    // -1 draw differently.
    print_parm_mutable(t, "random-subset=%li:%li", o->random_subset, o->random_subset_seed);
}

// ----------------------------------------------------------- start values

void print_parm_theta(std::string &t, options *o) { start_line(t, o, GROUP_THETA, "theta", own_theta); }
void print_parm_m(std::string &t, options *o) { start_line(t, o, GROUP_MIG, "migration", own_migration); }
void print_parm_rate(std::string &t, options *o) { start_line(t, o, GROUP_RATE, "rate", own_rate); }
void print_parm_split(std::string &t, options *o) { start_line(t, o, GROUP_SPLIT, "split", own_split); }
// The group constant, the keyword and the own_ function passed here must belong together: the
// constant selects method and percentage, the function the value list. A mismatch would write the
// settings of one group under the name of another.
void print_parm_splitstd(std::string &t, options *o) {
  start_line(t, o, GROUP_SPLITSTD, "splitstd", own_splitstd);
}

void print_parm_hyperprior(std::string &t, options *o) {
  comment_block(t, {" Hyper-prior for all parameters",
                    "  Syntax: bayes-hyperpriors=<NO | YES:n:mean:alpha>",
                    "     the prior means follow a gamma hyperprior of the given mean",
                    "     and shape alpha, updated every n-th step",
                    "     example: bayes-hyperpriors=YES:10000:1.0:5.0",
                    "     [default: NO]"});
  spacer(t);
  // The three values follow in the order interval, mean, alpha. The interval is a whole number of
  // steps, so only the other two go through f6.
  if (o->bayes_hyperpriors)
    print_parm_mutable(t, "bayes-hyperpriors=YES:%li:%s:%s", o->hyperprior_n, f6(o->hyperprior_mean).c_str(),
                       f6(o->hyperprior_alpha).c_str());
  else
    print_parm_mutable(t, "bayes-hyperpriors=NO");
}

void print_parm_heating(std::string &t, options *o) {
  // Without heating this single line is enough. The function returns before the heated-swap line,
  // so the temperatures and the swap setting are not recorded in that case.
  if (!o->heating) {
    print_parm_mutable(t, "heating=%s", "NO");
    return;
  }
  // Kind 0 means fixed temperatures and 1 adaptive ones; any other kind is written as bounded.
  const char *kind = o->heating_kind == 0 ? "YES" : (o->heating_kind == 1 ? "ADAPTIVE_standard" : "Bounded_adaptive");
  // Exactly the temperatures in use: a padded list would add chains.
  const long n = std::clamp<long>(o->heated_chains, 1, MAXHEAT);
  std::string temps;
  for (long i = 0; i < n; ++i)
    temps += f6(o->heat[i]) + (i + 1 < n ? "," : "");
  print_parm_mutable(t, "heating=%s:%li:{%s}", kind, o->heating_interval, temps.c_str());
  // The field is the reverse of the key: it is set when swapping is turned off, so a set flag is
  // written as NO.
  print_parm_mutable(t, "heated-swap=%s", o->no_heated_swap ? "NO" : "YES");
}

// ------------------------------------------------------------- whole file

long save_options_buffer(std::string &text, options *o, data *) {
  // Replaces what `text` held with the complete parmfile and returns its length in bytes. No file
  // is touched, so the text can be built without saving it. The option record is not left
  // unchanged, though: short_chains is set to 0 for a bayesian run, and print_strategy updates
  // prior_count.
  text.clear();
  if (o->bayes)
    o->short_chains = 0;
  // The header has to be first and print_schemes last, since it writes the closing end line. In
  // between, the sections follow each other without sharing any state except the growing text.
  print_header(text);
  print_general(text, o);
  print_data(text, o);
  print_input(text, o);
  print_output(text, o);
  print_start_settings(text, o);
  print_strategy(text, o);
  print_schemes(text, o);
  return static_cast<long>(text.size());
}

long save_parmfile(options *o, world *, data *d) {
  std::string text;
  // Space for about the whole file at once, so that the many small appends rarely have to move the
  // text. It is no limit: a longer text still grows.
  text.reserve(100000);
  // read_options_master leaves its stream open in this same field. It is closed before the file is
  // opened for writing, because openfile stores the new stream there and the old one could no
  // longer be closed. The null marks the field as empty in between.
  if (o->parmfile_handle != nullptr) {
    std::fclose(o->parmfile_handle);
    o->parmfile_handle = nullptr;
  }
  openfile(&o->parmfile_handle, o->parmfile_name, "w");
  const long length = save_options_buffer(text, o, d);
  // A parmfile cut short by a full disk would be read as a different run.
  errno = 0;
  // A single fputs writes the whole text, which works because vappend leaves no zero bytes in it.
  // On failure the errno of this call is passed on with the file name.
  if (std::fputs(text.c_str(), o->parmfile_handle) == EOF) write_failed(o->parmfile_name, errno);
  // fputs may only have filled the stream's buffer, and a full disk can show up as late as the
  // moment that buffer goes out. A good result from fputs alone is therefore no proof that the
  // file is complete.
  check_written(o->parmfile_handle, o->parmfile_name);
  std::printf("\n\n+++ Options were written to file %s in current directory +++\n\n", o->parmfile_name.c_str());
  return length;
}

// For callers that need neither the length nor a world. The null is harmless here because
// save_parmfile does not use that argument.
void write_parmfile(options *o, data *d) { save_parmfile(o, nullptr, d); }
