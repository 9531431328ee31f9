/*
 * Builds the genealogy a chain starts from. buildtree is the entry for a locus: it drops the old
 * tree, makes the tips, then takes a user tree, a tree derived from the data or a random one, and
 * finally sets branch lengths and allocates likelihood blocks. random_start_genealogy does the
 * tree part alone for tips that already exist. Both rely on nodep holding the tips first and the
 * interior nodes right after them, and on w->root being allocated before a tree is hung below it.
 * fix_times then can replace random times by expected ones.
 */
#include "sampler/startgenealogy.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/options.h"
#include "data/data.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "data/sequence.h"
#include "data/summary.h"
#include "sampler/datastart.h"
#include "sampler/genealogy_support.h"
#include "sampler/mcmc1.h"
#include "sampler/mcmc2.h"
#include "sampler/tipdata.h"
#include "sampler/treefile.h"
#include "sampler/tree.h"
#include "sampler/usertree.h"
#include "sampler/world.h"

namespace {

struct tip_age {
  nodelet* tip;
  double age;
};

}  // namespace

// The link must be set on both sides, since walks go up and down the tree through back.
void hang(nodelet* slot, nodelet* child) {
  slot->back = child;
  child->back = slot;
}

// The nodelets of one node form a ring through next and must agree on time and population; the
// loop stops when it is back at top, so the ring has to be closed.
void set_ring(nodelet* top, double t, long pop) {
  nodelet* q = top;
  do {
    q->tyme = t;
    q->pop = q->actualpop = pop;
    q = q->next;
  } while (q != top);
}

// Simulates lineages back in time from the tips until one is left. Each round every active lineage
// draws its next event and the earliest one happens. It needs n tips in nodep[0..n-1], interior
// nodes from nodep[n] on, and an allocated root.
void my_random_tree(world* w, long n) {
  precalc_world(w);
  const long numpop = w->numpop;
  std::vector<tip_age> tips(n + 1);
  for (long i = 0; i < n; ++i) tips[i] = {w->nodep[i], w->nodep[i]->tyme};
  std::stable_sort(tips.begin(), tips.begin() + n,
                   [](const tip_age& a, const tip_age& b) { return a.age < b.age; });
  // The extra entry lets tips[next_tip].age be read after the last tip has entered; its age never
  // comes before an event.
  tips[n] = {nullptr, GENEALOGY_NEVER};
  std::vector<nodelet*> active;
  active.reserve(n);
  std::vector<long> counts(numpop, 0);
  long next_tip = 0;
  // The clock starts at the youngest tip: nothing happens below the tips.
  double t = n > 0 ? tips[0].age : 0.0;
  // Joining n tips takes n - 1 nodes, at nodep[n] to nodep[2n - 2]; for four tips these are 4, 5
  // and 6.
  long next_interior = n;
  // Rates far too large for the population sizes would grow the genealogy
  // until memory runs out.
  const long event_limit = genealogy_event_limit(numpop);
  long events = 0;
  while (next_tip < n || active.size() > 1) {
    while (next_tip < n && tips[next_tip].age <= t) {
      active.push_back(tips[next_tip].tip);
      ++counts[tips[next_tip].tip->pop];
      ++next_tip;
    }
    if (next_tip >= n && active.size() <= 1) break;
    double best = GENEALOGY_NEVER;
    char kind = '_';
    long chosen = -1, into = -1, left = -1;
    const long period = period_of_time(w, t);
    for (long i = 0; i < static_cast<long>(active.size()); ++i) {
      long pop = active[i]->pop;
      if (counts[pop] <= 0) GENEALOGY_FAIL("node in pop without lineage");
      // The lineage is taken out while it draws, so counts holds the others it can meet; it is put
      // back right after, before the next lineage draws.
      --counts[pop];
      char ev;
      long to, from;
      double dt = eventtime_single(nullptr, w, pop, period, counts.data(), &ev, t, &to, &from);
      ++counts[pop];
      if (dt < best) {
        best = dt;
        kind = ev;
        chosen = i;
        // Names run forward in time: going back, the lineage leaves `to` and enters `from`.
        left = to;
        into = from;
      }
    }
    const double a = tips[next_tip].age;
    // A tip that enters before the drawn event changes the lineage counts, so the draws are thrown
    // away. With t = 0, best = 0.5 and a tip at 0.3, the clock stops at 0.3 and all lineages draw
    // again.
    if (a > t && a < GENEALOGY_NEVER && a < t + best) {
      t = a;  // the next tip enters first
      continue;
    }
    if (best < GENEALOGY_NEVER) {
      t += best;
      nodelet* lineage = active[chosen];
      if (kind == 'c') {
        long pop = lineage->pop;
        // a partner drawn uniformly among the other lineages of the population
        long others = counts[pop] - 1;
        long pick = random_integer(0, others - 1);
        long partner = -1;
        // Counts down over the lineages of this population other than the chosen one, so pick = 0
        // takes the first of them and pick = others - 1 the last.
        for (long i = 0; i < static_cast<long>(active.size()); ++i) {
          if (i == chosen || active[i]->pop != pop) continue;
          if (pick-- == 0) {
            partner = i;
            break;
          }
        }
        if (partner < 0 || next_interior > 2 * n - 2) GENEALOGY_FAIL("wrong type");
        nodelet* node = w->nodep[next_interior++];
        set_ring(node, t, pop);
        hang(node->next, lineage);
        hang(node->next->next, active[partner]);
        // The node is stored before the last entry moves into the partner's place, because the
        // chosen lineage may itself be that last entry.
        active[chosen] = node;
        active[partner] = active.back();
        active.pop_back();
        // Two lineages leave the population and their ancestor enters it, so the count falls by
        // one.
        --counts[pop];
      } else if (kind == 'm' || kind == 'd') {
        if (++events > event_limit) too_many_events(w);
        nodelet* event = add_migration(w, lineage, kind, into, left, t - lineage->tyme);
        // Both nodelets of the event get the clock time itself, so they agree exactly with t and
        // not just up to the rounding of a sum.
        event->tyme = event->next->tyme = t;
        active[chosen] = event;
        --counts[left];
        ++counts[into];
      } else {
        GENEALOGY_FAIL("wrong type");
      }
    } else if (next_tip < n) {
      t = a;
    } else {
      // Reached when no tip is left to enter and no lineage can have an event, so waiting longer
      // would not help.
      usererror(
          "The population model cannot join the populations: no migration route or divergence "
          "connects the lineages left in different populations (check custom-migration)\n");
    }
  }
  if (active.empty()) GENEALOGY_FAIL("problem in assigning nodelist[0] value");
  hang(w->root->next, active[0]);
}

