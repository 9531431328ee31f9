/*
 * Turns the custom-migration text into one letter per parameter and applies those letters to the
 * parameter values. read_custom_migration collects the letters, from the option value or from
 * further lines inside braces, and classifies the model; fillup_custm then fits the matrix to the
 * population count, and synchronize_param ties, averages or zeroes param0 and rebuilds the lists
 * of constrained positions. The text is kept in two layouts that must agree: row by row as typed,
 * and ordered, with the n diagonal letters (Thetas) first and the migration rates after them,
 * which is the order of param0.
 */
#include "config/custom_migration.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "bayes/bayes.h"
#include "config/options.h"
#include "config/parmfile.h"
#include "foundation/errors.h"
#include "foundation/lines.h"
#include "foundation/paramvector.h"
#include "sampler/world.h"

namespace {

const char FORMAT_ERROR[] = "custom-migration option not correctly formatted";

// Rounds down, so a length that is not a square counts as the largest full matrix it holds: 10
// letters give n = 3, and write_ordered leaves out the tenth.
long isqrt(size_t len) { return static_cast<long>(std::floor(std::sqrt(static_cast<double>(len)))); }

// Rebuilds the ordered layout from the typed one, diagonal first and then the other cells row by
// row: for two populations "m0c*" becomes "m*0c".
void write_ordered(options *o) {
  const std::string &m = o->connection_matrix;
  const long n = isqrt(m.size());
  std::string ordered;
  ordered.reserve(static_cast<size_t>(n * n));
  for (long i = 0; i < n; ++i)
    ordered.push_back(m[static_cast<size_t>(i * n + i)]);
  for (long i = 0; i < n; ++i)
    for (long j = 0; j < n; ++j)
      if (i != j)
        ordered.push_back(m[static_cast<size_t>(i * n + j)]);
  o->connection_matrix_ordered = ordered;
}

void pass_chars(options *o, long *position, const char *text) {
  for (const char *c = text; *c != '\0'; ++c)
    if (*c != ',')
      add_custom_mig(o, position, *c);
}

}  // namespace

// Stores one letter at *position and advances it. Blanks and braces change neither, so a caller
// can pass raw text and carry one counter across several lines.
void add_custom_mig(options *o, long *position, char c) {
  switch (c) {
  case '\0':
  case '\t':
  case '\n':
  case ' ':
  case '{':
  case '}': return;
  default: break;
  }
  // Capital C, D, M, S and T keep their case because it can carry meaning: for migration rates 'm'
  // and 's' average the rates themselves, 'M' and 'S' the products of rate and Theta.
  char stored = c;
  if (c == '*' || c == 'X' || c == 'x')
    stored = '*';
  else if (std::isupper(static_cast<unsigned char>(c)) && std::strchr("CDMST", c) == nullptr)
    stored = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string &m = o->connection_matrix;
  if (m.size() <= static_cast<size_t>(*position))
    m.resize(static_cast<size_t>(*position) + 1);
  m[static_cast<size_t>(*position)] = stored;
  // Cuts off whatever an earlier matrix left beyond this letter, so the text ends at the current
  // position.
  m.resize(static_cast<size_t>(*position) + 1);
  if (o->connection_matrix_ordered.size() < m.size())
    o->connection_matrix_ordered.resize(m.size(), '*');
  ++*position;
}

