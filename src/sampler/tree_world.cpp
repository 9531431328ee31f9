// Genealogy operations that read or write the chain's own fields.
#include <utility>

#include "sampler/tree.h"
#include "sampler/world.h"

// Only the nodes and the root change hands: each chain's treetimes, treelen and migration_count
// stay behind and describe the genealogy it gave away until they are rebuilt.
void swap_tree(world* a, world* b) {
  std::swap(a->nodep, b->nodep);
  std::swap(a->root, b->root);
  // Each chain's kept halves belong to the genealogy it had.
  ++a->block_epoch;
  ++b->block_epoch;
}

void create_treetimelist(world* w, timelist* list) { create_treetimelist(w->root, w->numpop, list); }

void construct_tymelist(world* w, timelist* list) { construct_tymelist(w->root, w->numpop, list); }

void construct_tymelist(world* w, timelist* list, double* treelen) {
  construct_tymelist(w->root, w->numpop, list, treelen);
}

void construct_tymelist(world* w, timelist* list, double* treelen, long* events_below) {
  construct_tymelist(w->root, w->numpop, list, treelen, events_below);
}

void construct_tymelist_updated(world* w) {
  construct_tymelist_updated(w->root, w->numpop, w->treetimes, nullptr, nullptr);
}

void construct_tymelist_after_genealogy_update(world* w) {
  timelist* list = w->treetimes;
  if (!bookkeeping_speedups) {
    construct_tymelist_updated(w->root, w->numpop, list, &w->treelen, &w->migration_count);
    list->treelen_pending = false;
    return;
  }
  // The null pointer leaves w->treelen holding the previous genealogy's length; the flag raised
  // below makes chain_treelength replace it on the next read.
  construct_tymelist_updated(w->root, w->numpop, list, nullptr, &w->migration_count);
  list->treelen_pending = true;
}

double chain_treelength(world* w) {
  timelist* list = w->treetimes;
  if (list != nullptr && list->treelen_pending) {
    list->treelen_pending = false;
    double length = 0.0;
    // calc_treelength adds to what it is given, so length starts at 0, which is also the result
    // without a root.
    if (w->root != nullptr) calc_treelength(crawlback(w->root->next), &length);
    w->treelen = length;
  }
  return w->treelen;
}

// Passing the address of w->root lets freeing the root clear the chain's pointer, which print_tree
// tests before it walks the nodes.
void free_tree(world* w, nodelet* p) { free_tree(p, &w->root); }
