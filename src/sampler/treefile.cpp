/*
 * Turns genealogies into Newick text and collects it in memory, one buffer per locus, until the
 * closing step writes the buffers out. The header goes straight to the file, so it has to be
 * written before the closing. In between, print_tree decides whether the current genealogy is
 * appended, replaces the stored one or is skipped. One recursive writer serves both file and
 * string output.
 */
#include "sampler/treefile.h"

#include <cstdio>
#include <string>

#include "config/options.h"
#include "data/data.h"
#include "data/subset.h"
#include "sampler/tree.h"
#include "sampler/world.h"

long treefile_calls = 0;
long treefile_treenumber = 0;

namespace {

// Writes children before their parent, so a node's branch length follows its closing parenthesis.
// The recursion passes mrca down unchanged, because reaching that node is what ends the tree with
// a semicolon.
template <typename Out>
void newick(Out&& out, nodelet* mrca, nodelet* node, bool string_form) {
  char buf[100];
  if (node->type == 't') {
    out(node->name);
    out(" ");
  } else {
    out("(");
    newick(out, mrca, crawlback(node->next), string_form);
    out(",");
    newick(out, mrca, crawlback(node->next->next), string_form);
    out(")");
  }
  if (node == mrca) {
    if (string_form) {
      std::snprintf(buf, sizeof buf, ":%.10f ", 0.0);
      out(buf);
    }
    out(";\n");
    return;
  }
  nodelet* parent = showtop(crawlback(node));
  std::snprintf(buf, sizeof buf, ":%.10f ", parent->tyme - node->tyme);
  out(buf);
  // Each event records the time since the event or node just below it, not its age. With a node at
  // 0.1, events at 0.4 and 0.6 and the parent at 1.0, the branch length is 0.9 and the events
  // carry 0.3 and 0.2; the last 0.4 is left implicit.
  double below = node->tyme;
  for (nodelet* q = node->back; q != nullptr && (q->type == 'm' || q->type == 'd');
       q = q->next->back) {
    nodelet* ev = showtop(q);
    std::snprintf(buf, sizeof buf, " [&%c %li %li:%g]", ev->type == 'm' ? 'M' : 'D', ev->pop,
                  ev->actualpop, ev->tyme - below);
    out(buf);
    below = ev->tyme;
  }
}

void tree_line(world* w, long g, std::string& text) {
  char buf[256];
  double like = (g >= 0 && g < static_cast<long>(w->likelihood.size())) ? w->likelihood[g] : 0.0;
  std::snprintf(buf, sizeof buf,
                "\n[& Locus %li, best ln(L) = %f (c=coalescent node, t=tipnode) ]\ntree repl.%li "
                "= [&R] ",
                w->locus + 1, like, treefile_treenumber++);
  text += buf;
  nodelet* mrca = crawlback(w->root->next);
  treeout_string(text, mrca, mrca);
}

// The four vectors grow together because only the size of treespace is tested. The very low
// starting score lets the first ordinary probg win.
void ensure_buffers(world* w) {
  size_t loci = static_cast<size_t>(w->loci > w->locus ? w->loci : w->locus + 1);
  if (w->treespace.size() < loci) {
    w->treespace.resize(loci);
    w->treespacenum.resize(loci, 0);
    w->treespacealloc.resize(loci, 100000);
    w->besttreelike.resize(loci, -3.4028234663852886e38);
  }
}

}  // namespace

void treeout(FILE* file, nodelet* mrca, nodelet* node, int /*unused*/) {
  newick([file](const std::string& s) { std::fputs(s.c_str(), file); }, mrca, node, false);
}

void treeout_string(std::string& text, nodelet* mrca, nodelet* node) {
  newick([&text](const std::string& s) { text += s; }, mrca, node, true);
}

