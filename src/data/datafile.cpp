/*
 * Reads a population data file into the data, option and world structures, checking each count
 * against the file size before anything is sized by it. get_new_data drives the work in the order
 * of the file: header line, sites line, comments, then a header and a data block for each
 * population. The sites line is either a plain list, where each locus is one sublocus, or a form
 * with parentheses where a locus may hold several. When the last block is read, allele lists,
 * skipped loci and relative mutation rates are derived from the stored sites. free_datapart later
 * releases the sites of one locus.
 */
#include "data/datafile.h"
#include "data/formatcheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/options.h"
#include "data/data_external.h"
#include "data/datainput.h"
#include "data/individuals.h"
#include "data/mutationmodel.h"
#include "data/mutationrates.h"
#include "data/sidefiles.h"
#include "data/subset.h"
#include "sampler/world.h"

namespace {

constexpr long title_width = 80;
// Counted on the raw text of the population line, before blanks are turned into underscores.
constexpr long popname_width = 80;
// Microsatellite repeat units are a few bases long; far longer ones are typos.
constexpr long max_repeat_length = 1000;

// Largest count a data file may declare: nothing it declares can exceed the
// number of bytes it holds (every population needs a line, every locus a
// word, every site a character). Streams of unknown size get a fixed bound.
long declared_limit(FILE *file) {
  struct stat info;
  // The floor of 64 applies to very small files: 20 bytes give a limit of 64, 5000 bytes give
  // 5000.
  if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode))
    return std::max<long>((long)info.st_size, 64);
  return 10000000;
}

bool is_sequence_type(char t) {
  return t == 's' || t == 'n' || t == 'u' || t == 'f' || t == 'h';
}

// For these types the second element of each genecopies entry is also allocated and searched for
// alleles; the other types use the first element only.
bool has_two_copies(char t) { return t == 'a' || t == 'b' || t == 'm'; }

// Reads a line that does not begin with '#'; false at end of file.
bool read_noncomment_line(FILE *file, std::string &line, long &lineno) {
  while (true) {
    // The number is taken before the read so that it belongs to the line handed back; each skipped
    // comment line moves it on.
    lineno = data_line_number(file);
    if (!data_read_line(file, line)) return false;
    // An empty line counts as content and is returned. Callers for which blank lines mean nothing
    // have to loop themselves, as read_popheader does.
    if (line.empty() || line[0] != '#') return true;
  }
}

// Parses a signed decimal integer at pos (blanks before it skipped).
bool parse_long(const std::string &text, size_t &pos, long &value) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  size_t start = pos;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  size_t digits = pos;
  while (pos < text.size() && std::isdigit((unsigned char)text[pos])) ++pos;
  // With no digit the call fails, value keeps its old content and pos stands at the first
  // non-blank character, so the caller can still use the rest of the text as a name or title.
  if (pos == digits) {
    pos = start;
    return false;
  }
  // Parsing stops at the first non-digit: "12abc" gives 12 and leaves pos at the 'a'. A number too
  // large for long is clamped by strtol, and check_count then refuses it as over the limit.
  value = std::strtol(text.substr(start, pos - start).c_str(), nullptr, 10);
  return true;
}

// Both bounds are inclusive. Callers use the value right after the call without testing it again,
// so they depend on data_usererror not returning.
void check_count(long value, long lowest, long limit, const char *what, long line) {
  if (value < lowest || value > limit)
    data_usererror("The data file declares %li %s in line %li; that is not possible for this "
                   "file (allowed: %li to %li)\n",
                   value, what, line, lowest, limit);
}

// Leading blanks dropped, runs of blanks or tabs to one '_', trailing '_' removed.
std::string clean_popname(const std::string &raw) {
  // Example: "  New   York  " becomes "New_York"; a name of blanks only becomes the empty string.
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  std::string out;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == ' ' || c == '\t') {
      while (i < raw.size() && raw[i] == c) ++i;
      out.push_back('_');
      continue;
    }
    out.push_back(c);
    ++i;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Expects pos behind the type letter, or at 0 when the line has none. It takes the two counts,
// then an optional delimiter whose rules depend on the type, and treats what remains as the title.
// opt->datatype must be settled before the call.
void read_header_numbers(const std::string &line, size_t pos, data *d, options *opt,
                         long lineno, long limit) {
  char type = opt->datatype;
  long numpop = 0, loci = 0;
  if (!parse_long(line, pos, numpop) || !parse_long(line, pos, loci))
    data_usererror("The header line (line %li) of the data file needs the number of "
                   "populations and the number of loci\n",
                   lineno);
  check_count(numpop, 1, limit, "populations", lineno);
  check_count(loci, 1, limit, "loci", lineno);
  d->numpop = numpop;
  // This is the number of subloci when the sites line uses parentheses; d->loci is set only once
  // that line is parsed.
  d->header_loci = loci;
  std::string rest = line.substr(pos);
  // For microsatellites the first non-blank character after the counts is taken as the delimiter
  // whatever it is, so a title can stand only behind a delimiter. In "2 10 . Title" the delimiter
  // is '.' and the title is " Title".
  if (type == 'b' || type == 'm') {
    size_t p = 0;
    while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t')) ++p;
    if (p < rest.size()) {
      d->delimiter = rest[p];
      rest = rest.substr(p + 1);
    } else {
      rest.clear();
    }
  } else if (type == 'a') {
    // find_delimiter: a leading non-alphanumeric character is the delimiter.
    size_t p = 0;
    while (p < rest.size() && rest[p] == ' ') ++p;
    rest = rest.substr(p);
    // A letter or digit here already belongs to the title, and the delimiter then keeps its
    // earlier value. "2 10 / Title" sets '/', "2 10 Title" sets none.
    if (!rest.empty() && !std::isalnum((unsigned char)rest[0])) {
      d->delimiter = rest[0];
      size_t q = 1;
      while (q < rest.size() && rest[q] == ' ') ++q;
      rest = rest.substr(q);
    }
  }
  // Without text after the counts the title from the options stays in place.
  if (!rest.empty()) {
    if ((long)rest.size() > title_width) rest.resize(title_width);
    opt->title = rest;
  }
}

