// Genealogy structure: nodelet rings, navigation, creation, freeing, and the
// time list of a chain's genealogy.
//
// A node is a ring of nodelets linked by `next`; a branch links one nodelet
// of the younger node with one nodelet of the older node through `back`.
//   tip 't'          ring of 1 (next == itself), top
//   interior 'i'     ring of 3, one top nodelet faces the parent
//   root 'r'         ring of 3 above the MRCA; only top->next->back is linked
//   migration 'm'    ring of 2, the top nodelet faces the older side
//   divergence 'd'   ring of 2, as migration
// Time runs into the past: `tyme` is a node's age.
//
// Only top nodelets of tips, interior nodes and the root own likelihood
// storage (`x`, `scale`); the layout of those blocks per data type is
// documented in data/likelihood.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct world;

// Conditional likelihoods of one node: one contiguous block per sublocus of
// the current locus (layout: data/likelihood.h).
using xarray = std::vector<std::vector<double>>;

struct nodelet {
  nodelet* next = nullptr;   // next nodelet of the same ring; a tip points to itself
  nodelet* back = nullptr;   // nodelet at the other end of this branch; null if none
  int tip = 0;               // 1 on a tip nodelet; subtree walks stop here
  char type = 0;             // 'i' interior, 'r' root, 't' tip, 'm' migration, 'd' divergence
  long pop = 0;              // population of the node; on 'm'/'d' the older side
  long actualpop = 0;        // on 'm'/'d' the younger side; equal to pop elsewhere
  long sampledpop = 0;       // tips: population given in the data; -1 = origin to be inferred
  long number = -1;          // tips 0..n-1, interior tops n..2n-2, -1 elsewhere
  int tagged = 0;            // scratch mark of the genealogy proposal
  int list_slot = -1;        // top nodelets: position the last time-list rebuild wrote the
                             // node at (a hint for the next one, checked against its list)
  xarray x;                  // per sublocus: conditional likelihoods (top nodelets only)
  std::vector<double> sancost;  // per population: parsimony cost (tips, interior)
  xarray scale;              // per sublocus: natural-log scale values belonging to x
  std::string name;          // tip label for the tree file ("A!<allele>" for allele data)
  std::string indname;       // tips: the individual's name as read; leading '?' = unknown origin
  int top = 0;               // 1 on the nodelet facing the parent node
  int dirty = 0;             // 1 when the node's conditional likelihoods are out of date
  std::uint64_t block_version = 0;  // top nodelets: a number no other recomputation of any
                                    // node's x and scale had (set by smooth; 0: never recomputed)
  double v = 0.0;            // branch length up to the parent coalescence node
  double tyme = 0.0;         // node time (age)
  double length = 0.0;       // user-tree branch length; tips: copy of v; m/d: part above the event
  std::vector<std::string> bases;  // tips, per sublocus: base letter of each site pattern
                                   // (kept for the sequencing-error model)
};

// The genealogy bookkeeping reuses freed event rings, rebuilds the time
// list from sorted keys or by merging the changed entries into the kept
// ones (with the tree length in the same walk), re-simulates a cut lineage
// on the chain's time list in place of a filtered copy, and the genealogy
// density keeps its log terms and its last values (true, the default);
// false does each the plain way. Both give the same results bit for bit
// (the merged list may order the tips of the lowest age otherwise, which
// nothing reads); the step benchmark compares the two in one run.
extern bool bookkeeping_speedups;

// ---------------------------------------------------------------- navigation
// The walks of every update go through these, so they are inline; a broken
// structure ends the run through tree_navigation_error.
[[noreturn]] void tree_navigation_error(const char* message);

// The nodelet of p's ring that faces the parent.
inline nodelet* showtop(nodelet* p) {
  if (p == nullptr) tree_navigation_error("darn showtop got a nULL");
  if (p->top) return p;
  if (p->next->top) return p->next;
  return p->next->next;
}

// The coalescence, tip or root nodelet at the other end of p's branch,
// past its migration and divergence events.
inline nodelet* crawlback(const nodelet* p) {
  nodelet* q = p->back;
  while (q != nullptr && (q->type == 'm' || q->type == 'd')) q = q->next->back;
  return q;
}

inline void children(nodelet* p, nodelet** first, nodelet** second) {
  nodelet* top = showtop(p);
  if (top->type == 't') tree_navigation_error("this is a tip, so there are no more child nodes\n");
  *first = crawlback(top->next);
  *second = crawlback(top->next->next);
}