void nexus_treesheader(world* w, options* opt, data* d) {
  FILE* f = w->treefile;
  if (f == nullptr) return;
  std::vector<long> counts(d->numpop, 0);
  long total = 0;
  for (long p = 0; p < d->numpop; ++p) {
    long n = max_shuffled_individuals(opt, d, p, 0);
    counts[p] = n;
    total += n;
  }
  std::fprintf(f, "#nexus\n\nbegin taxa;\n");
  std::fprintf(f, "dimensions ntax=%li;\n", total);
  std::fprintf(f, "taxlabels\n");
  for (long p = 0; p < d->numpop; ++p) {
    for (long j = 0; j < counts[p]; ++j) {
      // Taxa are listed in shuffled order where one exists, otherwise in data order; a name that
      // cannot be found prints as ten blanks.
      long i = j;
      if (p < static_cast<long>(d->shuffled.size()) && !d->shuffled[p].empty() &&
          j < static_cast<long>(d->shuffled[p][0].size()))
        i = d->shuffled[p][0][j];
      std::string name;
      if (p < static_cast<long>(d->indnames.size()) && i < static_cast<long>(d->indnames[p].size()) &&
          !d->indnames[p][i].empty())
        name = d->indnames[p][i][0];
      std::fprintf(f, "        %10.10s\n", name.c_str());
    }
  }
  std::fprintf(f, ";\nend;\n\nbegin sets;");
  long start = 1;
  for (long p = 0; p < d->numpop; ++p) {
    // Demes count from 0 but taxa from 1, in the order of the labels above: counts of 3 and 2 give
    // 1-3 and 4-5.
    std::fprintf(f, "taxset deme%li = %li-%li\n", p, start, start + counts[p] - 1);
    start += counts[p];
  }
  std::fprintf(f, "end;\n\nbegin trees;\n");
  std::fflush(f);
}

void print_tree(world* w, long g, long* filepos) {
  if (w->wopt == nullptr || w->root == nullptr) return;
  long kind = w->wopt->treeprint;
  if (kind == 0) return;
  ensure_buffers(w);
  std::string& buffer = w->treespace[w->locus];
  switch (kind) {
    case 1:
    case 3: {
      long before = treefile_calls++;
      long inc = w->wopt->treeinc > 0 ? w->wopt->treeinc : 1;
      // The counter advances on every offer, even outside the last chain, so earlier calls shift
      // which genealogies are kept. With an increment of 10, calls 0, 10 and 20 qualify.
      if (before % inc == 0 && w->in_last_chain) {
        *filepos = 0;
        tree_line(w, g, buffer);
      }
      break;
    }
    case 2:
      *filepos = 0;
      // A tie replaces the stored genealogy, so the latest of equally good ones survives. Replaced
      // trees have already used up a number from treefile_treenumber, so the written numbers can
      // have gaps.
      if (w->probg >= w->besttreelike[w->locus]) {
        w->besttreelike[w->locus] = w->probg;
        buffer.clear();
        buffer.reserve(100000);
        tree_line(w, g, buffer);
      }
      break;
    default:
      break;
  }
  w->treespacenum[w->locus] = static_cast<long>(buffer.size());
  if (static_cast<long>(buffer.capacity()) > w->treespacealloc[w->locus])
    w->treespacealloc[w->locus] = static_cast<long>(buffer.capacity());
  if (w->treefile != nullptr) std::fflush(w->treefile);
}

std::string treefile_closing_text(long numpop) {
  std::string s = "\nend;\nbegin paup;\ngsi /taxsets=(";
  char buf[64];
  // The last deme is written after the loop so that no blank precedes the parenthesis; three
  // populations give "deme0 deme1 deme2".
  for (long p = 0; p + 1 < numpop; ++p) {
    std::snprintf(buf, sizeof buf, "deme%li ", p);
    s += buf;
  }
  std::snprintf(buf, sizeof buf, "deme%li", numpop > 0 ? numpop - 1 : 0);
  s += buf;
  s += ") nperms=100000\nend;\n\n";
  return s;
}

void print_treefile_closing(world* w, long numpop) {
  FILE* f = w->treefile;
  if (f == nullptr) return;
  for (const std::string& text : w->treespace) std::fputs(text.c_str(), f);
  std::fputs(treefile_closing_text(numpop).c_str(), f);
  std::fflush(f);
}
