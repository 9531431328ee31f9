#include "sampler/mcmc2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sampler/genealogy_support.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

int resimulation_release_phase1 = 0;

namespace {

// Source population of immigration position i (i >= numpop).
inline long source_of(long i, long numpop) {
  long q = i - numpop;
  long second = q / (numpop - 1);
  long first = q % (numpop - 1);
  return first >= second ? first + 1 : first;
}

inline long mstart_of(long pop, long numpop) { return numpop + pop * (numpop - 1); }

inline double geo_weight(const world* w, long i) {
  const worlddata* d = w->wdata;
  if (d == nullptr || static_cast<long>(d->geo.size()) <= i) return 1.0;
  return d->geo[i];
}

inline char matrix_letter(const world* w, long i) {
  if (w->wopt == nullptr || static_cast<long>(w->wopt->custm2.size()) <= i) return '*';
  return w->wopt->custm2[i];
}

// Current population of a lineage: the last event's `pop_above`, else the
// start node's population.
inline long lineage_pop(const std::vector<migr_table_entry>& table, long count,
                        const nodelet* start) {
  return count > 0 ? table[count - 1].pop_above : start->pop;
}

[[noreturn]] void sky_mismatch(long position, double sky, double mu) {
  warning("skyparam[%li]=%f rate=%f\n", position, sky, mu);
  GENEALOGY_FAIL("mismatch with skyparams\n");
}

int record_event(proposal* p, std::vector<migr_table_entry>& table, long& count,
                 long& capacity, const nodelet* start, char kind, long dest) {
  world* w = p->world;
  long numpop = p->numpop;
  if (numpop * 10000 < count) return 0;
  long c = lineage_pop(table, count, start);
  long newpop;
  if (kind == 'd') {
    newpop = speciation_from(c, w);
    if (newpop < 0) {
      warning("Inclusion of a population splitting event failed\n");
      warning("because target was not found, this sample was ignored, but run continues\n");
      return 0;
    }
  } else {
    if (kind == 'm' && dest >= 0) {
      // the route that won the competing waiting times
      newpop = dest;
    } else {
      double u = randum();
      long k = numpop - 1;
      const std::vector<double>* shares =
          c < static_cast<long>(w->migproblist.size()) ? &w->migproblist[c] : nullptr;
      if (shares != nullptr) {
        for (long j = 0; j < numpop - 1 && j < static_cast<long>(shares->size()); ++j) {
          if (u <= (*shares)[j]) {
            k = j;
            break;
          }
        }
      }
      newpop = k >= c ? k + 1 : k;
    }
    kind = 'm';
  }
  if (newpop >= numpop || newpop < 0) return 0;
  if (count + 1 >= capacity || count >= static_cast<long>(table.size())) {
    capacity = count + 11;
    table.resize(capacity);
  }
  migr_table_entry& e = table[count];
  e.type = kind;
  e.pop_below = c;
  e.pop_above = newpop;
  e.time = p->time;
  ++count;
  return 1;
}

}  // namespace

double locus_mu(const world* w) {
  if (w->wopt == nullptr || static_cast<long>(w->wopt->mu_rates.size()) <= w->locus) return 1.0;
  double mu = w->wopt->mu_rates[w->locus];
  return mu > 0.0 ? mu : 1.0;
}

double locus_inheritance(const world* w) {
  if (w->wopt == nullptr || static_cast<long>(w->wopt->inheritance_scalars.size()) <= w->locus)
    return 1.0;
  double h = w->wopt->inheritance_scalars[w->locus];
  return h > 0.0 ? h : 1.0;
}

double sky_multiplier(const world* w, long period, long position) {
  if (static_cast<long>(w->timeparams.size()) <= position) return 1.0;
  const std::vector<double>& row = w->timeparams[position];
  if (static_cast<long>(row.size()) <= period) return 1.0;
  return row[period];
}

long period_of_time(const world* w, double t) {
  const std::vector<double>& b = w->timeelement_bounds;
  long n = static_cast<long>(b.size());
  if (n < 2) return 0;
  long e = n;
  while (e > 1 && t < b[e - 1]) --e;
  return e - 1;
}

double next_period_boundary(const world* w, double t) {
  const std::vector<double>& b = w->timeelement_bounds;
  long e = period_of_time(w, t);
  if (e + 1 < static_cast<long>(b.size()) - 1) return b[e + 1];
  return 1.7976931348623157e308;  // the last period has no upper boundary
}

double time_to_coalescence(world* w, long pop, long period, const long* lineages, char* event,
                           long* to, long* from) {
  *event = 'c';
  *to = *from = pop;
  if (lineages[pop] <= 0) return GENEALOGY_NEVER;
  double mu = locus_mu(w);
  double h = locus_inheritance(w);
  double denom = mu * h * sky_multiplier(w, period, pop) * w->param0[pop];
  double rate = 2.0 * static_cast<double>(lineages[pop]) / denom;
  double u = randum();
  double t = -std::log(u) / rate;
  if (t < 0.0)
    warning("%i> x=%f in timecoal [denom=%f lines=%li r=%f inh=%f rate=%f timethetarate=%f]\n", 0,
            t, denom, lineages[pop], u, h, rate, sky_multiplier(w, period, pop));
  return t;
}