// Sequence-like types, allele types and microsatellite types read and model
// their data in ways that cannot stand in for one another.
int datatype_family(char t) {
  // The numbers serve only as labels to compare for equality; their order has no meaning.
  switch (t) {
    case 'a': return 1;
    case 'b': case 'm': return 2;
    default: return 0;
  }
}

// The header's letter decides the data type. The options' own type is the
// default 's' unless the user chose one; a chosen type that cannot read the
// file is a mistake, a related one (another model of the same kind of data)
// is replaced with a warning that says so.
void check_header_datatype(char header, char asked, long lineno) {
  asked = (char)std::tolower((unsigned char)asked);
  // Agreement, the default 's' and letters outside the readable types pass silently. Otherwise
  // header 'm' with option 'b' gives the warning below, while header 'n' with option 'a' stops the
  // run.
  if (asked == header || asked == 's' || !std::strchr("abfhmnu", asked)) return;
  std::string file_type, option_type;
  set_datatype_string(header, file_type);
  set_datatype_string(asked, option_type);
  if (datatype_family(header) != datatype_family(asked))
    data_usererror("The data file holds %s (its header line, line %li, begins with '%c'), but "
                   "the options ask for %s: set the datatype to match the data file\n",
                   file_type.c_str(), lineno, header, option_type.c_str());
  data_record_warning("The data file holds " + file_type + " (its header line begins with '" +
                      std::string(1, header) + "'): the data are read and analysed as " +
                      file_type + ", not as " + option_type + " as the options ask");
}

}  // namespace

bool is_accepted_base(int c) {
  // strchr also finds the terminating zero, so '\0' needs its own test. The set holds upper-case
  // letters only; a lower-case base is refused unless it is converted beforehand.
  return c != '\0' && c != EOF && std::strchr("ABCDGHKMNRSTUVWXY?O-", c) != nullptr;
}

void set_datatype_string(char letter, std::string &text) {
  switch (letter) {
    // This letter does not come from a header line: parse_mixed_form sets it when the sites line
    // describes loci with parentheses.
    case '@': text = "Haplotype data"; break;
    case 'a': text = "Allelic data"; break;
    case 'b': text = "Microsatellite data [Brownian]"; break;
    case 'm': text = "Microsatellite data [Stepwise]"; break;
    case 'f': case 's': text = "Sequence data"; break;
    case 'h': text = "SNP data (Hapmap data)"; break;
    case 'n': case 'u': text = "SNP data"; break;
    default: text = "Unknown data [ERROR]";
  }
}

void set_datatype_string(char letter, char *buffer) {
  std::string text;
  set_datatype_string(letter, text);
  // The buffer must have room for 31 bytes. The two microsatellite texts are the longest with 30
  // characters, so they just fit together with the closing zero.
  std::snprintf(buffer, 31, "%s", text.c_str());
}

// ---------------------------------------------------------------- header

void read_header(FILE *infile, data *d, options *opt) {
  long limit = declared_limit(infile);
  std::string line;
  long lineno = 0;
  if (!read_noncomment_line(infile, line, lineno))
    data_usererror("The data file is empty: it has no header line\n");
  if ((long)line.size() > 1023) line.resize(1023);
  char first = line.empty() ? '\0' : (char)std::tolower((unsigned char)line[0]);
  switch (first) {
    case 'a': case 'b': case 'm': case 'f': case 'h': case 'n': case 's': case 'u':
      // The comparison has to come before the assignment below, which overwrites the type chosen
      // in the options.
      check_header_datatype(first, opt->datatype, lineno);
      opt->datatype = first;
      read_header_numbers(line, 1, d, opt, lineno, limit);
      break;
    case 'g':
      // With 'g' on both sides the header is left unparsed and no counts are set. With another
      // option type the 'g' is dropped and the rest is read like a header without a letter.
      if (opt->datatype == 'g') return;
      line = line.substr(1);
      [[fallthrough]];
    default:
      if (!line.empty() && line[0] == '<')
        data_usererror("This data file may contain an XML or HTML tag,\nand cannot be read "
                       "properly, check the data formatting section in the manual!");
      // The header names no type here, so the one in the options must be readable, and the counts
      // start at position 0.
      switch (opt->datatype) {
        case 'a': case 'b': case 'm': case 'f': case 'h': case 'n': case 's': case 'u':
          read_header_numbers(line, 0, d, opt, lineno, limit);
          break;
        default:
          data_usererror("Datatype is wrong, please use a valid data type!");
      }
  }
  opt->datatype = (char)std::tolower((unsigned char)opt->datatype);
}

// ------------------------------------------------------------- structures

void init_data_structure1(data *d, options *opt) {
  // The tables may be built only once per data object; a filled yy means an earlier data set is
  // still in place.
  if (!d->yy.empty())
    data_sig_error("Problem with initialization of data matrix yy\n", "src/data/datafile.cpp",
                   __LINE__);
  // The number of true loci is not known before the sites line is read. It cannot exceed the
  // declared number of subloci, so tables indexed by locus are given that size too.
  long n = d->header_loci;
  d->yy.assign(d->numpop, {});
  d->indnames.assign(d->numpop, {});
  d->numind.assign(d->numpop, std::vector<long>(n, 0));
  d->numcopies.assign(d->numpop, std::vector<long>(n, 0));
  d->popnames.assign(d->numpop, std::string());
  d->seq = std::make_unique<seqinfo>();
  d->seq->sublocus_sites.assign(n, 0);
  d->sublocus_type.assign(n, '\0');
  d->subloci.assign(n, 0);
  d->locus_sites.assign(n + 1, 0);
  d->repeat_length.assign(n, 0);
  d->regions.assign(n, region_range());
  d->line_groups = 1;
  // The haplotyping flag must already have been copied from the options, which get_new_data does
  // just before this call.
  if (d->haplotyping) init_individuals(d, n);
  (void)opt;
}