// Takes three forms: no braces, one brace pair within the value, or one opening brace whose matrix
// continues on the next lines of the file.
void read_custom_migration(FILE *file, options *o, const char *value) {
  const long open = count_char(value, '{');
  const long close = count_char(value, '}');
  long position = 0;
  if (open == 0 && close == 0) {
    // This form bypasses add_custom_mig, so letters keep their case and 'x' stays 'x', which
    // synchronize_param treats like '*'.
    std::string m;
    for (const char *c = value; *c != '\0'; ++c)
      if (*c != '{' && *c != ' ' && *c != '\t')
        m.push_back(*c);
    o->connection_matrix = m;
  } else if (open == 1 && close == 1) {
    o->connection_matrix.clear();
    pass_chars(o, &position, value);
  } else if (open == 1 && close == 0) {
    o->connection_matrix.clear();
    pass_chars(o, &position, value);
    char line[1024];
    bool closed = false;
    while (!closed && file != nullptr) {
      const int ended = myfgets(line, sizeof line, file);
      // End of file can come together with a last line that has text, so the loop stops here only
      // when nothing was read; otherwise that text is used first.
      if (ended == LINE_EOF && line[0] == '\0')
        break;
      // A line starting with '#' is skipped whole, so a '}' inside it does not close the matrix.
      if (line[0] != '#') {
        pass_chars(o, &position, line);
        closed = std::strchr(line, '}') != nullptr;
      }
      if (ended == LINE_EOF)
        break;
    }
    // a brace that never closes would otherwise swallow the rest of the file
    if (!closed)
      usererror("%s: the '{' is never closed by a '}'\n", FORMAT_ERROR);
  } else {
    usererror("%s", FORMAT_ERROR);
  }
  write_ordered(o);
  specify_migration_type(o);

  if (file != nullptr && file == o->parmfile_handle) {
    // continue with the first following line that holds an '=' or "end"
    thePos = std::ftell(file);
    std::string current = value;
    char line[1024];
    while (current.find('=') == std::string::npos && current.find("end") == std::string::npos) {
      // Noted before each read, so the seek below returns to the start of the line that ended the
      // search and the option on it is read again.
      thePos = std::ftell(file);
      const int ended = myfgets(line, sizeof line, file);
      if (ended == LINE_EOF && line[0] == '\0')
        break;
      current = line;
    }
    std::fseek(file, thePos, SEEK_SET);
  }
}

// Sets migration_model from letter counts, and divergence when a 'd' or 't' of either case occurs.
// Uniform matrices are settled first; mixed ones also need the diagonal checked.
void specify_migration_type(options *o) {
  const std::string &m = o->connection_matrix;
  const long len = static_cast<long>(m.size());
  long mcount = 0, freecount = 0, zerocount = 0;
  o->divergence = 0;
  for (char c : m) {
    if (c == 'm')
      ++mcount;
    // strchr also finds the terminating zero, so a zero character must be excluded or it would
    // count as free.
    if (std::strchr("*xdDtT", c) != nullptr && c != '\0')
      ++freecount;
    if (c == '0')
      ++zerocount;
    if (c == 'd' || c == 'D' || c == 't' || c == 'T')
      o->divergence = 1;
  }
  if (mcount == len) {
    o->migration_model = 2;
    return;
  }
  if (freecount == len) {
    o->migration_model = 1;
    return;
  }
  if (zerocount == len)
    usererror("Custom migration matrix was completely set to zero?!\n");
  const long n = isqrt(m.size());
  bool diag_m = true, diag_free = true;
  for (long i = 0; i < n; ++i) {
    diag_m = diag_m && m[static_cast<size_t>(i * n + i)] == 'm';
    diag_free = diag_free && m[static_cast<size_t>(i * n + i)] == '*';
  }
  // Counts alone cannot tell where the letters stand. With two populations "m**m", "*mm*" and
  // "mm**" all have two 'm' and two free letters; the diagonal tests give them 12, 21 and 1.
  const bool one_theta = mcount == n && freecount == len - n;
  const bool island_theta = freecount == n && mcount == len - n;
  if (one_theta && diag_m)
    o->migration_model = 12;
  else if (island_theta && diag_free)
    o->migration_model = 21;
  else if (one_theta || island_theta)
    o->migration_model = 1;
  else
    o->migration_model = 13;
}