// The tips must already be in the first n places of nodep; resizing keeps them. The root goes
// 10000 above the last common ancestor, the same distance buildtree and fix_times use.
void random_start_genealogy(world* w, long n) {
  if (static_cast<long>(w->nodep.size()) < 2 * n) w->nodep.resize(2 * n);
  allocateinterior(w->nodep, n, w->numpop);
  w->root = allocatepoproot();
  my_random_tree(w, n);
  nodelet* mrca = crawlback(w->root->next);
  set_ring(w->root, mrca->tyme + 10000.0, mrca->pop);
  set_top(w, mrca);
  set_v(mrca);
  w->sumtips = n;
  w->migration_count = 0;
  count_migrations(mrca, &w->migration_count);
  create_treetimelist(w, w->treetimes);
}

// Expected wait for the next event in the interval: one over the summed coalescence and migration
// rates. Two lineages in a single population with parameter 0.01 give 2 / 0.01 = 200, hence 0.005.
// Divergences are not part of the sum.
double inverse_logprob_noevent(world* w, const timelist_entry* entry) {
  const long numpop = w->numpop;
  double total = 0.0;
  for (long p = 0; p < numpop; ++p) {
    double k = static_cast<double>(entry->lineages[p]);
    double mig = 0.0;
    if (numpop > 1) {
      long first = numpop + p * (numpop - 1);
      for (long i = first; i < first + numpop - 1; ++i) mig += w->param0[i];
    }
    total += k * (k - 1.0) / w->param0[p] + k * mig;
  }
  if (total > 0.0) return 1.0 / total;
  // No event is possible at these rates; the huge value makes fix_times take its other step.
  return entry->eventnode->type == 't' ? entry->age : DBL_MAX;
}

// Respaces the events in their existing order, each one expected wait above the previous, and
// leaves tip ages alone. The interval list has to be current, because the lineage counts are read
// from it.
void fix_times(world* w, options* opt) {
  timelist* list = w->treetimes;
  if (list == nullptr || list->used < 2) return;
  // A user genealogy keeps the times it was given, and one from the data
  // the times scaled to it.
  if (opt != nullptr && (opt->useroldtree || start_from_data(opt))) {
    if (w->root != nullptr) set_v(crawlback(w->root->next));
    return;
  }
  // Sampling dates are already ages on the tips: start at the oldest tip.
  double a = 0.0;
  for (long i = 0; i < w->sumtips; ++i)
    if (w->nodep[i] != nullptr && w->nodep[i]->tyme > a) a = w->nodep[i]->tyme;
  for (long i = 0; i < list->used - 1; ++i) {
    timelist_entry& e = list->entries[i];
    if (e.eventnode->type == 't') continue;
    double b = inverse_logprob_noevent(w, &e);
    // A wait of 10000 or more is not used; the age reached so far is doubled instead, for example
    // from 0.2 to 0.4.
    a += (b < 10000.0) ? b : a;
    e.age = a;
    adjust_time(e.eventnode, a);
  }
  timelist_entry& last = list->entries[list->used - 1];
  last.age = a + 10000.0;
  nodelet* r = w->root;
  r->tyme = r->next->tyme = r->next->next->tyme = a + 10000.0;
  nodelet* mrca = crawlback(w->root->next);
  set_v(mrca);
  construct_tymelist(w, list);
}