double time_to_migration(proposal* p, world* w, long pop, long period, char* event, long* to,
                         long* from) {
  long numpop = w->numpop;
  *event = ' ';
  *to = *from = pop;
  if (numpop < 2) return GENEALOGY_NEVER;
  // Every open route counts, also right after a divergence and while a
  // subtree with divergence nodes is re-simulated: the model (and the
  // genealogy density of the parameter update) closes no route there.
  (void)p;
  double mu = locus_mu(w);
  double best = GENEALOGY_NEVER;
  long first = mstart_of(pop, numpop);
  for (long i = first; i < first + numpop - 1; ++i) {
    char letter = matrix_letter(w, i);
    if (letter == '0') continue;
    if (letter == 'd') GENEALOGY_FAIL("should not go here");
    double sky = sky_multiplier(w, period, i);
    if (!(sky > 0.0)) sky_mismatch(i, sky, mu);
    long src = source_of(i, numpop);
    double rate = geo_weight(w, i) * w->param0[i] * sky / mu;
    double t = -std::log(randum()) / rate;
    if (t < best) {
      best = t;
      *event = 'm';
      *to = pop;
      *from = src;
    }
  }
  return best;
}

namespace {

// The divergence time of `pop` against the earliest event so far, and the
// event that wins; the last part of both event-time draws.
double closing_divergence(world* w, long pop, double x, double best, char* event, long* to, long* from) {
  char kind;
  long a, b;
  const double td = time_to_speciate(w, pop, &kind, &a, &b, x);
  if (td < best) {
    best = td;
    *event = 'd';
    *to = a;
    *from = b;
  }
  if (*event == 'm' && *to == *from) GENEALOGY_FAIL("FAIL");
  if (best >= GENEALOGY_NEVER) *event = ' ';
  return best;
}

}  // namespace

double eventtime_single(proposal* p, world* w, long pop, long period, const long* lineages,
                        char* event, double x, long* to, long* from) {
  char kind;
  long a, b;
  double best = time_to_coalescence(w, pop, period, lineages, &kind, &a, &b);
  *event = kind;
  *to = a;
  *from = b;
  double tm = time_to_migration(p, w, pop, period, &kind, &a, &b);
  if (tm < best) {
    best = tm;
    *event = kind;
    *to = a;
    *from = b;
  }
  return closing_divergence(w, pop, x, best, event, to, from);
}

int tolvary(proposal* p, nodelet* start, char kind, long dest) {
  if (p->numpop <= 1) return 0;
  int ok = record_event(p, p->event_table, p->event_count, p->event_capacity, start, kind, dest);
  if (ok && p->time < p->orig->tyme) GENEALOGY_FAIL("in tolvary() wrong time found");
  return ok;
}

int tolvaryb(proposal* p, nodelet* start, char kind, long dest) {
  return record_event(p, p->root_event_table, p->root_event_count, p->root_event_capacity, start,
                      kind, dest);
}

namespace {

inline void add_target(std::vector<nodelet*>& targets, long* count, nodelet* seg) {
  if (*count >= static_cast<long>(targets.size())) targets.resize(*count + 100);
  targets[(*count)++] = seg;
}

// findbordernodes walking down each branch from its upper end: the first
// node below t is the highest one there (times do not decrease up a
// branch), and the node above it the one the plain search reaches by
// walking up from the branch's lower end. Branches ending above t lead to
// their node's two branches, in the plain search's order; orig_back, cut
// out, is passed like an event into orig_sister's branch. The same targets
// in the same order: `found` gets each, and ends the walk by returning true.
// The stack holds pairs (nodelet facing down its branch, its node's top).
template <class sink>
void border_walk(nodelet* mrca, proposal* p, long pop, sink&& found) {
  const double t = p->time;
  nodelet* oback = p->orig_back;
  nodelet* o_n = crawlback(p->orig);  // orig_back's nodelet facing orig
  nodelet* toward_sister = (oback->next == o_n) ? oback->next->next : oback->next;
  std::vector<nodelet*>& stack = p->search_stack;
  long n = 0;
  // The branch walked down: the nodelet facing down it and its upper node.
  // A node above t has its second branch put on the stack and its first
  // walked next, the plain search's order.
  nodelet* x = nullptr;
  nodelet* up = nullptr;
  auto descend = [&stack, &n, &x, &up](nodelet* q) {
    nodelet* top = showtop(q);
    if (top->type == 't') tree_navigation_error("this is a tip, so there are no more child nodes\n");
    if (n + 2 > static_cast<long>(stack.size())) stack.resize(2 * n + 64);
    stack[n] = top->next->next;
    stack[n + 1] = top;
    n += 2;
    x = top->next;
    up = top;
  };
  // The MRCA as the plain search takes it.
  nodelet* low = (mrca == oback) ? p->orig_sister : mrca;
  if (low->type != 't' && low->tyme > t) {
    descend(low);
  } else {
    if (!(low->tyme < t)) return;
    // t below the MRCA's time leaves nothing here; the plain search's walk.
    nodelet* seg = low;
    nodelet* above = showtop(seg->back);
    while ((above->type == 'm' || above->type == 'd' || above == oback) && above->tyme < t) {
      seg = above;
      above = showtop(seg->back);
    }
    if (seg->pop == pop && above->actualpop == pop && seg->tyme < t && t < above->tyme) found(seg);
    return;
  }
  for (;;) {
    nodelet* q = x->back;
    bool deeper = false;
    for (;;) {
      if (q->tyme < t) {
        // the highest node below t: an event, orig_back or the lower node
        if (q->pop == pop && up->actualpop == pop && t < up->tyme && found(q)) return;
        break;
      }
      if (q == oback) {
        up = q;
        q = toward_sister->back;
        continue;
      }
      if (q->type == 'm' || q->type == 'd') {
        up = q;
        q = q->next->back;
        continue;
      }
      // The branch's lower node, at or above t.
      if (q->type != 't' && q->tyme > t) {
        descend(q);
        deeper = true;
      }
      break;
    }
    if (deeper) continue;
    if (n == 0) return;
    n -= 2;
    x = stack[n];
    up = stack[n + 1];
  }
}

void findbordernodes_down(nodelet* mrca, proposal* p, long pop, std::vector<nodelet*>& targets,
                          long* count) {
  border_walk(mrca, p, pop, [&targets, count](nodelet* q) {
    add_target(targets, count, q);
    return false;
  });
}

// Sets the target from its segment as chooseTarget does.
void take_target(proposal* p, nodelet* mrca, nodelet* seg) {
  p->target_segment = seg;
  p->target_sister = (seg == mrca) ? nullptr : showsister(seg);
  p->target = (seg->type == 'm' || seg->type == 'd') ? crawlback(seg->next) : seg;
}

}  // namespace

