#include "sampler/usertree.h"

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/options.h"
#include "data/data.h"
#include "foundation/errors.h"
#include "foundation/paramvector.h"
#include "foundation/random.h"
#include "sampler/speciate.h"
#include "sampler/startgenealogy.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

// The length given to a branch or event distance that is not positive.
constexpr double usertree_min_step = 1e-6;

bool ends_label(char c) {
  switch (c) {
    case '[':
    case ']':
    case '(':
    case ')':
    case ':':
    case ';':
    case ',':
    case '\t':
    case '\n':
    case '\r':
    case '\0':
      return true;
    default:
      return false;
  }
}

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// A short excerpt of the text around position at, for messages.
std::string near(const std::string& text, size_t at) {
  size_t from = at > 20 ? at - 20 : 0;
  std::string s = text.substr(from, 40);
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

// The label of the first tip below node i, to name a node in messages.
std::string first_tip(const usertree& t, long i) {
  while (!t.nodes[i].leaf && !t.nodes[i].children.empty()) i = t.nodes[i].children[0];
  return t.nodes[i].label;
}

}  // namespace

bool read_usertree_text(FILE* file, long locus, std::string* text) {
  text->clear();
  if (file == nullptr) usererror("No user genealogy file is open (option usertree)\n");
  bool in_comment = false;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (text->empty() && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) continue;
    text->push_back(static_cast<char>(c));
    if (c == '[') {
      in_comment = true;
    } else if (c == ']') {
      in_comment = false;
    } else if (c == ';' && !in_comment) {
      while ((c = std::fgetc(file)) != EOF && c != '\n' && c != '\r') {
      }
      if (c == '\r') {
        c = std::fgetc(file);
        if (c != '\n' && c != EOF) std::ungetc(c, file);
      }
      return true;
    }
  }
  if (text->empty()) return false;
  if (in_comment)
    usererror("The user genealogy of locus %li has a comment '[' without its closing ']'\n",
              locus + 1);
  usererror("The user genealogy of locus %li does not end with ';' before the end of the file\n",
            locus + 1);
}