// Allocates the storage of one population. It needs the individual counts from read_popheader and
// the site counts from the sites line, so it runs between the population's header and its data.
void init_data_structure2(data *d, options *opt, world *w, long pop) {
  long m = 0;
  for (long l = 0; l < d->header_loci; ++l) m = std::max(m, d->numind[pop][l]);
  // A population with no individuals still gets two entries.
  if (m == 0) m = 2;
  // Hapmap blocks give their gene-copy counts themselves; storage grows there.
  if (opt->datatype == 'h') m = 0;
  // Files with the parenthesized form never get a second copy here, even for allelic subloci.
  bool two = d->one_type && has_two_copies(opt->datatype);
  d->indnames[pop].assign(m, std::vector<std::string>(d->loci > 0 ? d->loci : 1));
  d->yy[pop].assign(m, std::vector<genecopies>(d->header_loci));
  // Site arrays only for the entries present at the sublocus's locus (the
  // first two when a locus has none).
  std::vector<long> present(d->header_loci, 0);
  for (long L = 0; L < d->loci; ++L)
    for (long s = w->firstsublocus[L]; s < w->firstsublocus[L + 1] && s < d->header_loci; ++s)
      present[s] = std::max(d->numind[pop][L], 2L);
  for (long i = 0; i < m; ++i)
    for (long s = 0; s < d->header_loci; ++s) {
      // Loci may have different numbers of individuals. With 5 at one locus and 3 at another, m is
      // 5, and entries 3 and 4 keep empty arrays at the second locus; the allele search recognises
      // absent data by that emptiness.
      if (i >= present[s]) continue;
      long sites = w->mutationmodels[s].numsites + 1;
      d->yy[pop][i][s][0].assign(sites, std::string());
      if (two) d->yy[pop][i][s][1].assign(sites, std::string());
    }
}

// Prepares the results derived from the data. It resets the allele lists and skip flags, so it
// must run before create_alleles or create_mixed_data fills them.
void init_data_structure3(data *d, options *opt) {
  if (d->one_type)
    for (long l = 0; l < d->loci; ++l) d->subloci[l] = 1;
  d->allele_names.assign(d->header_loci, {});
  d->maxalleles.assign(d->header_loci, 0);
  d->skiploci.assign(d->header_loci + 1, 0);
  d->locus_weights.assign(d->loci + 1, 1.0);
  (void)opt;
}

// ---------------------------------------------------------- sites line