void findbordernodes(nodelet* mrca, proposal* p, long pop, std::vector<nodelet*>& targets,
                     long* count) {
  if (bookkeeping_speedups && p->orig_back != nullptr && p->orig_sister != nullptr && p->orig != nullptr) {
    findbordernodes_down(mrca, p, pop, targets, count);
    return;
  }
  std::vector<nodelet*>& stack = p->search_stack;
  stack.clear();
  stack.push_back(mrca);
  const double t = p->time;
  nodelet* oback = p->orig_back;
  while (!stack.empty()) {
    nodelet* n = stack.back();
    stack.pop_back();
    nodelet* low = (n == oback) ? p->orig_sister : n;
    // Branches below a node younger than t end below t: nothing to find there.
    if (low->type != 't' && low->tyme > t) {
      nodelet *c1, *c2;
      children(low, &c1, &c2);
      stack.push_back(c2);
      stack.push_back(c1);
    }
    if (!(low->tyme < t)) continue;
    // Step up through the events of the branch (and past orig_back, which is
    // cut out) to the highest node still below t.
    nodelet* seg = low;
    nodelet* up = showtop(seg->back);
    while ((up->type == 'm' || up->type == 'd' || up == oback) && up->tyme < t) {
      seg = up;
      up = showtop(seg->back);
    }
    if (seg->pop == pop && up->actualpop == pop && seg->tyme < t && t < up->tyme) {
      if (*count >= static_cast<long>(targets.size())) targets.resize(*count + 100);
      targets[(*count)++] = seg;
    }
  }
}

long chooseTarget(proposal* p, long pop) {
  nodelet* mrca = crawlback(p->root->next);
  p->target = p->target_segment = p->target_sister = nullptr;
  if (p->time > mrca->tyme) GENEALOGY_FAIL("Wrong Time for action in chooseTarget()\n");
  long count = 0;
  findbordernodes(mrca, p, pop, p->targets, &count);
  if (count == 0) return 0;
  take_target(p, mrca, p->targets[random_integer(0, count - 1)]);
  return count;
}

long choose_counted_target(proposal* p, long pop, long known) {
  if (known <= 0 || p->orig_back == nullptr || p->orig_sister == nullptr || p->orig == nullptr)
    return chooseTarget(p, pop);
  nodelet* mrca = crawlback(p->root->next);
  p->target = p->target_segment = p->target_sister = nullptr;
  if (p->time > mrca->tyme) GENEALOGY_FAIL("Wrong Time for action in chooseTarget()\n");
  long pick = random_integer(0, known - 1);
  nodelet* seg = nullptr;
  border_walk(mrca, p, pop, [&pick, &seg](nodelet* q) {
    if (pick-- > 0) return false;
    seg = q;
    return true;
  });
  // Fewer targets than the time list counts: the list does not describe
  // the genealogy; the update is given up rather than drawn from it.
  if (seg == nullptr) return -1;
  take_target(p, mrca, seg);
  return known;
}

double calc_time_per_line(proposal* p, char /*lastkind*/, long /*last_pop_below*/, int samepop,
                          double t, char* kind, long pop, long* newpop) {
  world* w = p->world;
  long numpop = w->numpop;
  long period = period_of_time(w, t);
  double mu = locus_mu(w);
  double best = GENEALOGY_NEVER;
  *kind = ' ';
  *newpop = pop;
  if (samepop) {
    double h = locus_inheritance(w);
    best = t - 0.5 * h * mu * sky_multiplier(w, period, pop) * w->param0[pop] * std::log(randum());
    *kind = 'c';
  }
  if (numpop > 1) {
    long first = mstart_of(pop, numpop);
    for (long i = first; i < first + numpop - 1; ++i) {
      double sky = sky_multiplier(w, period, i);
      if (!(sky > 0.0)) sky_mismatch(i, sky, mu);
      double r = sky * geo_weight(w, i) * w->param0[i] / mu;
      double u = randum();
      if (!(r > 0.0)) continue;
      double cand = t - std::log(u) / r;
      if (cand <= best) {
        best = cand;
        *kind = 'm';
        *newpop = source_of(i, numpop);  // the route's source only for the earliest (two divisions)
      }
    }
  }
  char e;
  long a, b;
  double d = time_to_speciate(w, pop, &e, &a, &b, t);
  if (d < GENEALOGY_NEVER && t + d <= best) {
    best = t + d;
    *kind = 'd';
    *newpop = b;
  }
  return best;
}