inline nodelet* showsister(nodelet* p) {
  nodelet* a = crawlback(p)->next;
  nodelet* b = a->next;
  if (a->top) return crawlback(b);
  if (b->top) return crawlback(a);
  tree_navigation_error("error in treestructure, cannot find sisternode\n");
}
double lengthof(nodelet* p);
double ltov(nodelet* p);
void set_v(nodelet* p);
void set_top(world* w, nodelet* p);
void set_top(nodelet* p);  // the same without a chain (the chain is not read)
void adjust_time(nodelet* p, double t);
void adjust_time_all(nodelet* p, double t);
void set_pop(nodelet* p, long pop, long actualpop);
void calc_treelength(nodelet* p, double* treelen);
void swap_tree(world* a, world* b);

// Checks that no node below p (the MRCA) is younger than one of its children;
// ends the run on a violation.
void traverse_check(nodelet* p);

// Most migration and divergence events one genealogy may carry: 10000 per
// population (the genealogy update rejects proposals beyond it as well).
long genealogy_event_limit(long numpop);
// Ends the run with the user error of a genealogy that needs more events
// than genealogy_event_limit: names the cause (migration far more frequent
// than coalescence, with the largest M and Theta of the chain's parameters)
// and the limit.
[[noreturn]] void too_many_events(const world* w);

// ------------------------------------------------------------------ creation
// Rings. Every nodelet gets `type`, dirty 1; the last-made nodelet is top.
// allocate_ring returns that top nodelet; the others follow it by `next`.
nodelet* allocate_ring(char type, int count);

// A bare tip: ring of one, tip 1, top 1, dirty 1, `number`, populations
// `pop` (pop = actualpop = sampledpop), `sancost` = largest double for every
// population and 0 for its own, `name` = `indname` = name (see
// tip_display_name). The tip's likelihood storage is allocated by the tip
// builder.
nodelet* allocate_tip_node(long number, long pop, long numpop, const std::string& name);

// Tip name handling: trailing blanks removed; empty (or beginning with a
// blank) is replaced by `first_locus_name`; with `translate` leading blanks
// are dropped and every run of blanks becomes one underscore; with `unpad`
// trailing underscores are removed.
std::string tip_display_name(const std::string& locus_name, const std::string& first_locus_name,
                             bool translate, bool unpad);

// The n-1 interior nodes for n tips, stored in nodep[n .. 2n-2] (nodep is
// resized to 2n when smaller). Tops carry `number` and `sancost` (zeroed).
void allocateinterior(std::vector<nodelet*>& nodep, long tips, long numpop);
// The root ring; returns its top nodelet.
nodelet* allocatepoproot();

// A migration or divergence node on the branch above `lower`: returns the new
// top nodelet, whose `back` the caller links.
nodelet* add_migration(world* w, nodelet* lower, char type, long pop, long actualpop, double x);
nodelet* add_migration(nodelet* lower, char type, long pop, long actualpop, double x);

// One recorded event of a lineage (the genealogy proposal's event tables).
struct migr_table_entry {
  long pop_above = 0;   // population entered, going back in time
  long pop_below = 0;   // population left
  double time = 0.0;    // time of the event
  char type = 'm';      // 'm' migration, 'd' divergence
};

// Inserts the events mig[0..count-1] (in time order) between the top nodelet
// `up` and the older node's nodelet `down`.
void insert_migr_node(world* w, nodelet* up, nodelet* down, const migr_table_entry* mig, long count);
void insert_migr_node(nodelet* up, nodelet* down, const migr_table_entry* mig, long count);

// ------------------------------------------------------------------- freeing
// Frees the subtree below and including p. `root_slot`, when given, is set
// to null when the root is freed.
void free_tree(nodelet* p, nodelet** root_slot = nullptr);
void free_tree(world* w, nodelet* p);
void free_nodelet(nodelet* p, long num);
void free_nodedata(nodelet* p);
// Frees a migration or divergence ring; add_migration reuses it.
void free_mignodelet(nodelet* p);

// ----------------------------------------------------------------- copying
// Deep copy of the genealogy below `root` (the root included): every ring,
// branch and event node, with the likelihood storage. `nodep_out` receives
// the copies of the nodes listed in `nodep` (same positions; null stays
// null). Returns the copy's root.
nodelet* copy_genealogy(nodelet* root, const std::vector<nodelet*>& nodep,
                        std::vector<nodelet*>& nodep_out);

// ================================================================ time list
struct timelist_entry {
  nodelet* eventnode = nullptr;  // top nodelet of the node
  double age = 0.0;              // the node's tyme
  long* lineages = nullptr;      // row of numpop counts for the interval ending here
  long from = 0;                 // node's pop (older side for m/d)
  long to = 0;                   // node's actualpop (younger side)
  long slice = 0;                // position in the sorted list
  long time_element = 0;         // period of time-varying parameters ending here
};