namespace {

void read_repeat_lengths(const std::string &line, data *d) {
  size_t pos = 3;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  // A missing or empty field repeats the previous length: "#@M 2 3" with four loci gives 2, 3, 3,
  // 3, and "#@M 2,,3" with three gives 2, 2, 3.
  long last = 0;
  for (long l = 0; l < d->header_loci; ++l) {
    std::string field;
    while (pos < line.size() && !std::strchr(" ;,\t", line[pos])) field.push_back(line[pos++]);
    if (pos < line.size()) ++pos;  // the separator
    if (!field.empty()) last = std::atol(field.c_str());
    // A length of 0 switches off the repeat-length step for the locus, since the allele routines
    // call it only for positive lengths. Negative input is treated the same way.
    if (last < 0) last = 0;
    if (last > max_repeat_length)
      data_usererror("The repeat length %li of locus %li in the \"#@M\" line is longer than %li\n",
                     last, l + 1, max_repeat_length);
    d->repeat_length[l] = last;
  }
}

// Stores one word from inside the parentheses. count runs on over all loci, so it is the global
// sublocus index, while locus is the index of the enclosing parentheses.
long read_sublocus(const std::string &word, long &count, long locus, data *d, world *w,
                   long lineno, long limit) {
  // The model and site tables are filled up to header_loci, so the test must come before count is
  // used as an index.
  if (count >= d->header_loci)
    data_usererror("The sites line (line %li) describes more subloci than the %li the header "
                   "line declares\n",
                   lineno, d->header_loci);
  // The first of these letters found in the word decides the type.
  const char *letter = std::strpbrk(word.c_str(), "abmsnuh");
  if (letter == nullptr)
    data_usererror("The sublocus %s in the sites line (line %li) has no data type letter\n",
                   word.c_str(), lineno);
  long start = 0, sites = 0;
  char type = 0;
  read_sites_word(word.c_str(), *letter, &start, &sites, &type);
  if (sites < 1)
    data_usererror("The sublocus %s in the sites line (line %li) has no sites\n", word.c_str(),
                   lineno);
  check_count(sites, 1, limit, "sites", lineno);
  check_count(start, 0, limit, "as start site", lineno);
  d->subloci[locus] += 1;
  mutationmodel &m = w->mutationmodels[count];
  init_mutationmodel_readsites(&m, *letter, word.c_str());
  d->seq->sublocus_sites[count] = m.numsites;
  // The sites of a locus are the sum over its subloci: two subloci with 100 and 50 sites make 150.
  d->locus_sites[locus] += m.numsites;
  ++count;
  // Rewritten after every word, so that it ends as the exclusive end of this locus and the start
  // of the next one.
  w->firstsublocus[locus + 1] = count;
  return count;
}

// Each pair of parentheses is a locus, each word in it a sublocus, and commas separate line
// groups. "(0s10 10s20) (0m1), (0n5)" gives 3 loci, 4 subloci and 2 groups; firstsublocus becomes
// 0, 2, 3, 4 and the regions are 0 to 2 and 2 to 3, ends excluded. The header line must then
// declare 4.
void parse_mixed_form(const std::string &line, data *d, world *w, options *opt, long lineno,
                      long limit) {
  d->mixed_form = 1;
  d->one_type = 0;
  opt->datatype = '@';
  long loci = (long)std::count(line.begin(), line.end(), '(');
  if (loci > d->header_loci)
    data_usererror("The sites line (line %li) lists %li loci but the header line declares only "
                   "%li subloci\n",
                   lineno, loci, d->header_loci);
  d->loci = loci;
  d->line_groups = (long)std::count(line.begin(), line.end(), ',') + 1;
  // regions holds header_loci entries, so the number of groups has to be bounded before the loop
  // writes them.
  if (d->line_groups > d->header_loci)
    data_usererror("The sites line (line %li) has more line groups than loci\n", lineno);
  long locus = 0, count = 0, group = 0;
  w->firstsublocus[0] = 0;
  size_t pos = 0;
  d->regions[0].first = 0;
  // The comparison includes the end of the line so that a trailing comma opens one more group,
  // which is then reported as holding no locus.
  while (pos <= line.size()) {
    size_t comma = line.find(',', pos);
    std::string text = line.substr(pos, comma == std::string::npos ? std::string::npos
                                                                   : comma - pos);
    size_t p = 0;
    while ((p = text.find('(', p)) != std::string::npos) {
      // The search stays within the current group, so a locus cannot reach across a comma.
      size_t close = text.find(')', p);
      if (close == std::string::npos)
        data_usererror("A locus in the sites line (line %li) has no closing ')'\n", lineno);
      std::string inner = text.substr(p + 1, close - p - 1);
      size_t q = 0;
      bool any = false;
      while (q < inner.size()) {
        while (q < inner.size() && inner[q] == ' ') ++q;
        if (q >= inner.size()) break;
        size_t e = inner.find(' ', q);
        std::string word = inner.substr(q, e == std::string::npos ? std::string::npos : e - q);
        read_sublocus(word, count, locus, d, w, lineno, limit);
        any = true;
        q = e == std::string::npos ? inner.size() : e;
      }
      if (!any)
        data_usererror("Locus %li in the sites line (line %li) has no sublocus\n", locus + 1,
                       lineno);
      ++locus;
      p = close + 1;
    }
    // The end is exclusive, and the next group starts at the same index, so the groups cover all
    // loci without gaps.
    d->regions[group].end = locus;
    if (d->regions[group].end == d->regions[group].first)
      data_usererror("Line group %li of the sites line (line %li) holds no locus\n", group + 1,
                     lineno);
    if (group + 1 < d->line_groups) d->regions[group + 1].first = locus;
    ++group;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // Surplus subloci were already stopped in read_sublocus; this catches a line that describes too
  // few.
  if (count != d->header_loci)
    data_usererror("The sites line (line %li) describes %li subloci but the header line "
                   "declares %li\n",
                   lineno, count, d->header_loci);
}

// Sets up files in which all loci share one type and sublocus and locus have the same index. The
// allele and hapmap types need no sites line, the sequence types need one number per locus.
void setup_single_type(FILE *infile, const std::string &line, bool repeat_line, data *d,
                       world *w, options *opt, long lineno) {
  d->one_type = 1;
  d->mixed_form = 0;
  char type = opt->datatype;
  for (long s = 0; s < d->header_loci; ++s) d->sublocus_type[s] = type;
  d->loci = d->header_loci;
  if (type == 'a' || type == 'b' || type == 'm' || type == 'h') {
    // These types have no sites line, so the line just read belongs to what follows and is put
    // back. A repeat-length line was really consumed and must not be seen again.
    if (!repeat_line) data_unread(infile, line + "\n");
    for (long i = 0; i < d->header_loci; ++i) {
      init_mutationmodel_readsites(&w->mutationmodels[i], type, "1");
      d->subloci[i] = 1;
      d->seq->sublocus_sites[i] = 1;
      d->locus_sites[i] = 1;
      w->firstsublocus[i] = i;
    }
    w->firstsublocus[d->header_loci] = d->header_loci;
    // All loci of an allele line stand on one data line.
    d->line_groups = 1;
    d->regions[0] = {0, d->header_loci};
    return;
  }
  // Sequence types: exactly one site count per locus.
  std::vector<std::string> words;
  size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p >= line.size()) break;
    size_t e = p;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
    words.push_back(line.substr(p, e - p));
    p = e;
  }
  // Too many numbers are refused as well as too few, since the locus loop below takes exactly one
  // word for each locus.
  if ((long)words.size() != d->header_loci)
    data_usererror("The sites line (line %li) gives %li site counts but the header line "
                   "declares %li loci\n",
                   lineno, (long)words.size(), d->header_loci);
  long limit = declared_limit(infile);
  for (long i = 0; i < d->header_loci; ++i) {
    const std::string &word = words[i];
    if (word.empty() || !std::isdigit((unsigned char)word[0]))
      data_usererror("The sites line (line %li) holds %s where the number of sites of locus "
                     "%li should stand\n",
                     lineno, word.c_str(), i + 1);
    long start = 0, sites = 0;
    char letter = 0;
    read_sites_word(word.c_str(), type, &start, &sites, &letter);
    check_count(sites, 1, limit, "sites", lineno);
    check_count(start, 0, limit, "as start site", lineno);
    mutationmodel &m = w->mutationmodels[i];
    init_mutationmodel_readsites(&m, type, word.c_str());
    // All loci of this form share the type of the file, whichever type the model setup derived
    // from the word.
    if (m.datatype != type) m.datatype = type;
    d->subloci[i] = 1;
    w->firstsublocus[i] = i;
    d->seq->sublocus_sites[i] = m.numsites;
    d->locus_sites[i] = m.numsites;
    // Each locus forms its own line group, which lets a population line give a separate number of
    // individuals for each locus.
    d->regions[i] = {i, i + 1};
  }
  w->firstsublocus[d->header_loci] = d->header_loci;
  d->line_groups = d->header_loci;
}

}  // namespace