// Fits the matrix to numpop: missing cells become '*' and surplus letters are dropped. With
// mutation_gamma one more letter is kept after the n x n cells.
void fillup_custm(long, world *w, options *o) {
  const long n = w->numpop;
  const size_t n2 = static_cast<size_t>(n * n);
  const size_t keep = o->mutation_gamma ? n2 + 1 : n2;
  const std::string copy = o->connection_matrix.substr(0, keep);
  const size_t len = o->connection_matrix.size();
  std::string matrix(n2 + 2, '\0');
  std::string ordered(n2 + 2, '\0');
  size_t z = static_cast<size_t>(n);
  for (long i = 0; i < n; ++i)
    for (long j = 0; j < n; ++j) {
      const size_t at = static_cast<size_t>(i * n + j);
      const char c = at < len ? copy[at] : '*';
      matrix[at] = c;
      if (i == j)
        ordered[static_cast<size_t>(i)] = c;
      else
        ordered[z++] = c;
    }
  if (o->mutation_gamma) {
    const char c = len > n2 ? copy[n2] : '*';
    matrix[n2] = c;
    ordered[n2] = c;
    matrix.resize(n2 + 1);
    ordered.resize(n2 + 1);
  } else {
    matrix.resize(n2);
    ordered.resize(n2);
  }
  // '0' fixes a value at zero; a Theta of zero is a population in which
  // every pair of lineages coalesces at once, which no genealogy can hold.
  for (long i = 0; i < n; ++i)
    if (ordered[static_cast<size_t>(i)] == '0')
      usererror("custom-migration=%s fixes Theta of population %li at zero ('0' on the "
                "diagonal).\nA population of size zero has no genealogy: give its Theta a '*' "
                "(estimated), 'c' (held at its start value) or 'm' (shared mean)\n",
                matrix.substr(0, n2).c_str(), i + 1);
  o->connection_matrix = matrix;
  o->connection_matrix_ordered = ordered;
  if (w->wopt != nullptr) {
    w->wopt->custm = matrix;
    w->wopt->custm2 = ordered;
  }
}