struct timelist {
  long numpop = 0;                      // length of every lineage row
  long allocated = 0;                   // entries allocated (500 at first)
  long used = 0;                        // entries in use (one per node)
  long previous_allocated = 0;          // allocation before the last enlargement
  std::vector<timelist_entry> entries;  // sorted by age after a rebuild
  std::vector<long> lineage_storage;    // allocated rows of numpop counts
  unsigned long stamp = 0;              // new value at every rebuild (construct_tymelist), never
                                        // repeated; 0 on a list never rebuilt. Lets the genealogy
                                        // density know the list it computed is unchanged.
  // What the genealogy density needs of the list, counted by the rebuild
  // while it writes the rows (valid while exposure_stamp == stamp): per
  // population j over the intervals of entries 1 .. used-2 the sum of
  // dt n_j (n_j - 1) (exposure[j]) and of dt n_j (exposure[numpop + j]);
  // event_count[j] the coalescences in j and event_count[route] the
  // migrations of each route (numpop .. numpop^2 - 1). A list with nodes
  // of other kinds keeps exposure_stamp 0.
  std::vector<double> exposure;
  std::vector<double> event_count;
  unsigned long exposure_stamp = 0;
  // The last rebuild's order is the only one by age, up to the order of
  // tips that share the lowest age: the next rebuild may merge the kept
  // entries with the changed ones instead of sorting them all.
  bool order_by_age_only = false;
  // Per entry k the density's sums above (pair, then line) after entry k,
  // as the last rebuild formed them, for rebuilds that keep entries 0 ..
  // k; resumable while they and the rows are that rebuild's.
  std::vector<double> running_exposure;
  std::vector<double> written_ages;  // entry k's age as the last rebuild wrote it
  long leading_tips = 0;             // entries 0 .. leading_tips-1 are tips
  bool resumable = false;
  // The chain's tree length (world treelen) is left to chain_treelength:
  // the rebuild after a moved node did not form it.
  bool treelen_pending = false;
};

// On first use allocates 500 entries, then rebuilds from the genealogy and
// checks the times from the MRCA.
void create_treetimelist(world* w, timelist* list);
void create_treetimelist(nodelet* root, long numpop, timelist* list);
// Rebuilds the list from the genealogy below `root` and gives it a new
// stamp. Code that changes the list's entries or the nodes they name
// otherwise must rebuild it, as every update does.
void construct_tymelist(world* w, timelist* list);
void construct_tymelist(nodelet* root, long numpop, timelist* list);
// The same, and the tree length below the MRCA into *treelen: the value
// calc_treelength adds to 0 from the MRCA, bit for bit (the rebuild's walk
// adds the same branches in the same order when it merges; otherwise
// calc_treelength is called).
void construct_tymelist(world* w, timelist* list, double* treelen);
void construct_tymelist(nodelet* root, long numpop, timelist* list, double* treelen);
// The same, and the migration and divergence events below the MRCA into
// *events_below (counted by the same walk).
void construct_tymelist(world* w, timelist* list, double* treelen, long* events_below);
void construct_tymelist(nodelet* root, long numpop, timelist* list, double* treelen, long* events_below);
// The same after an update of the genealogy the list was last rebuilt
// from that added or removed no node other than events (node times,
// populations and events may have changed): with the bookkeeping speedups
// the rebuild reads the list's entries and the branches above them instead
// of walking the genealogy from the root. The same list and values.
void construct_tymelist_updated(nodelet* root, long numpop, timelist* list, double* treelen, long* events_below);
// The chain's list so (the joint update of the migration events).
void construct_tymelist_updated(world* w);
// The chain's list so after an accepted genealogy update, with the events
// below the MRCA into migration_count and the tree length into treelen;
// with the bookkeeping speedups the tree length is left to
// chain_treelength (most genealogies are never written out).
void construct_tymelist_after_genealogy_update(world* w);
// The chain's tree length below the MRCA (world treelen), formed now when
// the last rebuild left it: the value calc_treelength gives, bit for bit.
// Code that changes node times without setting treelen calls it before
// (the tree length stays the one of the times before).
double chain_treelength(world* w);
// (Re)allocates `allocated` rows of numpop longs, zeroing rows from `start`
// on (all rows on the first call), and points every entry at its row.
void allocate_lineages(timelist* list, long start, long numpop);
// Fills the lineage rows of a sorted list.
void add_partlineages(long numpop, timelist* list);
// Checks the list invariants (ascending ages, root last with one lineage,
// non-negative rows, lineage pointers on their rows); returns false with a
// message when one fails. Used by tests after every change.
bool check_timelist(const timelist& list, std::string* why);