// Replaces each "[count](type sites)" by count loci in parentheses and copies all other text
// unchanged. Without a letter in the brackets the sites are cut into equal pieces, 'o' takes
// evenly spaced pieces of a given length, and 'r' takes pieces at random start sites.
std::string expand_brackets(const std::string &line, long lineno, long max_loci) {
  std::string out;
  size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] != '[') {
      out.push_back(line[pos++]);
      continue;
    }
    size_t close = line.find(']', pos);
    if (close == std::string::npos)
      data_usererror("A bracket group in the sites line (line %li) has no closing ']'\n",
                     lineno);
    std::string inside = line.substr(pos + 1, close - pos - 1);
    long count = std::atol(inside.c_str());
    if (count < 1 || count > max_loci)
      data_usererror("A bracket group in the sites line (line %li) asks for %li loci; it needs "
                     "1 to %li\n",
                     lineno, count, max_loci);
    char kind = 'c';
    long length = 0;
    size_t k;
    // atol stops at the letter, so "3o20" has already given the count 3, and the number behind the
    // letter gives the length 20. Without a number the length is 0.
    if ((k = inside.find('r')) != std::string::npos) {
      kind = 'r';
      length = std::atol(inside.c_str() + k + 1);
    } else if ((k = inside.find('o')) != std::string::npos) {
      kind = 'o';
      length = std::atol(inside.c_str() + k + 1);
    }
    // Text between the closing bracket and the opening parenthesis is dropped, because copying
    // resumes behind the closing parenthesis.
    size_t open = line.find('(', close);
    if (open == std::string::npos)
      data_usererror("A bracket group in the sites line (line %li) is not followed by "
                     "\"(type sites)\"\n",
                     lineno);
    size_t shut = line.find(')', open);
    if (shut == std::string::npos)
      data_usererror("A bracket group in the sites line (line %li) has no closing ')'\n",
                     lineno);
    char type = open + 1 < line.size() ? line[open + 1] : '\0';
    // The type letter must follow the parenthesis directly. The zero is tested separately because
    // strchr would find it at the end of the list.
    if (type == '\0' || !std::strchr("abmsn", type))
      data_sig_error("Problem with assigning in handle_bracket()", "src/data/datafile.cpp",
                     __LINE__);
    long total = std::atol(line.c_str() + open + 2);
    if (total < 0) total = 0;
    if (length < 0) length = 0;
    const long most_sites = 1000000000L;
    if (total > most_sites || length > most_sites)
      data_usererror("A bracket group in the sites line (line %li) asks for more than %li sites\n",
                     lineno, most_sites);
    // Integer division leaves r sites over. "[3](s100)" gives d = 33 and r = 1, so the pieces
    // start at 0, 33 and 66 with 33 sites each, and the last site is not used.
    long d = total / count, r = total % count;
    char item[96];
    if (kind == 'c') {
      for (long i = 0; i < count; ++i) {
        long start = count == 1 ? 0 : i * d;
        long len = count == 1 ? total : d;
        std::snprintf(item, sizeof item, "(%li%c%li) ", start, type, len);
        out += item;
      }
    } else if (kind == 'o') {
      for (long i = 0; i < count; ++i) {
        std::snprintf(item, sizeof item, "(%li%c%li) ", r / 2 + i * d, type, length);
        out += item;
      }
    } else {
      long *drawn = nullptr;
      // The callee allocates the array and this function owns it; the starts are copied into a
      // vector so that it can be freed at once.
      assign_random_startsites(&drawn, total, length, count);
      std::vector<long> starts(drawn, drawn + count);
      std::free(drawn);
      for (long i = 0; i < count; ++i) {
        long len = length;
        // Without a length each piece runs to the next start and the last one to the end, which
        // needs ascending starts. Starts 5 and 40 of 100 sites give the lengths 35 and 60.
        if (len == 0) len = (i + 1 < count ? starts[i + 1] : total) - starts[i];
        std::snprintf(item, sizeof item, "(%li%c%li) ", starts[i], type, len);
        out += item;
      }
    }
    pos = shut + 1;
  }
  return out;
}

// Finds the line after the header that describes the loci, and picks the form of the file from it.
// Comment lines before it are skipped, except the one with repeat lengths, which ends the search.
void read_sites_new(FILE *infile, data *d, world *w, options *opt) {
  // Holds until a "#@M" line is met, which clears the flag again.
  if (opt->datatype == 'b' || opt->datatype == 'm') d->repeat_data = 1;
  std::string line;
  bool repeat_line = false;
  long lineno = 0;
  while (true) {
    lineno = data_line_number(infile);
    // At the end of the file the line is left empty; for sequence types the count of site numbers
    // then fails with a message.
    if (!data_read_line(infile, line)) {
      line.clear();
      break;
    }
    // This test must come before the one for '#', or the repeat lengths would be skipped as a
    // comment.
    if (line.rfind("#@M", 0) == 0) {
      d->repeat_data = 0;
      read_repeat_lengths(line, d);
      repeat_line = true;
      line.clear();
      break;
    }
    if (line.empty() || line[0] != '#') break;
  }
  // Brackets are expanded first because the result consists of parentheses, which then select the
  // mixed form below.
  if (line.find('[') != std::string::npos) {
    line = expand_brackets(line, lineno, d->header_loci);
    std::printf("%s\n", line.c_str());
  }
  if (line.find('(') != std::string::npos) {
    parse_mixed_form(line, d, w, opt, lineno, declared_limit(infile));
  } else {
    setup_single_type(infile, line, repeat_line, d, w, opt, lineno);
  }
}