void treeread(const std::string& text, long locus, long numpop, usertree* out) {
  *out = usertree();
  std::vector<usertree_node>& nodes = out->nodes;
  std::vector<long> open;  // interior nodes whose ')' is still to come
  long current = -1;       // the node that a length or a comment belongs to
  bool expect_child = false;
  const long L = locus + 1;
  size_t i = 0;
  const size_t n = text.size();
  auto fail = [&](const char* what) {
    usererror("The user genealogy of locus %li %s (near \"%s\")\n", L, what, near(text, i).c_str());
  };
  while (i < n) {
    const char c = text[i];
    switch (c) {
      case ';':
        if (!open.empty()) fail("has more '(' than ')'");
        if (out->mrca < 0) fail("has no bracketed genealogy of two or more tips");
        if (expect_child) fail("has a branch without a tip");
        nodes[out->mrca].length = 10000.0;
        if (!nodes[out->mrca].events.empty()) fail("has a migration comment above its root");
        return;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        ++i;
        break;
      case '(': {
        if (open.empty() && out->mrca >= 0) fail("holds a second genealogy before its ';'");
        if (!open.empty() && !expect_child) fail("has a '(' where a ',' or ')' is expected");
        const long id = static_cast<long>(nodes.size());
        nodes.emplace_back();
        if (open.empty())
          out->mrca = id;
        else
          nodes[open.back()].children.push_back(id);
        open.push_back(id);
        current = id;
        expect_child = true;
        ++i;
        break;
      }
      case ',':
        if (open.empty()) fail("has a ',' outside brackets");
        if (expect_child) fail("has a branch without a tip");
        if (nodes[open.back()].children.size() >= 2)
          usererror("Multifurcation handling not yet installed\n");
        expect_child = true;
        ++i;
        break;
      case ')': {
        if (open.empty()) fail("has more ')' than '('");
        if (expect_child) fail("has a branch without a tip");
        if (nodes[open.back()].children.size() < 2) fail("has a node with a single descendant");
        current = open.back();
        open.pop_back();
        ++i;
        // A name of an interior node (such as a support value) is ignored.
        while (i < n && !ends_label(text[i]) && text[i] != ' ') ++i;
        break;
      }
      case ':': {
        if (current < 0 || expect_child) fail("has a branch length without its node");
        ++i;
        size_t start = i;
        while (i < n && is_number_char(text[i])) ++i;
        std::string number = text.substr(start, i - start);
        double v = 0.0;
        if (!number.empty()) {
          errno = 0;
          char* end = nullptr;
          v = std::strtod(number.c_str(), &end);
          if (end == number.c_str() || *end != '\0' || errno == ERANGE || !(v == v))
            fail("has a branch length that is not a number");
        }
        // A negative length is read as 0.
        nodes[current].length = v > 0.0 ? v : 0.0;
        break;
      }
      case '[': {
        size_t close = text.find(']', i);
        if (close == std::string::npos) fail("has a comment '[' without its closing ']'");
        std::string body = text.substr(i + 1, close - i - 1);
        if (body.size() >= 2 && body[0] == '&' && body[1] == 'M') {
          if (current < 0 || expect_child) fail("has a migration comment without its node");
          usertree_event ev;
          char rest = '\0';
          int got = std::sscanf(body.c_str() + 2, "%li %li:%lf %c", &ev.pop, &ev.actualpop, &ev.x,
                                &rest);
          if (got != 3) fail("has a migration comment that is not of the form [&M a b:x]");
          if (ev.pop < 0 || ev.pop >= numpop || ev.actualpop < 0 || ev.actualpop >= numpop ||
              ev.pop == ev.actualpop)
            fail("has a migration comment whose populations are not two different populations "
                 "of the data (counted from 0)");
          if (!(ev.x >= 0.0)) fail("has a migration comment with a negative distance");
          nodes[current].events.push_back(ev);
          out->migration_comments = true;
        }
        // Every other comment, "[&D ...]" of the tree file too, is skipped.
        i = close + 1;
        break;
      }
      default: {
        if (open.empty()) fail("has a tip outside brackets");
        if (!expect_child) fail("has a tip where a ',' or ')' is expected");
        size_t start = i;
        while (i < n && !ends_label(text[i])) ++i;
        if (i == start) fail("has a character out of place");
        std::string raw = text.substr(start, i - start);
        const long id = static_cast<long>(nodes.size());
        nodes.emplace_back();
        nodes[id].leaf = true;
        nodes[id].label = tip_display_name(raw, raw, true, true);
        nodes[open.back()].children.push_back(id);
        current = id;
        expect_child = false;
        break;
      }
    }
  }
  fail("does not end with ';'");
}