int beyond_last_node(proposal* p, timelist_entry* entries, long n) {
  nodelet* seg = (n >= 1) ? entries[n - 1].eventnode : crawlback(p->root->next);
  p->target_segment = seg;
  if (seg->type == 'm' || seg->type == 'd') {
    nodelet* t = crawlback(seg->next);
    p->target = (t == p->orig_back) ? p->orig_sister : t;
  } else {
    p->target = seg;
  }
  p->target_sister = nullptr;
  p->beyond = 1;
  nodelet* orig = p->orig;
  double last1 = p->event_count > 0 ? p->event_table[p->event_count - 1].time : orig->tyme;
  double start = seg->tyme > last1 ? seg->tyme : last1;
  // Up to orig_back's old time the other lineage's path is part of the
  // genealogy that is kept (it is the path of the MRCA's lineage), so only
  // the travelling lineage moves there; above it both lineages are free.
  double stop1 = start;
  if (!resimulation_release_phase1 && p->orig_back->tyme > start) stop1 = p->orig_back->tyme;
  p->time = start;
  while (p->time < stop1) {
    long pop1 = lineage_pop(p->event_table, p->event_count, orig);
    char lastkind = p->event_count > 0 ? p->event_table[p->event_count - 1].type : ' ';
    long lastbelow = p->event_count > 0 ? p->event_table[p->event_count - 1].pop_below : -1;
    char kind;
    long newpop;
    double t = calc_time_per_line(p, lastkind, lastbelow, pop1 == seg->pop, p->time, &kind, pop1,
                                  &newpop);
    // A period boundary below stop1 changes the rates there: draw again
    // from it, also when the draw lies beyond stop1.
    double boundary = next_period_boundary(p->world, p->time);
    if (t > boundary && boundary < stop1) {
      p->time = boundary;
      continue;
    }
    if (t >= stop1) break;
    p->time = t;
    if (kind == 'c') return 1;
    if (!tolvary(p, orig, kind, newpop)) return 0;
  }
  if (p->time < stop1) p->time = stop1;
  for (;;) {
    long pop1 = lineage_pop(p->event_table, p->event_count, orig);
    long pop2 = lineage_pop(p->root_event_table, p->root_event_count, seg);
    char last1k = p->event_count > 0 ? p->event_table[p->event_count - 1].type : ' ';
    long last1b = p->event_count > 0 ? p->event_table[p->event_count - 1].pop_below : -1;
    char last2k = p->root_event_count > 0 ? p->root_event_table[p->root_event_count - 1].type : ' ';
    long last2b =
        p->root_event_count > 0 ? p->root_event_table[p->root_event_count - 1].pop_below : -1;
    int same = pop1 == pop2;
    char k1, k2;
    long np1, np2;
    // The pair coalesces at the pair's rate: only the travelling lineage
    // draws it; both draw their migrations and divergences.
    double t1 = calc_time_per_line(p, last1k, last1b, same, p->time, &k1, pop1, &np1);
    double t2 = calc_time_per_line(p, last2k, last2b, 0, p->time, &k2, pop2, &np2);
    bool second = t2 <= t1;
    double t = second ? t2 : t1;
    if (t >= 1e10) return 0;
    // Rates change at a period boundary of time-varying parameters: no event
    // before it, draw again from there.
    double boundary = next_period_boundary(p->world, p->time);
    if (t > boundary) {
      p->time = boundary;
      continue;
    }
    p->time = t;
    char kind = second ? k2 : k1;
    if (kind == 'c') return 1;
    int ok = second ? tolvaryb(p, seg, kind, np2) : tolvary(p, orig, kind, np1);
    if (!ok) return 0;
  }
}

namespace {

// ln of each mantissa bin's upper end, rounded up.
struct neglog_table {
  double ln_upper[128];
  neglog_table() {
    for (int b = 0; b < 128; ++b) ln_upper[b] = std::nextafter(std::log(1.0 + (b + 1) / 128.0), 2.0);
  }
};
const neglog_table neglog_bins;

}  // namespace

// u = m 2^e with m in [1, 2) in one of 128 bins of the mantissa gives
// -ln u >= -e ln 2 - ln(upper end of m's bin). The margins cover the terms'
// rounding (below 1e-13 for any exponent) and that of -std::log(u).
double neglog_lower(double u) {
  uint64_t bits;
  std::memcpy(&bits, &u, sizeof bits);
  const long e = static_cast<long>(bits >> 52) - 1023;  // u is positive
  const double ln2_low = 0.69314718055994528622676398299518041312694549560546875 * (1.0 - 0x1p-50);
  const double value = static_cast<double>(-e) * ln2_low - neglog_bins.ln_upper[(bits >> 45) & 127];
  return (value - 1e-12) * (1.0 - 0x1p-50);
}

double walk_bound_factor(double denom) {
  const double c = 2.0 / denom;
  return c >= DBL_MIN && c <= DBL_MAX ? c : HUGE_VAL;
}