// Allocates likelihood blocks down the tree by recursion. Migration and divergence nodes get none
// and are just passed through; tips get one only when tips is nonzero.
void allocate_x(nodelet* p, world* w, long locus, int tips) {
  if (p == nullptr) return;
  if (p->type == 't') {
    if (tips) alloc_seqx(w, p, locus);
    return;
  }
  if (p->type == 'm' || p->type == 'd') {
    allocate_x(p->next->back, w, locus, tips);
    return;
  }
  nodelet* top = showtop(p);
  if (top->type == 'r') {
    alloc_seqx(w, top, locus);
    allocate_x(top->next->back, w, locus, tips);
    return;
  }
  allocate_x(top->next->back, w, locus, tips);
  allocate_x(top->next->next->back, w, locus, tips);
  alloc_seqx(w, top, locus);
}

// The order matters: the old tree is freed before nodep is overwritten, the tips are made before
// the interior nodes are sized from their number, and the tree must be complete before allocate_x
// walks it.
void buildtree(world* w, options* opt, data* d, long locus) {
  char type = opt->datatype;
  number_genomes(type);  // ends the run for an unknown data type
  if (w->root != nullptr) free_tree(w, w->root);
  w->root = nullptr;
  w->sumtips = 0;
  w->migration_count = 0;
  w->locus = locus;
  which_nuview(w, opt->fast_likelihood, opt->micro_submodel);
  if (type == 'b') d->brownian_lowerbound = -1e13;
  if (type == 'a' && w->wdata != nullptr && locus < static_cast<long>(w->firstsublocus.size()) &&
      w->firstsublocus[locus] < static_cast<long>(d->maxalleles.size())) {
    // stationary allele frequency of the allele model
    double k = static_cast<double>(d->maxalleles[w->firstsublocus[locus]]);
    // Equal frequencies over k alleles: with k = 4, freq is 0.25 and freqlast 0.75.
    if (k > 0.0) {
      w->wdata->freq = 1.0 / k;
      w->wdata->freqlast = 1.0 - 1.0 / k;
    }
  }
  long expected = 0;
  for (long p = 0; p < d->numpop; ++p)
    if (p < static_cast<long>(d->numind.size()) && locus < static_cast<long>(d->numind[p].size()))
      expected += number_genomes(type) * d->numind[p][locus];
  // Room for the most tips the data can give plus the nodes joining them. With 20 expected tips
  // that is 42 places, of which 39 are needed.
  w->nodep.assign(2 * expected + 2, nullptr);
  makevalues(w, opt, d, locus);
  // A locus without tips ends here, before any interior node or root is allocated.
  if (w->sumtips == 0) return;
  long n = w->sumtips;
  allocateinterior(w->nodep, n, w->numpop);
  w->root = allocatepoproot();
  set_subloci_frequencies(w, opt, d, locus);
  init_tbl(w, locus);
  // Limited to the cold chain's first replicate, so the tables are not repeated by other chains or
  // replicates.
  if (w->cold && w->curreplicate == 0 && opt->progress) {
    print_seqfreqs(stdout, w, opt);
    print_ratetbl(stdout, w, locus, 'A');
    print_weights(stdout, w, opt, locus);
    if (opt->logfile_handle != nullptr) {
      print_seqfreqs(opt->logfile_handle, w, opt);
      print_ratetbl(opt->logfile_handle, w, locus, 'A');
      print_weights(opt->logfile_handle, w, opt, locus);
    }
  }
  nodelet* mrca = nullptr;
  if (opt->useroldtree) {
    // The user genealogy on the tips just made; without event comments the
    // populations and events come from parsimony.
    const int with_events = treereader(w, opt, d, locus);
    mrca = crawlback(w->root->next);
    if (!with_events) sankoff(w);
  } else if (start_from_data(opt) && data_start_genealogy(w, opt, n)) {
    mrca = crawlback(w->root->next);
  } else {
    my_random_tree(w, n);
    mrca = crawlback(w->root->next);
    set_ring(w->root, mrca->tyme + 10000.0, mrca->pop);
  }
  set_top(w, mrca);
  set_v(mrca);
  if (opt->useroldtree) data_start_parameters(w, opt, n);
  // Passing 0 leaves the tips out, so only interior nodes and the root get blocks here.
  allocate_x(w->root, w, locus, 0);
  if (type == 'b' && locus < static_cast<long>(w->wdata->maxalleles.size()))
    w->wdata->maxalleles[locus] = 3;
  w->migration_count = 0;
  count_migrations(mrca, &w->migration_count);
  // In simulator mode the whole process ends with the first genealogy printed, so nothing after
  // this call runs.
  if (simulator) {
    treeout(stdout, mrca, mrca, 0);
    std::fflush(stdout);
    std::exit(0);
  }
}