namespace {

// The tip of the node table that each tip of the genealogy stands for
// (-1 for interior nodes): each tip of the table, in order, takes the first
// free tip whose label is its population number and name, or its name.
std::vector<long> find_tips(world* w, data* d, long locus, const usertree& t) {
  const long n = w->sumtips;
  const long L = locus + 1;
  const long count = static_cast<long>(t.nodes.size());
  // Data population of every tip: the tips come population by population.
  std::vector<long> datapop(n, -1);
  long j = 0;
  const long first = locus < static_cast<long>(w->firstsublocus.size()) ? w->firstsublocus[locus] : 0;
  for (long k = 0; k < static_cast<long>(d->numcopies.size()) && j < n; ++k) {
    long copies = first < static_cast<long>(d->numcopies[k].size()) ? d->numcopies[k][first] : 0;
    for (long c = 0; c < copies && j < n; ++c) datapop[j++] = k;
  }
  std::vector<long> tip_of(count, -1);
  for (j = 0; j < n; ++j) {
    nodelet* tip = w->nodep[j];
    const std::string& name = tip->indname;
    const std::string with_data_pop = datapop[j] >= 0 ? std::to_string(datapop[j]) + name : name;
    const std::string with_pop = std::to_string(tip->pop) + name;
    long found = -1;
    for (long i = 0; i < count && found < 0; ++i) {
      const usertree_node& u = t.nodes[i];
      if (!u.leaf || tip_of[i] >= 0) continue;
      if (u.label == with_data_pop || u.label == with_pop || u.label == name) found = i;
    }
    if (found < 0)
      usererror("The user genealogy of locus %li has no tip for individual %s of population %li "
                "(labels are the population number, from 0, and the name, or the name alone; a "
                "diploid individual needs a tip per gene copy)\n",
                L, name.c_str(), (datapop[j] >= 0 ? datapop[j] : tip->pop));
    tip_of[found] = j;
  }
  for (long i = 0; i < count; ++i)
    if (t.nodes[i].leaf && tip_of[i] < 0)
      usererror("The tip %s of the user genealogy of locus %li matches no individual of the "
                "locus, or one individual too often\n",
                t.nodes[i].label.c_str(), L);
  return tip_of;
}

// Node and event times, children first: every child was read after its
// parent, so a backward walk meets the children before their parent. A node
// lies at the largest of its children's times plus branch lengths. A branch
// without a positive length (none given, 0, or negative) and an event at
// distance 0 get the length usertree_min_step, so that every node and event
// is older than what lies below it.
void length_to_times(const usertree& t, const std::vector<double>& tip_time, long locus,
                     std::vector<double>* tyme, std::vector<std::vector<double>>* event_time,
                     bool* stepped) {
  const long count = static_cast<long>(t.nodes.size());
  tyme->assign(count, 0.0);
  event_time->assign(count, {});
  *stepped = false;
  for (long i = count - 1; i >= 0; --i) {
    const usertree_node& u = t.nodes[i];
    if (u.leaf) {
      (*tyme)[i] = tip_time[i];
      continue;
    }
    double when = 0.0;
    for (long c : u.children) {
      const usertree_node& child = t.nodes[c];
      double at = (*tyme)[c];
      for (const usertree_event& ev : child.events) {
        if (!(ev.x >= usertree_min_step)) *stepped = true;
        at += ev.x >= usertree_min_step ? ev.x : usertree_min_step;
        (*event_time)[c].push_back(at);
      }
      if (child.length > 0.0 && at > (*tyme)[c] + child.length * (1.0 + 1e-12))
        usererror("The user genealogy of locus %li has a migration comment above the end of its "
                  "branch (the branch above tip %s)\n",
                  locus + 1, first_tip(t, c).c_str());
      double top = (*tyme)[c] + child.length;
      if (top < at + usertree_min_step) {
        if (!(child.length > 0.0)) *stepped = true;
        top = at + usertree_min_step;
      }
      if (top > when) when = top;
    }
    (*tyme)[i] = when;
  }
}

// Populations of the interior nodes from the tips and the migration
// comments, which must agree: below an event its lower population, above it
// its upper one, and both lineages that meet at a node in one population.
void set_tree_pop(const usertree& t, const std::vector<long>& tip_pop, long locus,
                  std::vector<long>* pop) {
  const long count = static_cast<long>(t.nodes.size());
  const long L = locus + 1;
  pop->assign(count, -1);
  for (long i = count - 1; i >= 0; --i) {
    const usertree_node& u = t.nodes[i];
    if (u.leaf) {
      (*pop)[i] = tip_pop[i];
      continue;
    }
    long arriving[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
      const long c = u.children[k];
      long p = (*pop)[c];
      for (const usertree_event& ev : t.nodes[c].events) {
        if (ev.actualpop != p)
          usererror("The user genealogy of locus %li has the migration comment [&M %li %li:%g] "
                    "on a branch above tip %s whose lineage is in population %li there\n",
                    L, ev.pop, ev.actualpop, ev.x, first_tip(t, c).c_str(), p);
        p = ev.pop;
      }
      arriving[k] = p;
    }
    if (arriving[0] != arriving[1])
      usererror("The user genealogy of locus %li joins lineages of populations %li and %li at "
                "the node above tip %s: its migration comments must bring both into one "
                "population (divergence comments are not read; without any event comment the "
                "program places the events)\n",
                L, arriving[0], arriving[1], first_tip(t, i).c_str());
    (*pop)[i] = arriving[0];
  }
}

}  // namespace