namespace {

// The walk reads the intervals of the genealogy without the cut subtree and
// orig_back, from the first one above orig upward. Two views give them: the
// proposal's own copy of that list, or the chain's list read in place, which
// skips the cut nodes and takes the cut lineage off each interval's counts.

// The local list the proposal built (construct_localtimelist).
struct local_view {
  timelist* list;
  long k = 0;
  bool start(double t0) {
    const std::vector<timelist_entry>& E = list->entries;
    while (k < list->used && !(E[k].age > t0 && E[k].age - t0 >= 1e-15)) ++k;
    return k < list->used;
  }
  double age() const { return list->entries[k].age; }
  const long* lineages() const { return list->entries[k].lineages; }
  long lines(long pop) const { return list->entries[k].lineages[pop]; }
  // Age of the entry below the current one (-1: none).
  double below() const { return k > 0 ? list->entries[k - 1].age : -1.0; }
  double last_age() const { return list->used >= 2 ? list->entries[list->used - 2].age : 0.0; }
  void mark_period(long period) { list->entries[k].time_element = period; }
  bool next() {
    if (k + 1 >= list->used) return false;
    ++k;
    return true;
  }
  timelist_entry* entries() const { return list->entries.data(); }
  long last() const { return list->used - 1; }
};

inline bool cut_marked(const nodelet* n) { return (n->tagged & PROPOSAL_CUT_MARK) != 0; }

// What a node adds to the lineage counts below it, read from the root down
// (as add_partlineages counts): a coalescence one lineage, an event moves
// one from its older to its younger population.
inline void add_node_change(const nodelet* n, long* row, long sign) {
  row[n->actualpop] += sign;
  if (n->type == 'm' || n->type == 'd') row[n->pop] -= sign;
}

// The chain's list in place. Above orig only orig's branch events and
// orig_back are cut; they are marked, and `cut` holds what the marked
// entries at or above the current one add to its counts, so that the row
// the walk sees is the chain's row less `cut`: the local list's row, entry
// for entry (both count from the same root row down). The walk with the
// rates reads one population's count (lines); the whole row is formed only
// for the plain draw (lineages).
struct chain_view {
  const timelist* list;
  long* row;  // the current interval's counts without the cut lineage (lineages)
  long* cut;  // the marked entries' change at or above the current entry
  long numpop;
  long highest;  // entry of the highest node the walk reaches, below the root
  long k = 0;
  double low = -1.0;  // see below()
  // The list's entries and their count, read once: the walk does not change the list.
  const timelist_entry* E = list->entries.data();
  long used = list->used;
  void skip_marked() {
    while (k < used && cut_marked(E[k].eventnode)) add_node_change(E[k++].eventnode, cut, -1);
  }
  bool start(double t0) {
    // Ages ascend, and the test is monotone in the age.
    const timelist_entry* first = std::partition_point(E, E + used, [t0](const timelist_entry& e) {
      return !(e.age > t0 && e.age - t0 >= 1e-15);
    });
    k = first - E;
    low = k > 0 ? E[k - 1].age : -1.0;
    skip_marked();
    return k < used;
  }
  double age() const { return E[k].age; }
  const long* lineages() {
    for (long j = 0; j < numpop; ++j) row[j] = E[k].lineages[j] - cut[j];
    return row;
  }
  long lines(long pop) const { return E[k].lineages[pop] - cut[pop]; }
  // The highest age below the current entry of a node that is not cut
  // (-1: none); the walk's start takes every entry below it.
  double below() const { return low; }
  double last_age() const { return E[highest].age; }
  void mark_period(long) {}
  bool next() {
    if (k + 1 >= used) return false;
    low = E[k].age;
    ++k;
    skip_marked();
    return true;
  }
  timelist_entry* entries() const { return const_cast<timelist_entry*>(E); }
  long last() const { return highest + 1; }
};

// The rates of eventtime_single for one population and period, formed at
// the walk's first draw there instead of at every draw: the coalescence
// denominator, per route into `pop` the migration rate or why it draws
// nothing ('0' closed) or must fail ('d', 's' a multiplier that is not
// positive). The same products in the same order as eventtime_single's.
void fill_walk_rates(proposal* p, world* w, long pop, long period) {
  const long numpop = w->numpop;
  const double mu = locus_mu(w);
  const std::vector<std::vector<double>>& sky_rows = w->timeparams;
  const long nsky = static_cast<long>(sky_rows.size());
  auto sky_of = [&sky_rows, nsky, period](long position) {
    if (position >= nsky) return 1.0;
    const std::vector<double>& row = sky_rows[position];
    return static_cast<long>(row.size()) > period ? row[period] : 1.0;
  };
  const double* param = w->param0.data();
  p->walk_coal_denom[pop] = mu * locus_inheritance(w) * sky_of(pop) * param[pop];
  const std::string* letters = w->wopt != nullptr ? &w->wopt->custm2 : nullptr;
  const long nletters = letters != nullptr ? static_cast<long>(letters->size()) : 0;
  const std::vector<double>* geo = w->wdata != nullptr ? &w->wdata->geo : nullptr;
  const long ngeo = geo != nullptr ? static_cast<long>(geo->size()) : 0;
  char* kinds = p->walk_mig_kind.data();
  double* rates = p->walk_mig_rate.data();
  const long first = mstart_of(pop, numpop);
  for (long i = first; i < first + numpop - 1; ++i) {
    const char letter = i < nletters ? (*letters)[i] : '*';
    if (letter == '0') {
      kinds[i] = '0';
    } else if (letter == 'd') {
      kinds[i] = 'd';
    } else {
      const double sky = sky_of(i);
      if (!(sky > 0.0)) {
        kinds[i] = 's';
        rates[i] = sky;
      } else {
        kinds[i] = 'r';
        rates[i] = (i < ngeo ? (*geo)[i] : 1.0) * param[i] * sky / mu;
      }
    }
  }
  p->walk_period[pop] = period;
}

// What the draws of one population and period read, held in the walk's
// locals (formed where the population or the period changes): the routes
// into `pop` and the factor of the coalescence bound.
struct walk_segment {
  long pop = -1;
  long period = -1;
  long first = 0;  // the routes into pop: first .. stop - 1
  long stop = 0;
  double coal_factor = 0.0;  // walk_bound_factor of pop's denominator
  // The open routes in their order (position, rate) for skip_quiet_intervals;
  // quiet_ok: it may run (no divergence model, every route open ('r') or
  // closed ('0'), at most quiet_max open).
  static constexpr long quiet_max = 16;
  bool quiet_ok = false;
  long open = 0;
  long open_pos[quiet_max];
  double open_rate[quiet_max];
};

// Forms the segment of pop and period (their rates filled where this walk
// has not yet formed them).
void enter_segment(proposal* p, world* w, walk_segment& s, long pop, long period, bool bounded) {
  if (p->walk_period[pop] != period) fill_walk_rates(p, w, pop, period);
  const long numpop = w->numpop;
  s.pop = pop;
  s.period = period;
  s.first = mstart_of(pop, numpop);
  s.stop = numpop >= 2 ? s.first + numpop - 1 : s.first;
  s.coal_factor = walk_bound_factor(p->walk_coal_denom[pop]);
  s.quiet_ok = bounded && s.stop - s.first <= 64;  // the routes fit the mask of the bounded ones
  s.open = 0;
  const char* kinds = p->walk_mig_kind.data();
  for (long i = s.first; i < s.stop && s.quiet_ok; ++i) {
    if (kinds[i] == '0') continue;
    if (kinds[i] != 'r' || s.open >= walk_segment::quiet_max) {
      s.quiet_ok = false;
      break;
    }
    s.open_pos[s.open] = i;
    s.open_rate[s.open] = p->walk_mig_rate[i];
    ++s.open;
  }
}

// The exact part of eventtime_with_rates: the times of the candidates the
// bound did not put past the interval's end, from the uniforms drawn.
[[gnu::noinline]] double eventtime_exact(proposal* p, world* w, const walk_segment& s, const double* draws,
                                         const char* kinds, const double* rates, long lines, bool bounded,
                                         bool coal_past, std::uint64_t routes_past, char* event, double x,
                                         long* to, long* from) {
  const long pop = s.pop;
  const long first = s.first;
  const long stop = s.stop;
  double best = GENEALOGY_NEVER;
  *event = 'c';
  if (lines > 0 && !coal_past) {
    const double rate = 2.0 * static_cast<double>(lines) / p->walk_coal_denom[pop];
    const double u = draws[0];
    best = -std::log(u) / rate;
    if (best < 0.0)
      warning("%i> x=%f in timecoal [denom=%f lines=%li r=%f inh=%f rate=%f timethetarate=%f]\n", 0, best,
              p->walk_coal_denom[pop], lines, u, locus_inheritance(w), rate, sky_multiplier(w, s.period, pop));
  }
  if (w->numpop >= 2) {
    double tm = GENEALOGY_NEVER;
    long mfrom = pop;
    bool found = false;
    for (long i = first; i < stop; ++i) {
      if (kinds[i] == '0' || (i - first < 64 && ((routes_past >> (i - first)) & 1U) != 0)) continue;
      const double t = -std::log(draws[i]) / rates[i];
      if (t < tm) {
        tm = t;
        found = true;
        mfrom = source_of(i, w->numpop);
      }
    }
    if (tm < best) {
      best = tm;
      *event = found ? 'm' : ' ';
      *from = mfrom;
    }
  }
  if (!bounded) return closing_divergence(w, pop, x, best, event, to, from);
  // Without divergence models closing_divergence draws nothing and keeps the
  // earliest event.
  if (*event == 'm' && *to == *from) GENEALOGY_FAIL("FAIL");
  if (best >= GENEALOGY_NEVER) *event = ' ';
  return best;
}

// eventtime_single with the rates of fill_walk_rates for a lineage in `pop`
// with `lines` other lineages there: the same draws, values and messages.
// The walk reads the event only when its time falls before `end`, the end
// of the interval; when bounds of the waiting times show that every
// candidate falls at or past it (`bounded`: no divergence model), the logs
// are not taken and the result is GENEALOGY_NEVER with kind ' '. With
// divergence models the divergence time is always drawn. The candidates the
// bound puts past `end` are left out: they cannot be the earliest one where
// that falls before `end`, and where none does the walk reads no event.
// Both ways draw the same uniforms, so the stream is the same. Inlined into
// the walk, one call per interval.
[[gnu::always_inline]] inline double eventtime_with_rates(proposal* p, world* w, const walk_segment& s,
                                                          double* draws, const char* kinds,
                                                          const double* rates, long lines, bool bounded,
                                                          char* event, double x, long* to, long* from,
                                                          double end) {
  const long pop = s.pop;
  const long first = s.first;
  const long stop = s.stop;
  const double span = end - x;
  const double span_bound = walk_bound_span(span);
  const bool coal = lines > 0;
  bool past = bounded && end < GENEALOGY_NEVER;
  bool coal_past = false;
  // bit i - first: that route's time is past end (routes past the 64 bits
  // of the mask are always formed)
  std::uint64_t routes_past = 0;
  if (coal) {
    draws[0] = randum();
    coal_past = walk_surely_past(draws[0], span_bound * static_cast<double>(lines) * s.coal_factor);
    past = past && coal_past;
  }
  for (long i = first; i < stop; ++i) {
    const char kind = kinds[i];
    if (kind != 'r') {
      if (kind == '0') continue;
      if (kind == 'd') GENEALOGY_FAIL("should not go here");
      sky_mismatch(i, rates[i], locus_mu(w));
    }
    draws[i] = randum();
    // a rate that is not positive is never bounded (its time is formed)
    const bool route_past = i - first < 64 && rates[i] > 0.0 && walk_surely_past(draws[i], span_bound * rates[i]);
    if (route_past) routes_past |= std::uint64_t{1} << (i - first);
    past = past && route_past;
  }
  *to = *from = pop;
  if (past) {
    *event = ' ';
    return GENEALOGY_NEVER;
  }
  return eventtime_exact(p, w, s, draws, kinds, rates, lines, bounded, coal_past, routes_past, event, x, to,
                         from);
}

// How skip_quiet_intervals stopped.
enum class quiet_stop {
  drawn,    // in an interval whose draws are made and where an event may fall
  general,  // before drawing, at an interval the general step takes (a period boundary inside, past the last node)
  last,     // past the last interval of the list (the walk goes on above the last node)
};

// The walk's common case in a tight loop: from `start` in the current
// interval, the intervals of one population and period where every
// candidate's waiting time is bounded past the interval's end. Each draws
// what eventtime_with_rates draws there, in the same order, and moves on as
// the walk does with no event. It stops before an interval that ends at a
// period boundary or lies past `last`, or after the draws of an interval
// where an event may fall (`lines`, `coal_past` and `routes_past` then tell
// eventtime_exact what was drawn). The view is copied into locals so that
// the stream's refill, a call, does not make every read go to memory again.
// `routes` > 0: an instance for that many open routes (one: two
// populations), its route loop unrolled; 0: any number (s.open).
template <class view, long routes>
[[gnu::noinline]] quiet_stop skip_quiet_intervals(view& v_out, const walk_segment& s, double* draws, double& start,
                                                  double upper, double last, long period, long* lines_out,
                                                  bool* coal_past_out, std::uint64_t* routes_past_out) {
  view v = v_out;
  double x = start;
  const long pop = s.pop;
  const long first = s.first;
  const long open = routes > 0 ? routes : s.open;
  const double coal_factor = s.coal_factor;
  quiet_stop result;
  for (;;) {
    const double age = v.age();
    if (!(age <= last) || !(age <= upper)) {
      result = quiet_stop::general;
      break;
    }
    v.mark_period(period);
    const long lines = v.lines(pop);
    const double span_bound = walk_bound_span(age - x);
    bool past = age < GENEALOGY_NEVER;
    bool coal_past = false;
    if (lines > 0) {
      const double u = randum();
      draws[0] = u;
      coal_past = walk_surely_past(u, span_bound * static_cast<double>(lines) * coal_factor);
      past = past && coal_past;
    }
    std::uint64_t routes_past = 0;
    for (long r = 0; r < open; ++r) {
      const double u = randum();
      const long i = s.open_pos[r];
      draws[i] = u;
      const double rate = s.open_rate[r];
      const bool route_past = rate > 0.0 && walk_surely_past(u, span_bound * rate);
      if (route_past) routes_past |= std::uint64_t{1} << (i - first);
      past = past && route_past;
    }
    if (!past) {
      *lines_out = lines;
      *coal_past_out = coal_past;
      *routes_past_out = routes_past;
      result = quiet_stop::drawn;
      break;
    }
    x = age;
    if (!v.next()) {
      result = quiet_stop::last;
      break;
    }
  }
  v_out = v;
  start = x;
  return result;
}

// The walk; `rates` draws with the rates of fill_walk_rates (one instance
// each way, so that the draw is inlined into the loop).
template <bool rates, class view>
int resimulate_walk_with(proposal* p, view& v) {
  world* w = p->world;
  nodelet* orig = p->orig;
  const double t0 = orig->tyme;
  if (t0 < 0.0) GENEALOGY_FAIL("Abort time was negative");
  if (!v.start(t0)) return RESIM_FAIL;
  const double last = v.last_age();
  const std::vector<double>& bounds = w->timeelement_bounds;
  const long nbounds = static_cast<long>(bounds.size());
  long period = period_of_time(w, t0);
  double start = t0;
  p->time = t0;
  const bool bounded = w->nspecies == 0 || w->species == nullptr;
  if (rates) std::fill(p->walk_period.begin(), p->walk_period.begin() + w->numpop, -1L);
  // The period's upper boundary and the lineage's population change only
  // where the walk moves past a boundary or records an event.
  double upper = (period + 1 < nbounds) ? bounds[period + 1] : 1.7976931348623157e308;
  long pop = lineage_pop(p->event_table, p->event_count, orig);
  // The rates' arrays and the current population and period's constants in
  // locals: the draws' stream may refill in a call, after which anything
  // read through the proposal would be read again.
  double* const draws = p->walk_draws.data();
  const char* const kinds = p->walk_mig_kind.data();
  const double* const mig_rates = p->walk_mig_rate.data();
  walk_segment seg;
  while (v.age() <= last) {
    // The intervals where nothing happens go by in skip_quiet_intervals;
    // from where it stops the step below goes on as without it.
    [[maybe_unused]] quiet_stop quiet = quiet_stop::general;
    [[maybe_unused]] long quiet_lines = 0;
    [[maybe_unused]] bool quiet_coal_past = false;
    [[maybe_unused]] std::uint64_t quiet_routes_past = 0;
    if constexpr (rates) {
      if (pop != seg.pop || period != seg.period) enter_segment(p, w, seg, pop, period, bounded);
      if (seg.quiet_ok) {
        quiet = seg.open == 1 ? skip_quiet_intervals<view, 1>(v, seg, draws, start, upper, last, period, &quiet_lines,
                                                              &quiet_coal_past, &quiet_routes_past)
                              : skip_quiet_intervals<view, 0>(v, seg, draws, start, upper, last, period, &quiet_lines,
                                                              &quiet_coal_past, &quiet_routes_past);
        if (quiet == quiet_stop::last) break;
        if (quiet == quiet_stop::general && !(v.age() <= last)) break;
      }
    }
    const double age = v.age();
    const double end = age < upper ? age : upper;
    v.mark_period(period);
    char kind;
    long to, from;
    double dt;
    // A negative time is drawn again, up to 100 times.
    int redraw = -1;
    do {
      if constexpr (rates) {
        if (quiet == quiet_stop::drawn && redraw < 0) {
          to = from = pop;
          dt = eventtime_exact(p, w, seg, draws, kinds, mig_rates, quiet_lines, bounded, quiet_coal_past,
                               quiet_routes_past, &kind, start, &to, &from);
        } else {
          dt = eventtime_with_rates(p, w, seg, draws, kinds, mig_rates, v.lines(pop), bounded, &kind, start, &to,
                                    &from, end);
        }
      } else {
        dt = eventtime_single(p, w, pop, period, v.lineages(), &kind, start, &to, &from);
      }
      if (redraw >= 0)
        std::printf("%i> event=%c to=%li from=%li x=%f age+x=%f nexttime%f\n", 0, kind, to, from, dt,
                    start + dt, end);
      ++redraw;
    } while (dt < 0.0 && redraw < 100);
    if (dt < 0.0) GENEALOGY_FAIL("smaller than 0");
    double tm = start + dt;
    if (tm < 0.0 || std::isnan(tm)) GENEALOGY_FAIL("abort");
    p->time = tm;
    if (tm < t0) {
      std::printf(
          "%i> Proposal failed because of unordered entry in time list, abort this "
          "sample\nProposed time=%f origin time=%f nexttime=%f, deltatime=%f\n",
          0, tm, t0, end, start);
      return RESIM_FAIL;
    }
    if (tm < end) {
      if (kind == 'c') {
        // With every node of the list off the time, the interval's count in
        // pop is the number of branches the lineage can join.
        const long chosen =
            rates && v.below() < tm ? choose_counted_target(p, pop, v.lines(pop)) : chooseTarget(p, pop);
        if (chosen > 0) return RESIM_COALESCED;
        if (chosen < 0) return RESIM_FAIL;
        if (!tolvary(p, orig, 'c', -1)) return RESIM_FAIL;
      } else if (!tolvary(p, orig, kind, kind == 'm' ? from : -1)) {
        return RESIM_FAIL;
      }
      pop = lineage_pop(p->event_table, p->event_count, orig);
      start = tm;
      continue;
    }
    start = end;
    if (end == age) {
      if (!v.next()) break;
    } else {
      ++period;  // a period boundary inside the interval
      upper = (period + 1 < nbounds) ? bounds[period + 1] : 1.7976931348623157e308;
    }
  }
  return beyond_last_node(p, v.entries(), v.last()) ? RESIM_COALESCED : RESIM_FAIL;
}

template <class view>
int resimulate_walk(proposal* p, view& v) {
  const world* w = p->world;
  const bool with_rates = bookkeeping_speedups && static_cast<long>(p->walk_coal_denom.size()) >= w->numpop &&
                          static_cast<long>(p->walk_period.size()) >= w->numpop &&
                          static_cast<long>(p->walk_mig_kind.size()) >= w->numpop2 &&
                          static_cast<long>(p->walk_draws.size()) >= w->numpop2;
  return with_rates ? resimulate_walk_with<true>(p, v) : resimulate_walk_with<false>(p, v);
}

// Marks (or unmarks) orig's branch events and orig_back.
void mark_cut_branch(proposal* p, bool on) {
  auto mark = [on](nodelet* n) {
    if (on)
      n->tagged |= PROPOSAL_CUT_MARK;
    else
      n->tagged &= ~PROPOSAL_CUT_MARK;
  };
  for (nodelet* q = p->orig->back; q != nullptr && (q->type == 'm' || q->type == 'd'); q = showtop(q)->back)
    mark(showtop(q));
  mark(p->orig_back);
}

}  // namespace