void synchronize_param(world *w, options *o) {
  worldoptions *wopt = w->wopt;
  const long n = w->numpop;
  const long N = n * n;
  // Must come before the letters are read below, since the loops index all N positions of custm2.
  if (static_cast<long>(wopt->custm2.size()) < N)
    fillup_custm(0, w, o);
  if (wopt->bayes_infer && w->bayes != nullptr)
    w->bayes->matrix_ordered = wopt->custm2.c_str();
  std::string &text = wopt->custm2;
  std::vector<double> &param = w->param0;

  wopt->mmean_theta_count = 0;
  wopt->mmean_mig_count = 0;
  for (long p = 0; p < N; ++p)
    if (text[static_cast<size_t>(p)] == 'm')
      ++(p < n ? wopt->mmean_theta_count : wopt->mmean_mig_count);
  // Emptied first, so that repeated calls do not list a position twice.
  wopt->zeroparam.clear();
  wopt->constparam.clear();
  wopt->symparam.clear();
  wopt->sym2param.clear();

  bool theta_done = false, mig_m_done = false, mig_M_done = false;
  // Thetas occupy the positions below n and are therefore averaged before 'M' or 'S' multiplies a
  // rate by one of them.
  for (long p = 0; p < N; ++p) {
    const char c = text[static_cast<size_t>(p)];
    const bool theta_place = p < n;
    switch (c) {
    case '*':
    case 'x': break;
    case '0':
      param[static_cast<size_t>(p)] = 0.0;
      wopt->zeroparam.push_back(p);
      break;
    case 'c':
    case 'C': wopt->constparam.push_back(p); break;
    case 'm':
    case 'M':
      if (theta_place) {
        // on the diagonal 'M' acts as 'm': all of them share their mean
        if (!theta_done) {
          // The first such letter sets the whole group to its mean and the flag makes the others
          // skip: Thetas 0.01 and 0.03 both become 0.02.
          theta_done = true;
          double sum = 0.0;
          long count = 0;
          for (long i = 0; i < n; ++i)
            if (text[static_cast<size_t>(i)] == 'm' || text[static_cast<size_t>(i)] == 'M') {
              sum += param[static_cast<size_t>(i)];
              ++count;
            }
          for (long i = 0; i < n; ++i)
            if (text[static_cast<size_t>(i)] == 'm' || text[static_cast<size_t>(i)] == 'M')
              param[static_cast<size_t>(i)] = sum / static_cast<double>(count);
        }
      } else if (c == 'm') {
        if (!mig_m_done) {
          mig_m_done = true;
          double sum = 0.0;
          long count = 0;
          for (long i = n; i < N; ++i)
            if (text[static_cast<size_t>(i)] == 'm') {
              sum += param[static_cast<size_t>(i)];
              ++count;
            }
          for (long i = n; i < N; ++i)
            if (text[static_cast<size_t>(i)] == 'm')
              param[static_cast<size_t>(i)] = sum / static_cast<double>(count);
        }
      } else if (!mig_M_done) {
        // the 'M' rates share the mean number of migrants
        mig_M_done = true;
        // Averages rate times the Theta of the receiving population, then divides by each Theta.
        // Rates 100 and 300 with Thetas 0.02 and 0.01 give products 2 and 3, mean 2.5, and new
        // rates 125 and 250.
        double sum = 0.0;
        long count = 0;
        for (long i = n; i < N; ++i)
          if (text[static_cast<size_t>(i)] == 'M') {
            long from, to;
            m2mm(i, n, &from, &to);
            sum += param[static_cast<size_t>(i)] * param[static_cast<size_t>(to)];
            ++count;
          }
        const double mean = sum / static_cast<double>(count);
        for (long i = n; i < N; ++i)
          if (text[static_cast<size_t>(i)] == 'M') {
            long from, to;
            m2mm(i, n, &from, &to);
            param[static_cast<size_t>(i)] = mean / param[static_cast<size_t>(to)];
          }
      }
      break;
    case 's':
      if (!theta_place) {
        long from, to;
        m2mm(p, n, &from, &to);
        const long r = mm2m(to, from, n);
        // If both directions carry 's', the pair is listed once from each side; the second
        // averaging finds equal rates and changes nothing.
        wopt->symparam.push_back({r, p});
        const double avg = (param[static_cast<size_t>(p)] + param[static_cast<size_t>(r)]) / 2.0;
        param[static_cast<size_t>(p)] = avg;
        param[static_cast<size_t>(r)] = avg;
      }
      break;
    case 'S':
      if (!theta_place) {
        long from, to;
        m2mm(p, n, &from, &to);
        const long r = mm2m(to, from, n);
        bool seen = false;
        // e[1] is the position that recorded a pair, so a match with r means the opposite
        // direction has already handled it.
        for (const auto &e : wopt->sym2param)
          seen = seen || e[1] == r;
        if (!seen) {
          wopt->sym2param.push_back({r, p, from, to});
          // Both directions get the same product x. Rate 200 into Theta 0.01 and rate 100 into
          // Theta 0.04 give 2 and 4, so x = 3 and the rates become 300 and 75.
          const double x = (param[static_cast<size_t>(p)] * param[static_cast<size_t>(to)] +
                            param[static_cast<size_t>(r)] * param[static_cast<size_t>(from)]) /
                           2.0;
          param[static_cast<size_t>(p)] = x / param[static_cast<size_t>(to)];
          param[static_cast<size_t>(r)] = x / param[static_cast<size_t>(from)];
        }
      }
      break;
    default:
      warning("The migration connection matrix is misspecified\nOnly these are allowed\n"
              "* s S m M 0 (=zero)\nSupplied value was: %c\ncustom-migration=%s\n",
              c, wopt->custm.c_str());
      sig_error("[Program exits]", TOLVARY_HERE);
    }
  }
  // Position N follows the matrix. Only a 'c' there holds the value constant; another letter, or
  // none, becomes '*'.
  if (wopt->gamma) {
    if (static_cast<long>(text.size()) > N && text[static_cast<size_t>(N)] == 'c') {
      wopt->constparam.push_back(N);
    } else {
      text.resize(static_cast<size_t>(N) + 1);
      text[static_cast<size_t>(N)] = '*';
    }
  }
}