int build_usertree(world* w, data* d, long locus, const usertree& t) {
  const long n = w->sumtips;
  const long count = static_cast<long>(t.nodes.size());
  if (static_cast<long>(w->nodep.size()) < 2 * n) w->nodep.resize(2 * n, nullptr);
  if (w->root == nullptr) {
    allocateinterior(w->nodep, n, w->numpop);
    w->root = allocatepoproot();
  }
  const std::vector<long> tip_of = find_tips(w, d, locus, t);

  // Interior nodes in the order read take the table's interior nodes.
  std::vector<nodelet*> node_of(count, nullptr);
  std::vector<double> tip_time(count, 0.0);
  std::vector<long> tip_pop(count, -1);
  long next_interior = n;
  for (long i = 0; i < count; ++i) {
    node_of[i] = t.nodes[i].leaf ? w->nodep[tip_of[i]] : w->nodep[next_interior++];
    if (t.nodes[i].leaf) {
      tip_time[i] = node_of[i]->tyme;
      tip_pop[i] = node_of[i]->pop;
    }
  }
  std::vector<double> tyme;
  std::vector<std::vector<double>> event_time;
  bool stepped = false;
  length_to_times(t, tip_time, locus, &tyme, &event_time, &stepped);
  if (stepped && w->cold && w->curreplicate == 0)
    warning("The user genealogy of locus %li has branches without a positive length; they are "
            "given the length %g\n",
            locus + 1, usertree_min_step);
  // Without migration comments the populations are left to parsimony.
  std::vector<long> pop(count, 0);
  if (t.migration_comments) set_tree_pop(t, tip_pop, locus, &pop);

  // The nodelet rings.
  for (long i = 0; i < count; ++i) {
    if (t.nodes[i].leaf) continue;
    nodelet* top = node_of[i];
    set_ring(top, tyme[i], pop[i]);
    top->dirty = 1;
    nodelet* slots[2] = {top->next, top->next->next};
    for (int k = 0; k < 2; ++k) {
      const long c = t.nodes[i].children[k];
      nodelet* lower = node_of[c];
      lower->length = tyme[i] - tyme[c];
      for (size_t e = 0; e < t.nodes[c].events.size(); ++e) {
        const usertree_event& ev = t.nodes[c].events[e];
        nodelet* m = add_migration(w, lower, 'm', ev.pop, ev.actualpop, event_time[c][e] - lower->tyme);
        m->next->tyme = m->tyme;
        lower = m;
      }
      hang(slots[k], lower);
    }
  }
  nodelet* mrca = node_of[t.mrca];
  mrca->length = 10000.0;
  hang(w->root->next, mrca);
  set_ring(w->root, tyme[t.mrca] + 10000.0, pop[t.mrca]);
  return t.migration_comments ? 1 : 0;
}

int treereader(world* w, options* /*opt*/, data* d, long locus) {
  // The file holds one genealogy per locus; each is read once, and every
  // chain and replicate of the locus starts from it.
  while (static_cast<long>(d->usertree_texts.size()) <= locus) {
    const long next = static_cast<long>(d->usertree_texts.size());
    std::string text;
    if (!read_usertree_text(d->utreefile, next, &text))
      usererror("The user genealogy file ends before the genealogy of locus %li\n", next + 1);
    d->usertree_texts.push_back(std::move(text));
  }
  usertree t;
  treeread(d->usertree_texts[locus], locus, w->numpop, &t);
  return build_usertree(w, d, locus, t);
}

// ------------------------------------------------------------------ parsimony