int resimulate_lineage(proposal* p, timelist* local) {
  local_view v{local};
  return resimulate_walk(p, v);
}

int resimulate_lineage_in_place(proposal* p) {
  const timelist* list = p->world->treetimes;
  const long numpop = p->numpop;
  if (list == nullptr || list->used < 2 || list->numpop != numpop ||
      static_cast<long>(p->cut_row.size()) < numpop)
    return RESIM_NOT_IN_PLACE;
  mark_cut_branch(p, true);
  const timelist_entry* E = list->entries.data();
  long highest = list->used - 2;
  if (cut_marked(E[highest].eventnode)) {
    // orig_back is the MRCA: the walk ends at the top node of orig_sister's
    // branch, which must then be the last uncut entry of the list (another
    // node there, of the cut subtree or tied with it: the copy handles it).
    nodelet* oback = p->orig_back;
    nodelet* toward_orig = crawlback(p->orig);
    const nodelet* top = (oback->next == toward_orig ? oback->next->next : oback->next)->back;
    while (highest > 0 && cut_marked(E[highest].eventnode)) --highest;
    if (E[highest].eventnode != top) {
      mark_cut_branch(p, false);
      return RESIM_NOT_IN_PLACE;
    }
  } else if (!(E[highest].age > p->orig->tyme)) {
    // A highest node no older than orig may belong to the cut subtree,
    // which is not marked.
    mark_cut_branch(p, false);
    return RESIM_NOT_IN_PLACE;
  }
  long* cut = p->cut_row.data();
  std::fill(cut, cut + numpop, 0L);
  const double t0 = p->orig->tyme;
  // The marked entries the walk starts at or below: those whose age passes
  // the walk's start test.
  for (nodelet* q = p->orig->back;; q = showtop(q)->back) {
    nodelet* top = showtop(q);
    if (top->tyme > t0 && top->tyme - t0 >= 1e-15) add_node_change(top, cut, 1);
    if (top == p->orig_back) break;
  }
  chain_view v{list, p->local_row.data(), cut, numpop, highest};
  const int result = resimulate_walk(p, v);
  mark_cut_branch(p, false);
  return result;
}
