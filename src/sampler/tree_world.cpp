// Genealogy operations that read or write the chain's own fields.
#include <utility>

#include "sampler/tree.h"
#include "sampler/world.h"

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

void construct_tymelist_moved(world* w, timelist* list, nodelet* moved, double* treelen, long* events_below) {
  construct_tymelist_moved(w->root, w->numpop, list, moved, treelen, events_below);
}

void free_tree(world* w, nodelet* p) { free_tree(p, &w->root); }