// ----------------------------------------------------- comments, populations

void read_comments(FILE *infile, data *d, options *opt, world *w) {
  std::string line;
  while (data_read_line(infile, line)) {
    if (line.empty() || line[0] != '#') {
      // The first line that is not a comment is the line of the first population; it is put back
      // for read_popheader.
      data_unread(infile, line + "\n");
      return;
    }
    // Two kinds of comment carry data: "#$" lines go to the mutation models and "#%" lines to the
    // list of individuals. Other comments are dropped.
    if (line.size() > 1 && line[1] == '$')
      read_mutationmodel_comments(line.substr(2), d, w);
    else if (line.size() > 1 && line[1] == '%')
      insert_individual_inlist(line.size() > 3 ? line.substr(3) : std::string(), d, opt);
  }
}

// Reads the counts and the name of one population and fills numind by locus and numcopies by
// sublocus. genomes is the number of gene copies each individual contributes.
void read_popheader(FILE *infile, data *d, long pop, long genomes) {
  std::string line;
  long lineno = 0;
  // Blank lines (and the end of the last data line of a hapmap block) stand
  // before a population line without meaning.
  do {
    if (!read_noncomment_line(infile, line, lineno))
      data_usererror("The data file ends before the line of population %li\n", pop + 1);
  } while (line.find_first_not_of(" \t") == std::string::npos);
  long limit = declared_limit(infile);
  std::string name;
  // Gives all loci of line group g the same number of individuals.
  auto set_group = [&](long g, long count) {
    for (long l = d->regions[g].first; l < d->regions[g].end; ++l) {
      d->numind[pop][l] = count;
      (void)genomes;
    }
  };
  size_t pos = 0;
  long count = 0;
  if (!parse_long(line, pos, count))
    data_usererror("The line of population %li (line %li) does not begin with the number of "
                   "individuals\n",
                   pop + 1, lineno);
  // Hapmap blocks carry their counts themselves; every other individual
  // needs at least a line of the file.
  const bool hapmap = d->one_type && !d->sublocus_type.empty() && d->sublocus_type[0] == 'h';
  const long most = hapmap ? 100000L : limit;
  check_count(count, 0, most, "individuals", lineno);
  if (d->line_groups <= 1) {
    for (long l = 0; l < d->header_loci; ++l) d->numind[pop][l] = count;
    name = line.substr(pos);
  } else {
    set_group(0, count);
    long g = 1;
    while (g < d->line_groups) {
      // A separate position looks ahead, so pos stays before the text when it turns out to be the
      // name. A name that starts with a digit is taken as a count while groups are still open.
      size_t p = pos;
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
      if (p >= line.size() || !std::isdigit((unsigned char)line[p])) break;
      if (!parse_long(line, pos, count)) break;
      check_count(count, 0, most, "individuals", lineno);
      set_group(g, count);
      ++g;
    }
    // Groups without a count of their own take the last one given: with three groups, "10 12
    // North" yields 10, 12, 12 and the name North.
    for (; g < d->line_groups; ++g) set_group(g, count);
    name = line.substr(pos);
  }
  if (!hapmap) {
    // Every site of every individual stands in the file as one character at
    // least: a population cannot declare more than the file holds.
    double needed = 0.0;
    // The sum is kept in double because the product of two large counts could overflow a long. 500
    // individuals with 1000 sites need 500000 characters, so a file of 200000 bytes is refused.
    for (long L = 0; L < d->loci; ++L)
      needed += (double)d->numind[pop][L] * (double)std::max(1L, d->locus_sites[L]);
    if (needed > (double)limit)
      data_usererror("The line of population %li (line %li) declares more data than the data "
                     "file holds\n",
                     pop + 1, lineno);
  }
  if ((long)name.size() > popname_width) name.resize(popname_width);
  d->popnames[pop] = clean_popname(name);
  for (long L = 0; L < d->loci; ++L) {
    long first = L, end = L + 1;
    // With one type a sublocus has the index of its locus. In the mixed form the first sublocus is
    // found by adding up the subloci of the earlier loci.
    if (d->mixed_form) {
      // Subloci of locus L in the global numbering.
      first = 0;
      for (long k = 0; k < L; ++k) first += d->subloci[k];
      end = first + d->subloci[L];
    }
    for (long s = first; s < end && s < d->header_loci; ++s)
      d->numcopies[pop][s] = genomes * d->numind[pop][L];
  }
}

// ---------------------------------------------------- allele lists

namespace {

// Keeps the names distinct and in order of first appearance. Empty names and "?" stand for missing
// data and do not become alleles.
void add_allele(std::vector<std::string> &list, const std::string &name) {
  if (name.empty() || name == "?") return;
  for (const auto &n : list)
    if (n == name) return;
  list.push_back(name);
}

}  // namespace