namespace {

struct sankoff_state {
  world* w;
  long numpop;
  std::vector<double> cost;  // numpop x numpop: W[above][below]
  std::vector<long> ties;
};

// Whether a chain of divergences leads from population `below` into `above`.
bool diverges_into(world* w, long below, long above) {
  if (w->nspecies <= 0 || w->species == nullptr) return false;
  long pop = below;
  for (long guard = 0; guard <= w->nspecies; ++guard) {
    species* s = get_species_model(pop, w->species, w->nspecies);
    if (s == nullptr) return false;
    if (s->from == above) return true;
    pop = s->from;
  }
  return false;
}

// An event node (or a chain of divergence nodes) between the top nodelet
// `lower` and the slot `slot` of the node above.
void insert_event(sankoff_state& st, nodelet* slot, nodelet* lower) {
  world* w = st.w;
  nodelet* top = nullptr;
  if (diverges_into(w, lower->actualpop, slot->actualpop))
    top = set_type2(w, lower, slot, w->wopt != nullptr ? w->wopt->custm2.c_str() : nullptr);
  if (top == nullptr) {
    const double x = randum() * (slot->tyme - lower->tyme);
    top = add_migration(w, lower, 'm', slot->actualpop, lower->actualpop, x);
  }
  for (nodelet* q = top; q != nullptr && (q->type == 'm' || q->type == 'd'); q = q->next->back)
    q->next->tyme = q->tyme;
  hang(slot, top);
}

// Uniform choice among the populations whose cost is within 1e-6 of the
// lowest; cost(g) is given by the callback.
template <typename Cost>
long cheapest(sankoff_state& st, Cost cost) {
  double best = DBL_MAX;
  for (long g = 0; g < st.numpop; ++g)
    if (cost(g) < best) best = cost(g);
  st.ties.clear();
  for (long g = 0; g < st.numpop; ++g)
    if (cost(g) - best < 1e-6) st.ties.push_back(g);
  if (st.ties.empty()) return 0;
  if (st.ties.size() == 1) return st.ties[0];
  return st.ties[random_integer(0, static_cast<long>(st.ties.size()) - 1)];
}

// Down pass: the least number of weighted events below each node for every
// population the node could be in.
void santraverse(sankoff_state& st, nodelet* p) {
  if (p->type == 't') return;
  nodelet* a = p->next->back;
  nodelet* b = p->next->next->back;
  if (randum() > 0.5) {
    santraverse(st, a);
    santraverse(st, b);
  } else {
    santraverse(st, b);
    santraverse(st, a);
  }
  const long np = st.numpop;
  if (static_cast<long>(p->sancost.size()) < np) p->sancost.assign(np, 0.0);
  for (long g = 0; g < np; ++g) {
    double total = 0.0;
    for (nodelet* child : {a, b}) {
      double m = DBL_MAX;
      for (long s = 0; s < np; ++s) {
        const double c = s < static_cast<long>(child->sancost.size()) ? child->sancost[s] : DBL_MAX;
        if (c >= DBL_MAX) continue;
        const double v = c + st.cost[g * np + s];
        if (v < m) m = v;
      }
      total = (m >= DBL_MAX || total >= DBL_MAX) ? DBL_MAX : total + m;
    }
    p->sancost[g] = total;
  }
}

// Up pass: each child takes the population that is cheapest given the
// population of the node above; an event goes where the two differ.
void sanassign_up(sankoff_state& st, nodelet* p) {
  if (p->type == 't') return;
  const long np = st.numpop;
  const long here = p->pop;
  for (nodelet* slot : {p->next, p->next->next}) {
    nodelet* child = slot->back;
    if (child->type != 't') {
      const long chosen = cheapest(st, [&](long s) {
        const double c = child->sancost[s];
        return c >= DBL_MAX ? DBL_MAX : c + st.cost[here * np + s];
      });
      set_ring(child, child->tyme, chosen);
      sanassign_up(st, child);
    }
    if (child->actualpop != here) insert_event(st, slot, child);
  }
}

}  // namespace

void sankoff(world* w) {
  if (w->root == nullptr || w->root->next->back == nullptr) return;
  sankoff_state st;
  st.w = w;
  st.numpop = w->numpop;
  const long np = w->numpop;
  st.cost.assign(static_cast<size_t>(np * np), 0.0);
  const std::string* m = w->wopt != nullptr ? &w->wopt->custm2 : nullptr;
  for (long i = 0; i < np; ++i)
    for (long j = 0; j < np; ++j) {
      if (i == j) continue;
      const long pos = mm2m(i, j, np);
      const char c = (m != nullptr && pos < static_cast<long>(m->size())) ? (*m)[pos] : '*';
      st.cost[i * np + j] = c == 'd' ? 100.0 : (c == '0' ? 1000.0 : 1.0);
    }
  // The chain's set-up turned the divergence letters into '0' or '*'; the
  // divergence records keep them: a lineage of the descendant population
  // may enter the ancestral one there.
  for (long k = 0; w->species != nullptr && k < w->nspecies; ++k) {
    const species& sp = w->species[k];
    if (sp.from < 0 || sp.from >= np || sp.to < 0 || sp.to >= np) continue;
    double& c = st.cost[sp.from * np + sp.to];
    if (c > 100.0) c = 100.0;
  }
  nodelet* mrca = crawlback(w->root->next);
  santraverse(st, mrca);
  set_ring(mrca, mrca->tyme, cheapest(st, [&](long g) { return mrca->sancost[g]; }));
  sanassign_up(st, mrca);
  nodelet* r = w->root;
  do {
    r->pop = r->actualpop = mrca->pop;
    r = r->next;
  } while (r != w->root);
}