// Collects the alleles of each locus from all populations, marks loci without data as skipped and,
// if asked for, sets relative mutation rates from the allele counts. The return value is the mean
// before scaling, which get_new_data passes on.
double create_alleles(data *d, options *opt, world *w) {
  double mean = 0.0;
  long k = 0;
  bool two = has_two_copies(opt->datatype);
  for (long L = 0; L < d->loci; ++L) {
    long s = L;  // single-type form: one sublocus per locus
    if (d->repeat_length[L] > 0) find_allele_repeatlength(d, L);
    auto &list = d->allele_names[s];
    for (long p = 0; p < d->numpop; ++p)
      for (long i = 0; i < d->numind[p][L] && i < (long)d->yy[p].size(); ++i) {
        const auto &copies = d->yy[p][i][s];
        // Only the first site of an entry is looked at.
        if (!copies[0].empty()) add_allele(list, copies[0][0]);
        if (two && !copies[1].empty()) add_allele(list, copies[1][0]);
      }
    if (!list.empty()) {
      // One state more than the alleles seen: four distinct names give 5.
      long value = (long)list.size() + 1;
      d->maxalleles[s] = value;
      w->mutationmodels[s].numallelestates = value;
      if (opt->mutation_data) {
        if ((long)opt->mutation_rates.size() < d->loci) opt->mutation_rates.resize(d->loci, 1.0);
        opt->mutation_rates[L] = (double)value;
        ++k;
        // Running mean over the loci with data. Values 5 and 3 give first 5, then 5 + (3 - 5) / 2
        // = 4.
        mean += ((double)value - mean) / k;
      }
    } else {
      d->skiploci[L] = 1;
    }
  }
  if (opt->mutation_data) {
    if ((long)opt->mutation_rates.size() < d->loci) opt->mutation_rates.resize(d->loci, 1.0);
    opt->mutation_rates_count = d->loci;
    // Dividing by the mean makes the rates of the loci in use average 1; 5 and 3 with mean 4
    // become 1.25 and 0.75. A mean of 0 says that no locus had data, and nothing is divided.
    if (mean > 0.0)
      for (long L = 0; L < d->loci; ++L)
        if (d->skiploci[L] == 0) opt->mutation_rates[L] /= mean;
  }
  return mean;
}

// Counterpart of create_alleles for the mixed form: allele lists are kept for each sublocus, but a
// locus is skipped or kept as a whole.
double create_mixed_data(data *d, options *opt, world *w) {
  double mean = 0.0;
  long k = 0;
  if (opt->mutation_data && (long)opt->mutation_rates.size() < d->header_loci)
    opt->mutation_rates.resize(d->header_loci, 1.0);
  for (long L = 0; L < d->loci; ++L) {
    long first = w->firstsublocus[L], end = w->firstsublocus[L + 1];
    bool all_empty_alleles = true;
    for (long s = first; s < end; ++s) {
      const mutationmodel &m = w->mutationmodels[s];
      if (d->repeat_length[L] > 0 && m.datatype == 'm') find_allele_repeatlength(d, L, s);
      auto &list = d->allele_names[s];
      for (long p = 0; p < d->numpop; ++p)
        for (long i = 0; i < d->numind[p][L] && i < (long)d->yy[p].size(); ++i) {
          const auto &copy = d->yy[p][i][s][0];
          if (!copy.empty()) add_allele(list, copy[0]);
        }
      long value = (long)list.size() + 1;
      d->maxalleles[s] = value;
      bool allelic = m.datatype == 'a' || m.datatype == 'b' || m.datatype == 'm';
      if (allelic) w->mutationmodels[s].numallelestates = value;
      // A sublocus of a sequence or SNP type keeps the locus in use even when its list is empty;
      // an allelic one does so only when it has at least one allele.
      if (!(allelic && list.empty())) all_empty_alleles = false;
      if (!list.empty() && opt->mutation_data) {
        opt->mutation_rates[s] = (double)value;
        ++k;
        mean += ((double)value - mean) / k;
      }
    }
    // A locus is dropped only when none of its subloci carries data.
    if (all_empty_alleles) d->skiploci[L] = 1;
  }
  if (opt->mutation_data) {
    opt->mutation_rates_count = d->loci;
    if (mean > 0.0)
      for (long L = 0; L < d->loci; ++L)
        if (d->skiploci[L] == 0) opt->mutation_rates[L] /= mean;
  }
  return mean;
}

// ------------------------------------------------------------- reader

// After the last population only blank lines and comments may follow: any
// other text means a count in the file is smaller than the lines it holds,
// and the data read so far would be silently wrong.
static void check_nothing_left(FILE *infile) {
  std::string line;
  while (true) {
    const long lineno = data_line_number(infile);
    if (!data_read_line(infile, line)) return;
    const size_t first = line.find_first_not_of(" \t");
    // Here a comment may be indented, unlike in the header part, where '#' must be the first
    // character.
    if (first == std::string::npos || line[first] == '#') continue;
    data_usererror("Line %li of the data file holds data after the last population: %s\n"
                   "A count of individuals, sites or populations is smaller than the lines "
                   "of the file\n",
                   lineno, line.substr(0, 60).c_str());
  }
}

// Every site of unlinked SNP data is a SNP: its likelihood is conditioned on
// the site being variable, so a site where every gene copy shows one base (or
// nothing) has no likelihood on any genealogy and the run would only sample
// the prior.
static void check_unlinked_snps_vary(const data *d) {
  if (!d->seq) return;
  const std::vector<long> &sites = d->seq->sublocus_sites;
  for (long s = 0; s < static_cast<long>(sites.size()); ++s) {
    for (long site = 0; site < sites[static_cast<size_t>(s)]; ++site) {
      std::string seen;
      for (const auto &pop : d->yy)
        for (const auto &entry : pop) {
          if (s >= static_cast<long>(entry.size())) continue;
          const sitearray &copy = entry[static_cast<size_t>(s)][0];
          // Absent or empty sites say nothing about variation and are passed over.
          if (site >= static_cast<long>(copy.size()) || copy[static_cast<size_t>(site)].empty()) continue;
          const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(copy[static_cast<size_t>(site)][0])));
          // Unknown bases and gaps are not counted as a second state: A, a and N show just A, so
          // the site is refused.
          if (c == '?' || c == 'N' || c == '-' || c == 'O' || c == 'X') continue;
          if (seen.find(c) == std::string::npos) seen.push_back(c);
        }
      // A single ambiguity letter such as R stands for more than one base and is accepted as
      // variable; only a lone plain base counts as constant.
      const bool plain_base = seen.size() == 1 && std::string("ACGTU").find(seen[0]) != std::string::npos;
      if (seen.empty() || plain_base)
        data_usererror("Unlinked SNP data: site %li of locus %li does not vary (%s); every site of "
                       "this data type must be a SNP. Remove the site or read the data as SNP "
                       "data ('n')\n",
                       site + 1, s + 1, seen.empty() ? "no gene copy has a base" : ("every gene copy has " + seen).c_str());
    }
  }
}

// The order of the calls matters: each step uses counts or tables set by the ones before it. The
// stream is read forward only, with single lines put back where a step meets one that belongs to
// the next.
void get_new_data(FILE *infile, data *d, options *opt, world *w) {
  if (infile == nullptr) data_usererror("The data file could not be read\n");
  check_data_format(infile);
  warning_world_scope warnings(w);
  read_header(infile, d, opt);
  d->haplotyping = opt->haplotyping;
  d->haplotyping_report = opt->haplotyping_report;
  init_data_structure1(d, opt);
  init_mutationmodel_first(w, d);
  read_sites_new(infile, d, w, opt);
  // one_type is known only after the sites line. In the mixed form each individual counts as one
  // gene copy.
  long genomes = d->one_type ? number_genomes(opt->datatype) : 1;
  init_mutationmodel_second(w, d);
  if (opt->progress) std::printf("\n\n");
  if (opt->log_to_file && opt->logfile_handle != nullptr)
    std::fprintf(opt->logfile_handle, "\n\n");
  read_comments(infile, d, opt, w);
  for (long p = 0; p < d->numpop; ++p) {
    read_popheader(infile, d, p, genomes);
    if (opt->progress) std::printf("Reading (%li) %s ...\n", p + 1, d->popnames[p].c_str());
    if (opt->log_to_file && opt->logfile_handle != nullptr)
      std::fprintf(opt->logfile_handle, "Reading (%li) %s ...\n", p + 1,
                   d->popnames[p].c_str());
    init_data_structure2(d, opt, w, p);
    read_popdata(infile, d, p, opt, w);
  }
  // Must follow the last population directly, while the stream stands at the end of its data.
  check_nothing_left(infile);
  if (opt->datatype == 'u') check_unlinked_snps_vary(d);
  read_geofile(d, opt, d->numpop);
  read_datefile(d, opt);
  if (opt->progress) std::printf("\n\n");
  init_data_structure3(d, opt);
  bool switched = false;
  // The rate code below runs only when mutation_data is set, so it is switched on for the time
  // being; switched remembers to undo this at the end.
  if ((opt->analyze_variable_only || opt->analyze_one_invariant) && !opt->mutation_data) {
    opt->mutation_data = 1;
    switched = true;
  }
  double mean = 1.0;
  switch (opt->datatype) {
    case '@':
      create_mixed_data(d, opt, w);
      break;
    case 'a': case 'h': case 'n': case 'u':
      mean = create_alleles(d, opt, w);
      break;
    case 'b':
      mean = create_alleles(d, opt, w);
      // The allele lists and skip flags from create_alleles stay, but the number of states is
      // replaced by a fixed one, here and for the stepwise type below.
      for (long s = 0; s < d->header_loci; ++s) d->maxalleles[s] = 3;
      break;
    case 'm':
      mean = create_alleles(d, opt, w);
      for (long s = 0; s < d->header_loci; ++s) d->maxalleles[s] = opt->micro_max;
      break;
    default:
      // The remaining sequence types have four states and do not go through the allele search, so
      // none of their loci is marked as skipped here.
      for (long s = 0; s < d->header_loci; ++s) d->maxalleles[s] = 4;
      mean = 1.0;
  }
  shuffle_data(d, opt);
  if (opt->mutation_data) {
    char t = opt->datatype;
    if (t == '@' || is_sequence_type(t))
      find_rates_fromdata(d, opt, w);
    else
      find_rates_fromdata_alleles(d, opt, w, mean);
  }
  // The rates were computed only as a by-product of the temporary switch, so all are set back to 1
  // and the option to its former value.
  if (switched) {
    if ((long)opt->mutation_rates.size() < d->loci) opt->mutation_rates.resize(d->loci, 1.0);
    for (long l = 0; l < d->loci; ++l) opt->mutation_rates[l] = 1.0;
    opt->mutation_data = 0;
  }
  data_forget(infile);
}

// Releases the site arrays of one locus in all populations. The entries themselves and the names
// stay, so indices remain valid and a second call finds only empty arrays. A locus out of range is
// ignored.
void free_datapart(data *d, world *w, long locus) {
  if (locus < 0 || locus >= d->loci) return;
  long first = locus, end = locus + 1;
  // Without a usable sublocus map the locus index is taken as the sublocus index, which fits files
  // of one type.
  if (w != nullptr && (long)w->firstsublocus.size() > locus + 1) {
    first = w->firstsublocus[locus];
    end = w->firstsublocus[locus + 1];
  }
  for (long p = 0; p < d->numpop; ++p)
    for (auto &entry : d->yy[p])
      for (long s = first; s < end && s < (long)entry.size(); ++s) {
        // Swapping with an empty temporary gives the memory back at once; clear would keep the
        // capacity.
        sitearray().swap(entry[s][0]);
        sitearray().swap(entry[s][1]);
      }
}
