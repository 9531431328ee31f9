// Genealogy structure: navigation, creation, freeing and copying of nodelet
// rings, and the time list.
#include "sampler/tree.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "foundation/errors.h"
#include "foundation/paramvector.h"
#include "sampler/mcmc1.h"
#include "sampler/tree_errors.h"
#include "sampler/world.h"

namespace {

bool is_event_node(const nodelet* p) { return p->type == 'm' || p->type == 'd'; }

}  // namespace

// ---------------------------------------------------------------- navigation

bool bookkeeping_speedups = true;

void tree_navigation_error(const char* message) { tree_error(message); }

double lengthof(nodelet* p) {
  if (is_event_node(p)) tree_error("A migration node was feed into lengthof");
  nodelet* q = p->back;
  while (q != nullptr && is_event_node(q)) q = q->next->back;
  return std::fabs(p->tyme - showtop(q)->tyme);
}

double ltov(nodelet* p) {
  p->v = lengthof(p);
  return p->v;
}

void set_v(nodelet* p) {
  // The second child is handled in the loop so that long chains of first
  // children are the only recursion.
  while (p != nullptr) {
    ltov(p);
    if (p->type == 't') {
      p->length = p->v;
      return;
    }
    nodelet* first = nullptr;
    nodelet* second = nullptr;
    children(p, &first, &second);
    set_v(first);
    p = second;
  }
}

void set_top(nodelet* p) {
  if (p->back != nullptr && p->back->type == 'r') p->back->top = 0;
  while (p != nullptr) {
    p->top = 1;
    switch (p->type) {
      case 't':
        return;
      case 'm':
      case 'd':
        p->next->top = 0;
        p = p->next->back;
        break;
      default:
        p->next->top = 0;
        p->next->next->top = 0;
        if (p->next->back != nullptr) set_top(p->next->back);
        p = p->next->next->back;
        break;
    }
  }
}

void set_top(world*, nodelet* p) { set_top(p); }

void adjust_time(nodelet* p, double t) {
  switch (p->type) {
    case 'i':
      p->tyme = p->next->tyme = p->next->next->tyme = t;
      break;
    case 'm':
    case 'd':
      p->tyme = p->next->tyme = t;
      break;
    case 'r':
    case 't':
      break;
    default:
      tree_error("Wrong node type");
  }
}

void adjust_time_all(nodelet* p, double t) {
  switch (p->type) {
    case 'r':
      tree_warning("root adjusted time");
      [[fallthrough]];
    case 'i':
      p->tyme = p->next->tyme = p->next->next->tyme = t;
      p->dirty = 1;
      break;
    case 'm':
    case 'd':
      p->tyme = p->next->tyme = t;
      break;
    case 't':
      p->tyme = t;
      break;
    default:
      tree_error("Wrong node type");
  }
}

void set_pop(nodelet* p, long pop, long actualpop) {
  switch (p->type) {
    case 'm':
    case 'd':
      p->pop = p->next->pop = pop;
      p->actualpop = p->next->actualpop = actualpop;
      break;
    case 'i':
    case 'r':
      p->pop = p->next->pop = p->next->next->pop = pop;
      p->actualpop = p->next->actualpop = p->next->next->actualpop = actualpop;
      break;
    case 't':
      if (pop != p->pop) tree_error("Population designation scrambled");
      break;
    default:
      tree_error("Undefined node type?!");
  }
}

namespace {

inline void check_treelength_node(const nodelet* p) {
  switch (p->type) {
    case 'm':
    case 'd':
      tree_error("yelp\n");
    case 'i':
    case 't':
      break;
    default:
      tree_error("default reached");
  }
}

// calc_treelength below a node whose parent is known: the parent of a
// child is the node it was reached from, so no walk back up through the
// events of its branch. The branches are added in the same order.
void treelength_below(nodelet* p, const nodelet* parent, double* treelen) {
  while (p != nullptr) {
    check_treelength_node(p);
    if (parent->type != 'r') *treelen += parent->tyme - p->tyme;
    if (p->type == 't') return;
    nodelet* first = nullptr;
    nodelet* second = nullptr;
    children(p, &first, &second);
    parent = showtop(p);
    treelength_below(first, parent, treelen);
    p = second;
  }
}

}  // namespace

void calc_treelength(nodelet* p, double* treelen) {
  if (bookkeeping_speedups && p != nullptr) {
    check_treelength_node(p);
    treelength_below(p, showtop(crawlback(p)), treelen);
    return;
  }
  while (p != nullptr) {
    check_treelength_node(p);
    nodelet* parent = showtop(crawlback(p));
    if (parent->type != 'r') *treelen += parent->tyme - p->tyme;
    if (p->type == 't') return;
    nodelet* first = nullptr;
    nodelet* second = nullptr;
    children(p, &first, &second);
    calc_treelength(first, treelen);
    p = second;
  }
}

void traverse_check(nodelet* p) {
  if (p == nullptr) tree_error("Node is NULL????");
  // Branches still to walk, kept off the call stack: a branch may carry
  // millions of migration events. Kept between calls, so that a check in
  // every step allocates nothing once it has grown.
  thread_local std::vector<nodelet*> pending;
  pending.clear();
  pending.push_back(p);
  while (!pending.empty()) {
    p = pending.back();
    pending.pop_back();
    while (!p->tip) {
      nodelet* q = p->next->back;
      if (q != nullptr) {
        if (p->tyme < showtop(q)->tyme) {
          std::printf("Problem in traverse_check: id=%li time=%f type=%c time-up-next=%f type_up=%c\n",
                      p->number, p->tyme, p->type, showtop(q)->tyme, q->type);
          tree_error("time conflict");
        }
        pending.push_back(q);
      }
      if (is_event_node(p)) break;
      q = p->next->next->back;
      if (q == nullptr) break;
      if (p->tyme < q->tyme) {
        std::printf("Problem in traverse_check: id=%li time=%f type=%c time-up-next-next=%f\n",
                    p->number, p->tyme, p->type, q->tyme);
        tree_error("time conflict");
      }
      p = q;
    }
  }
}

long genealogy_event_limit(long numpop) { return numpop * 10000; }

void too_many_events(const world* w) {
  // Expected events grow with M x Theta: name the largest of each.
  double largest_m = 0.0;
  double largest_theta = 0.0;
  for (long i = 0; i < w->numpop && i < static_cast<long>(w->param0.size()); ++i)
    largest_theta = std::max(largest_theta, w->param0[static_cast<size_t>(i)]);
  for (long i = w->numpop; i < w->numpop2 && i < static_cast<long>(w->param0.size()); ++i)
    largest_m = std::max(largest_m, w->param0[static_cast<size_t>(i)]);
  usererror(
      "The start genealogy needs more than %li migration events (the limit is 10000 per population): with "
      "the largest M = %g and the largest Theta = %g its lineages migrate far more often than they coalesce. "
      "Check the start values and prior bounds of M and Theta, and the distances of the geofile\n",
      genealogy_event_limit(w->numpop), largest_m, largest_theta);
}

// ------------------------------------------------------------------ creation

nodelet* allocate_ring(char type, int count) {
  nodelet* first = nullptr;
  nodelet* last = nullptr;
  for (int i = 0; i < count; ++i) {
    auto* p = new nodelet;
    p->type = type;
    p->dirty = 1;
    p->tip = (type == 't') ? 1 : 0;
    if (first == nullptr) first = p;
    if (last != nullptr) last->next = p;
    last = p;
  }
  last->next = first;
  last->top = 1;
  return last;
}

nodelet* allocate_tip_node(long number, long pop, long numpop, const std::string& name) {
  nodelet* p = allocate_ring('t', 1);
  p->number = number;
  p->pop = p->actualpop = p->sampledpop = pop;
  p->sancost.assign(static_cast<size_t>(std::max(numpop, 0L)), DBL_MAX);
  if (pop >= 0 && pop < numpop) p->sancost[static_cast<size_t>(pop)] = 0.0;
  p->name = name;
  p->indname = name;
  return p;
}

std::string tip_display_name(const std::string& locus_name, const std::string& first_locus_name,
                             bool translate, bool unpad) {
  auto rstrip = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  std::string name = rstrip(locus_name);
  if (name.empty() || name[0] == ' ') name = rstrip(first_locus_name);
  if (translate) {
    std::string out;
    size_t i = 0;
    while (i < name.size() && name[i] == ' ') ++i;
    for (; i < name.size(); ++i) {
      if (name[i] == ' ') {
        if (out.empty() || out.back() != '_') out.push_back('_');
        while (i + 1 < name.size() && name[i + 1] == ' ') ++i;
      } else {
        out.push_back(name[i]);
      }
    }
    name = out;
  }
  if (unpad) {
    while (!name.empty() && name.back() == '_') name.pop_back();
  }
  return name;
}

void allocateinterior(std::vector<nodelet*>& nodep, long tips, long numpop) {
  if (tips < 1) return;
  if (static_cast<long>(nodep.size()) < 2 * tips) nodep.resize(static_cast<size_t>(2 * tips), nullptr);
  for (long i = 0; i < tips - 1; ++i) {
    nodelet* top = allocate_ring('i', 3);
    top->number = tips + i;
    top->sancost.assign(static_cast<size_t>(std::max(numpop, 0L)), 0.0);
    nodep[static_cast<size_t>(tips + i)] = top;
  }
}

nodelet* allocatepoproot() { return allocate_ring('r', 3); }

namespace {

// Freed migration and divergence rings, kept for the next event: an accepted
// genealogy update replaces the events of a lineage, and fresh rings would
// cost two heap allocations per event. The rings are linked through the top
// nodelet's `back`; the store owns them and deletes them when the thread
// ends. Rings freed after that (destructors of other statics) are deleted.
thread_local bool event_rings_gone = false;

struct event_ring_store {
  nodelet* head = nullptr;
  event_ring_store() = default;
  event_ring_store(const event_ring_store&) = delete;
  event_ring_store& operator=(const event_ring_store&) = delete;
  ~event_ring_store() {
    while (head != nullptr) {
      nodelet* top = head;
      head = top->back;
      delete top->next;
      delete top;
    }
    event_rings_gone = true;
  }
};

event_ring_store& event_rings() {
  static thread_local event_ring_store store;
  return store;
}

// A stored nodelet as a new one of `type` with dirty 1, as allocate_ring
// makes it. Field by field: assigning a fresh nodelet would construct and
// move six containers, which event nodelets never fill.
static_assert(sizeof(nodelet) == 264, "a nodelet field was added or removed: reset it in reset_event_nodelet");
void reset_event_nodelet(nodelet* n, char type) {
  n->next = nullptr;
  n->back = nullptr;
  n->tip = 0;
  n->type = type;
  n->pop = 0;
  n->actualpop = 0;
  n->sampledpop = 0;
  n->number = -1;
  n->tagged = 0;
  n->list_slot = -1;
  if (!n->x.empty()) xarray().swap(n->x);
  if (!n->sancost.empty()) std::vector<double>().swap(n->sancost);
  if (!n->scale.empty()) xarray().swap(n->scale);
  if (!n->name.empty()) std::string().swap(n->name);
  if (!n->indname.empty()) std::string().swap(n->indname);
  n->top = 0;
  n->dirty = 1;
  n->block_version = 0;
  n->v = 0.0;
  n->tyme = 0.0;
  n->length = 0.0;
  if (!n->bases.empty()) std::vector<std::string>().swap(n->bases);
}

// A ring of two nodelets as allocate_ring(type, 2) makes it, reused from
// the store when it holds one.
nodelet* event_ring(char type) {
  if (!bookkeeping_speedups || event_rings_gone || event_rings().head == nullptr) return allocate_ring(type, 2);
  event_ring_store& s = event_rings();
  nodelet* top = s.head;
  s.head = top->back;
  nodelet* down = top->next;
  reset_event_nodelet(top, type);
  reset_event_nodelet(down, type);
  down->next = top;
  top->next = down;
  top->top = 1;
  return top;
}

}  // namespace

nodelet* add_migration(nodelet* lower, char type, long pop, long actualpop, double x) {
  nodelet* upper = event_ring(type);
  nodelet* down = upper->next;
  down->back = lower;
  lower->back = down;
  upper->pop = down->pop = pop;
  upper->actualpop = down->actualpop = actualpop;
  upper->tyme = lower->tyme + x;
  upper->length = lower->length - x;
  lower->length = x;
  return upper;
}

nodelet* add_migration(world*, nodelet* lower, char type, long pop, long actualpop, double x) {
  return add_migration(lower, type, pop, actualpop, x);
}

void insert_migr_node(nodelet* up, nodelet* down, const migr_table_entry* mig, long count) {
  if (!up->top) tree_error("up has to be a top-node");
  if (mig[0].time < showtop(up)->tyme) {
    std::printf("%i> up->type=%c tyme=%f showtop(up)time=%f mig[0]tabletyme=%f\n", 0, up->type,
                up->tyme, showtop(up)->tyme, mig[0].time);
    tree_error("insert_migr_node: the first migration/speciation node has a wrong time for up");
  }
  if (mig[count - 1].pop_above != down->actualpop)
    tree_error("this should never happen -> wrong choice of nodes\n");
  nodelet* tmp = up;
  for (long i = 0; i < count; ++i)
    tmp = add_migration(tmp, mig[i].type, mig[i].pop_above, mig[i].pop_below, mig[i].time - tmp->tyme);
  if (tmp->tyme > showtop(down)->tyme) tree_error("Problem with migration addition in coalesce1p()");
  tmp->back = down;
  down->back = tmp;
}

void insert_migr_node(world*, nodelet* up, nodelet* down, const migr_table_entry* mig, long count) {
  insert_migr_node(up, down, mig, count);
}

// ------------------------------------------------------------------- freeing

void free_nodedata(nodelet* p) {
  std::string().swap(p->name);
  std::string().swap(p->indname);
  xarray().swap(p->x);
  xarray().swap(p->scale);
  std::vector<double>().swap(p->sancost);
  std::vector<std::string>().swap(p->bases);
}

void free_nodelet(nodelet* p, long num) {
  for (long i = 0; i < num && p != nullptr; ++i) {
    nodelet* q = p->next;
    if (p->top) free_nodedata(p);
    delete p;
    p = (q == p) ? nullptr : q;
  }
}

void free_mignodelet(nodelet* p) {
  nodelet* q = p->next;
  if (bookkeeping_speedups && q != p && q != nullptr && q->next == p && !event_rings_gone) {
    nodelet* top = p->top ? p : q;
    // A stored ring no longer stands in any list (see updated_keys).
    p->list_slot = q->list_slot = -1;
    top->back = event_rings().head;
    event_rings().head = top;
    return;
  }
  delete p;
  if (q != p) delete q;
}

void free_tree(nodelet* p, nodelet** root_slot) {
  // Iterative: a branch may carry millions of migration events.
  std::vector<nodelet*> pending{p};
  while (!pending.empty()) {
    p = pending.back();
    pending.pop_back();
    if (p == nullptr) continue;
    switch (p->type) {
      case 'm':
      case 'd':
        pending.push_back(p->next->back);
        free_mignodelet(p);
        break;
      case 'i':
        pending.push_back(p->next->next->back);
        pending.push_back(p->next->back);
        free_nodelet(p, 3);
        break;
      case 'r':
        pending.push_back(p->next->back);
        free_nodelet(p, 3);
        if (root_slot != nullptr) *root_slot = nullptr;
        break;
      case 't':
        free_nodelet(p, 1);
        break;
      default:
        tree_error("error in freeing nodes, a node with no type found");
    }
  }
}

// ------------------------------------------------------------------- copying

nodelet* copy_genealogy(nodelet* root, const std::vector<nodelet*>& nodep,
                        std::vector<nodelet*>& nodep_out) {
  std::unordered_map<const nodelet*, nodelet*> copies;
  std::vector<const nodelet*> stack{root};
  // Every nodelet is reached through its ring (`next`) or a branch (`back`).
  while (!stack.empty()) {
    const nodelet* p = stack.back();
    stack.pop_back();
    if (p == nullptr || copies.count(p)) continue;
    copies[p] = new nodelet(*p);
    stack.push_back(p->next);
    stack.push_back(p->back);
  }
  for (auto& [orig, copy] : copies) {
    copy->next = copies.at(orig->next);
    copy->back = orig->back ? copies.at(orig->back) : nullptr;
  }
  nodep_out.assign(nodep.size(), nullptr);
  for (size_t i = 0; i < nodep.size(); ++i) {
    auto it = copies.find(nodep[i]);
    if (it != copies.end()) nodep_out[i] = it->second;
  }
  return copies.at(root);
}

// ================================================================ time list

namespace {

void print_timelist(const timelist* list) {
  std::fprintf(stderr, "///////////////////\n");
  for (long k = list->used - 2; k >= 0; --k) {
    const timelist_entry& e = list->entries[static_cast<size_t>(k)];
    for (long j = 0; j < list->numpop; ++j) std::fprintf(stderr, "%li ", e.lineages[j]);
    const nodelet* node = e.eventnode;
    const nodelet* above = node->back != nullptr ? showtop(node->back) : nullptr;
    std::fprintf(stderr, "%20.10f %20.10f | %f %c %li -> %li (%li)(%li)\n", e.age, node->tyme,
                 node->tyme, node->type, e.from, e.to, node->number,
                 above != nullptr ? above->number : -1L);
  }
  std::fprintf(stderr, "/////////////////////////////////////////////\n");
}

void repoint_lineages(timelist* list) {
  for (long k = 0; k < static_cast<long>(list->entries.size()) && k < list->allocated; ++k)
    list->entries[static_cast<size_t>(k)].lineages = list->lineage_storage.data() + k * list->numpop;
}

void grow_timelist(timelist* list) {
  list->previous_allocated = list->allocated;
  list->allocated += list->allocated / 4;
  if (list->allocated <= list->previous_allocated) list->allocated = list->previous_allocated + 1;
  list->entries.resize(static_cast<size_t>(list->allocated + 1));
  list->lineage_storage.assign(static_cast<size_t>(list->allocated * list->numpop), 0L);
  list->resumable = false;
  repoint_lineages(list);
}

void append_entry(timelist* list, nodelet* p, long* slot) {
  if (!p->top)
    tree_error("traverseNodes expects to look only at TOP nodes, but received another one and died\n");
  if (*slot >= list->allocated - 1) grow_timelist(list);
  timelist_entry& e = list->entries[static_cast<size_t>(*slot)];
  e.eventnode = p;
  e.age = p->tyme;
  e.from = p->pop;
  e.to = p->actualpop;
  ++*slot;
}

// Calls visit(node) for every top nodelet below and including p, in the
// order the time list is filled (post-order, first child first).
template <class visitor>
void walk_nodes(nodelet* p, long allocated, visitor visit) {
  // Iterative post-order walk: a genealogy of many migration events makes
  // deep branches.
  struct frame {
    nodelet* node;
    int stage;
  };
  // The walk's stack is kept between calls: the list is rebuilt after
  // every step, and a fresh stack would allocate each time.
  static std::vector<frame> stack;
  stack.clear();
  // The walk is never deeper than the genealogy has nodes, so the stack
  // grows only with the list.
  if (static_cast<long>(stack.capacity()) < allocated + 1)
    stack.reserve(static_cast<size_t>(allocated + 1));
  stack.push_back({p, 0});
  while (!stack.empty()) {
    frame& f = stack.back();
    nodelet* q = f.node;
    if (q == nullptr) tree_error("no node?????????");
    if (q->tip) {
      visit(q);
      stack.pop_back();
      continue;
    }
    if (f.stage == 0) {
      f.stage = 1;
      stack.push_back({q->next->back, 0});
      continue;
    }
    if (f.stage == 1) {
      f.stage = 2;
      if (q->type != 'm' && q->type != 'd' && q->type != 'r') {
        stack.push_back({q->next->next->back, 0});
        continue;
      }
    }
    visit(q);
    stack.pop_back();
  }
}

void traverse_nodes(nodelet* p, timelist* list, long* slot) {
  walk_nodes(p, list->allocated, [list, slot](nodelet* q) { append_entry(list, q, slot); });
}

// Sorts the entries by age. The sort runs on (age, position) keys, a
// quarter of an entry's size, and the entries follow their keys; the order
// is the one sorting the entries themselves gives (the same comparisons on
// the same ages), ties included.
void sort_entries(timelist* list) {
  if (!bookkeeping_speedups) {
    std::sort(list->entries.begin(), list->entries.begin() + list->used,
              [](const timelist_entry& a, const timelist_entry& b) { return a.age < b.age; });
    return;
  }
  struct key {
    double age;
    long index;
  };
  static thread_local std::vector<key> keys;
  static thread_local std::vector<timelist_entry> unsorted;
  const size_t n = static_cast<size_t>(list->used);
  keys.resize(n);
  unsorted.assign(list->entries.begin(), list->entries.begin() + list->used);
  for (size_t i = 0; i < n; ++i) keys[i] = {unsorted[i].age, static_cast<long>(i)};
  std::sort(keys.begin(), keys.end(), [](const key& a, const key& b) { return a.age < b.age; });
  for (size_t k = 0; k < n; ++k) list->entries[k] = unsorted[static_cast<size_t>(keys[k].index)];
}

// Copies a row of lineage counts; the common small rows without a library
// call.
inline void copy_row(const long* from, long* to, long n) {
  switch (n) {
    case 1:
      to[0] = from[0];
      return;
    case 2:
      to[0] = from[0];
      to[1] = from[1];
      return;
    case 3:
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      return;
    case 4:
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = from[3];
      return;
    default:
      std::copy(from, from + n, to);
  }
}

}  // namespace

void allocate_lineages(timelist* list, long start, long numpop) {
  const bool first = list->lineage_storage.empty();
  list->numpop = numpop;
  list->lineage_storage.resize(static_cast<size_t>(list->allocated * numpop), 0L);
  if (first) start = 0;
  list->resumable = false;
  for (size_t i = static_cast<size_t>(std::max(start, 0L) * numpop); i < list->lineage_storage.size(); ++i)
    list->lineage_storage[i] = 0;
  if (static_cast<long>(list->entries.size()) < list->allocated)
    list->entries.resize(static_cast<size_t>(list->allocated));
  // The storage may have moved, so every entry is pointed at its row again.
  repoint_lineages(list);
}

namespace {

// add_partlineages for `fixed` populations (> 0, known when compiled: the
// row copy unrolled) or any number (0).
template <long fixed>
void add_partlineages_of(long numpop, timelist* list) {
  const long np = fixed > 0 ? fixed : numpop;
  const long used = list->used;
  if (used < 2) return;
  timelist_entry* e = list->entries.data();
  long* last = e[used - 1].lineages;
  std::fill(last, last + np, 0L);
  last[e[used - 2].eventnode->pop] = 1;
  for (long k = used - 2; k >= 0; --k) {
    long* row = e[k].lineages;
    if (fixed > 0)
      for (long j = 0; j < np; ++j) row[j] = e[k + 1].lineages[j];
    else
      copy_row(e[k + 1].lineages, row, np);
    const nodelet* node = e[k].eventnode;
    switch (node->type) {
      case 'r':
        break;
      case 'i':
        row[e[k].to] += 1;
        break;
      case 'm':
      case 'd':
        row[e[k].to] += 1;
        if (row[e[k].from] <= 0) {
          print_timelist(list);
          tree_error("lineages < 0 in addpartlineages");
        }
        row[e[k].from] -= 1;
        break;
      case 't':
        if (row[e[k].to] <= 0) {
          print_timelist(list);
          tree_error("lineages < 0 in addpartlineages");
        }
        row[e[k].to] -= 1;
        break;
      default:
        print_timelist(list);
        tree_error("funny node received and died in add_partlineages");
    }
  }
}

}  // namespace

void add_partlineages(long numpop, timelist* list) {
  if (!bookkeeping_speedups) return add_partlineages_of<0>(numpop, list);
  switch (numpop) {
    case 1: return add_partlineages_of<1>(numpop, list);
    case 2: return add_partlineages_of<2>(numpop, list);
    case 3: return add_partlineages_of<3>(numpop, list);
    case 4: return add_partlineages_of<4>(numpop, list);
    default: return add_partlineages_of<0>(numpop, list);
  }
}

namespace {

// A new stamp for a list whose entries and rows are complete.
void stamp_list(timelist* list) {
  static std::atomic<unsigned long> stamps{0};
  list->stamp = ++stamps;
}

// The lineage rows of a list whose entries are complete, and a new stamp.
void count_and_stamp(long numpop, timelist* list) {
  add_partlineages(numpop, list);
  stamp_list(list);
}

// Rows, positions and a new stamp for the sorted entries of the plain
// rebuild. Every entry of the list gets its row k again before the rows are
// filled (sorting moved the entries). The rebuild from keys completes its
// entries as it writes them, also pointing each at its row (a list may have
// been copied from another one).
void finish_tymelist(long numpop, timelist* list) {
  repoint_lineages(list);
  for (long k = 0; k < list->used; ++k) {
    timelist_entry& e = list->entries[static_cast<size_t>(k)];
    e.slice = k;
    e.time_element = 0;
    e.from = e.eventnode->pop;
    e.to = e.eventnode->actualpop;
  }
  count_and_stamp(numpop, list);
}

struct node_key {
  double age;
  nodelet* node;
};

// The (age, node) keys of the nodes below and including p, in the order
// walk_nodes visits them (post-order, first child first). A pre-order walk
// that takes the second child first meets the nodes in exactly the reverse
// of that order, and takes each node once instead of once per child.
void keys_in_walk_order(nodelet* p, long allocated, std::vector<node_key>& keys) {
  static thread_local std::vector<nodelet*> stack;
  stack.clear();
  // Never more nodes waiting than the genealogy has.
  if (static_cast<long>(stack.capacity()) < allocated + 1) stack.reserve(static_cast<size_t>(allocated + 1));
  stack.push_back(p);
  while (!stack.empty()) {
    nodelet* q = stack.back();
    stack.pop_back();
    if (q == nullptr) tree_error("no node?????????");
    if (!q->top)
      tree_error("traverseNodes expects to look only at TOP nodes, but received another one and died\n");
    keys.push_back({q->tyme, q});
    if (q->tip) continue;
    stack.push_back(q->next->back);
    if (q->type != 'm' && q->type != 'd' && q->type != 'r') stack.push_back(q->next->next->back);
  }
  std::reverse(keys.begin(), keys.end());
}

// Writes the entries of the sorted keys, each complete as finish_tymelist
// completes it (row, position, period, populations), and their lineage
// rows forward in time: the row of entry k counts the lineages after
// entries 0 .. k-1 (a tip adds one, a coalescence takes one, an event
// moves one from its younger to its older population). add_partlineages
// fills the rows backward from the root's single lineage with the inverse
// steps, so both give the same rows exactly when the forward count ends at
// that lineage without going below zero. Otherwise, and for lists of fewer
// than two entries or unknown node kinds, returns false: the caller then
// leaves the rows to add_partlineages, which reports the fault.
//
// With first > 0 the entries 0 .. first-1 are the list's own from its last
// rebuild (same nodes, ages, populations and rows; list->resumable): the
// count starts from the row of entry `first`, the density's sums from
// their running values after entry first-1, and the event counts of the
// kept entries are counted again. The sums are the same additions in the
// same order, so the same bits. The running sums are kept for a known
// number of populations only.
template <long fixed>
bool write_entries_and_rows(const node_key* keys, long n, timelist* list, long first) {
  const long np = fixed > 0 ? fixed : list->numpop;
  timelist_entry* e = list->entries.data();
  long* rows = list->lineage_storage.data();
  // The counts of a known number of populations stay in registers (the
  // rows cannot alias them).
  long local[fixed > 0 ? fixed : 1] = {};
  static thread_local std::vector<long> count_store;
  if (fixed == 0 && static_cast<long>(count_store.size()) < np) count_store.resize(static_cast<size_t>(np));
  long* count = fixed > 0 ? local : count_store.data();
  if (fixed == 0) std::fill(count, count + np, 0L);
  if (fixed == 0) first = 0;
  bool counting = n >= 2;
  // The density's sums, formed as it would form them from the finished
  // list (intervals of entries 1 .. n-2 in order).
  list->exposure.assign(static_cast<size_t>(2 * np), 0.0);
  list->event_count.assign(static_cast<size_t>(np * np), 0.0);
  double pair_acc[fixed > 0 ? fixed : 1] = {}, line_acc[fixed > 0 ? fixed : 1] = {};
  double* pair = fixed > 0 ? pair_acc : list->exposure.data();
  double* line = fixed > 0 ? line_acc : list->exposure.data() + np;
  double* events = list->event_count.data();
  bool described = true;
  double* running = nullptr;
  if (fixed > 0) {
    const size_t need = static_cast<size_t>((list->allocated + 1) * 2 * np);
    if (list->running_exposure.size() < need) list->running_exposure.resize(need);
    running = list->running_exposure.data();
  }
  if (list->written_ages.size() < static_cast<size_t>(list->allocated + 1))
    list->written_ages.resize(static_cast<size_t>(list->allocated + 1));
  double* written = list->written_ages.data();
  list->resumable = false;
  if (first > 0) {
    for (long j = 0; j < np; ++j) count[j] = rows[first * np + j];
    if (first >= 2)
      for (long j = 0; j < np; ++j) {
        pair[j] = running[(first - 1) * 2 * np + j];
        line[j] = running[(first - 1) * 2 * np + np + j];
      }
    // The leading tips count no event.
    for (long k = std::max(1L, std::min(list->leading_tips, first)); k < first; ++k) {
      const nodelet* node = e[k].eventnode;
      if (node->type == 'i')
        events[node->pop] += 1.0;
      else if (node->type == 'm')
        events[m2mmm(node->pop, node->actualpop, np)] += 1.0;
    }
  }
  double previous_age = first > 0 ? e[first - 1].age : 0.0;
  long leading_tips = first > 0 ? std::min(list->leading_tips, first) : 0;
  for (long k = first; k < n; ++k) {
    nodelet* node = keys[k].node;
    if (k == leading_tips && node->type == 't') ++leading_tips;
    long* row = rows + k * np;
    const double dt = keys[k].age - previous_age;
    previous_age = keys[k].age;
    e[k].eventnode = node;
    node->list_slot = k <= INT_MAX ? static_cast<int>(k) : -1;
    e[k].age = keys[k].age;
    written[k] = keys[k].age;
    e[k].lineages = row;
    e[k].slice = k;
    e[k].time_element = 0;
    const long from = node->pop, to = node->actualpop;
    e[k].from = from;
    e[k].to = to;
    if (!counting) continue;
    for (long j = 0; j < np; ++j) row[j] = count[j];
    // Populations outside the rows are add_partlineages' to report.
    if (static_cast<unsigned long>(from) >= static_cast<unsigned long>(np) ||
        static_cast<unsigned long>(to) >= static_cast<unsigned long>(np)) {
      counting = false;
      continue;
    }
    if (k >= 1 && k < n - 1 && described) {
      for (long j = 0; j < np; ++j) {
        const double nj = static_cast<double>(count[j]);
        pair[j] += dt * (nj * (nj - 1.0));
        line[j] += dt * nj;
      }
      if (fixed > 0)
        for (long j = 0; j < np; ++j) {
          running[k * 2 * np + j] = pair[j];
          running[k * 2 * np + np + j] = line[j];
        }
      if (node->type == 'i' && from < np) {
        events[from] += 1.0;
      } else if (node->type == 'm') {
        const long route = m2mmm(from, to, np);
        if (route >= np && route < np * np)
          events[route] += 1.0;
        else
          described = false;
      } else if (node->type != 't') {
        described = false;
      }
    }
    switch (node->type) {
      case 't':
        count[to] += 1;
        break;
      case 'i':
        counting = --count[to] >= 0;
        break;
      case 'm':
      case 'd':
        counting = --count[to] >= 0;
        count[from] += 1;
        break;
      case 'r':
        break;
      default:
        counting = false;
    }
  }
  if (!counting) return false;
  // The root's row as add_partlineages starts it.
  const long* last = rows + (n - 1) * np;
  const long pop = e[n - 2].eventnode->pop;
  for (long j = 0; j < np; ++j)
    if (last[j] != (j == pop ? 1 : 0)) return false;
  if (fixed > 0)
    for (long j = 0; j < np; ++j) {
      list->exposure[static_cast<size_t>(j)] = pair[j];
      list->exposure[static_cast<size_t>(np + j)] = line[j];
    }
  list->exposure_stamp = described ? 1 : 0;  // made the list's stamp by the caller
  list->resumable = fixed > 0 && described;
  list->leading_tips = leading_tips;
  return true;
}

bool write_entries_and_rows(const node_key* keys, long n, timelist* list, long first = 0) {
  switch (list->numpop) {
    case 1: return write_entries_and_rows<1>(keys, n, list, first);
    case 2: return write_entries_and_rows<2>(keys, n, list, first);
    case 3: return write_entries_and_rows<3>(keys, n, list, first);
    case 4: return write_entries_and_rows<4>(keys, n, list, first);
    default: return write_entries_and_rows<0>(keys, n, list, first);
  }
}

// True when the sorted keys are in the only order by age there is, up to
// the order of a leading run of tips that share the lowest age (which is
// not negative). No reader of the list depends on the order of such tips:
// the intervals between them have length zero, so the genealogy density
// and the rebuild's sums add exact zeros over them (a divergence wait over
// an empty interval is 0) and count no event there; the migration counts
// skip tips and read only ages; the lineage walk starts above its origin's
// age, which is never below the lowest age; every row after the run is the
// same count of the same nodes. Any other tie is one the plain sort
// resolves by its own steps, and only sorting all keys gives its order.
bool order_by_age_only(const node_key* keys, long n) {
  const double lowest = keys[0].age;
  for (long k = 1; k < n; ++k) {
    const double a = keys[k - 1].age, b = keys[k].age;
    if (a < b) continue;
    if (!(a == b && b == lowest && lowest >= 0.0 && keys[k - 1].node->type == 't' && keys[k].node->type == 't'))
      return false;
  }
  return true;
}

// Scratch of the rebuild by merging, sized with the list (also by the
// rebuild that sorts, so that the first merge allocates nothing): the walk
// never holds more nodes than the genealogy has, nor the list more entries
// than it has allocated.
struct merge_scratch {
  std::vector<node_key> fresh, keys;
  std::vector<unsigned char> kept;
  // A node of the walk and the coalescence node its branch ends at above,
  // past the branch's events; null on the root's branch.
  struct frame {
    nodelet* node;
    const nodelet* parent;
  };
  std::vector<frame> stack;
};

merge_scratch& merge_scratch_for(long allocated) {
  static thread_local merge_scratch m;
  const size_t n = static_cast<size_t>(allocated + 1);
  if (m.keys.capacity() < n) {
    m.fresh.reserve(n);
    m.keys.reserve(n);
    m.kept.reserve(n);
    m.stack.reserve(n);
  }
  return m;
}

// Whether key b may follow key a in the order by age only (see
// order_by_age_only; `lowest` is the first key's age).
inline bool may_follow(double a, const nodelet* na, double b, const nodelet* nb, double lowest) {
  return a < b || (a == b && b == lowest && lowest >= 0.0 && na->type == 't' && nb->type == 't');
}

// Whether node q still stands where the list's last rebuild wrote it: its
// slot there names it, at the same age (same bits, also against the age the
// rebuild wrote: code that edits an entry's age with its node's time does
// not make it kept) and with the same populations. One test of all the
// fields, without a branch for each.
inline bool still_written(const nodelet* q, const timelist_entry* old, const double* written, unsigned long limit,
                          unsigned long* slot) {
  const unsigned long s = static_cast<unsigned long>(static_cast<long>(q->list_slot));
  *slot = s;
  if (s >= limit) return false;
  const timelist_entry& o = old[s];
  const std::uint64_t t = std::bit_cast<std::uint64_t>(q->tyme);
  return (o.eventnode == q) &
         (((std::bit_cast<std::uint64_t>(written[s]) ^ t) | (std::bit_cast<std::uint64_t>(o.age) ^ t) |
           static_cast<std::uint64_t>(o.from ^ q->pop) | static_cast<std::uint64_t>(o.to ^ q->actualpop)) == 0);
}

// The kept entries of the list's last rebuild (kept[s], in their order)
// and the fresh keys (sorted here) merged into keys[0 .. count-1]. The
// entries before the first change (*first; their keys are not written)
// stay as they are. False when the result is not in the order by age only
// (ties, a root below a node) or does not hold `count` keys.
//
// The last rebuild's order was by age only, so two kept entries are in
// order: between two that stood apart a removed one lay above the first
// and below the second (or all three are tips of the lowest age). Only the
// pairs a fresh key is in are checked, unless the list starts anew (a
// fresh key or a change at the bottom: the lowest age may differ, and all
// pairs are checked against it).
bool merge_kept_and_fresh(const timelist* list, long old_used, const unsigned char* kept,
                          std::vector<node_key>& fresh, long count, const nodelet* root, std::vector<node_key>& keys,
                          long* first) {
  const timelist_entry* old = list->entries.data();
  std::sort(fresh.begin(), fresh.end(), [](const node_key& a, const node_key& b) { return a.age < b.age; });
  if (count < 2) return false;
  if (keys.size() < static_cast<size_t>(count)) keys.resize(static_cast<size_t>(count));
  const node_key* f = fresh.data();
  const node_key* const f_end = f + fresh.size();
  // The kept run before the first removed entry and the first fresh key.
  const void* removed = std::memchr(kept, 0, static_cast<size_t>(old_used));
  const long first_removed = removed == nullptr ? old_used : static_cast<const unsigned char*>(removed) - kept;
  const double lowest = old[0].age;
  long s = 0;
  if (f == f_end || !(f->age < old[0].age)) {
    for (s = 1; s < first_removed; ++s)
      if (f != f_end && f->age < old[s].age) break;
    s = std::min(s, first_removed);
  }
  *first = s;
  node_key* out = keys.data() + s;
  node_key* const out_end = keys.data() + count;
  // Pairs with a fresh key, checked as they are written (from the last
  // kept key before them); all pairs when the list starts anew.
  const bool all_pairs = s == 0;
  double a = s > 0 ? old[s - 1].age : 0.0;
  const nodelet* na = s > 0 ? old[s - 1].eventnode : nullptr;
  bool check_next = false;
  bool ordered = true;
  auto put = [&](double age, nodelet* q, bool is_fresh) {
    if (!all_pairs && (is_fresh || check_next)) ordered &= may_follow(a, na, age, q, lowest);
    check_next = is_fresh;
    *out++ = {age, q};
    a = age;
    na = q;
  };
  for (; s < old_used; ++s) {
    if (!kept[static_cast<size_t>(s)]) continue;
    nodelet* q = old[s].eventnode;
    const double age = q->tyme;
    while (f != f_end && f->age < age) {
      if (out == out_end) return false;
      put(f->age, f->node, true);
      ++f;
    }
    if (out == out_end) return false;
    put(age, q, false);
  }
  while (f != f_end) {
    if (out == out_end) return false;
    put(f->age, f->node, true);
    ++f;
  }
  if (out != out_end || keys[static_cast<size_t>(count - 1)].node != root) return false;
  if (all_pairs) {
    // Against the new list's own lowest age.
    ordered = true;
    for (long k = 1; k < count; ++k)
      ordered &= may_follow(keys[k - 1].age, keys[k - 1].node, keys[k].age, keys[k].node, keys[0].age);
  }
  return ordered;
}

// The genealogy's (age, node) keys in order by age, formed from the list's
// last rebuild when its order was by age only: a node still written where
// it stands (still_written) keeps its place among the kept entries, the
// others (an update moves one lineage's events and the node it joins) are
// sorted and merged in (merge_kept_and_fresh). The caller writes the list.
// False when the result is not in the order by age only (ties, a root
// below a node, a list the nodes were not written into): the caller then
// sorts all keys, as the plain rebuild does, and nothing was changed.
//
// The walk is calc_treelength's from the MRCA (each node, then its first
// child's subtree, then its second's), so it also adds the branch lengths
// below the MRCA in calc_treelength's order into *treelen (left alone,
// *have_treelen false, for node kinds calc_treelength reports).
bool merged_keys(nodelet* root, const timelist* list, std::vector<node_key>& keys, long* count_out, long* first,
                 double* treelen, long* events_below, bool* have_treelen) {
  merge_scratch& m = merge_scratch_for(list->allocated);
  std::vector<node_key>& fresh = m.fresh;
  std::vector<unsigned char>& kept = m.kept;
  std::vector<merge_scratch::frame>& stack = m.stack;
  const timelist_entry* old = list->entries.data();
  const long old_used = std::min(list->used, static_cast<long>(list->entries.size()));
  if (old_used < 2) return false;
  const double* written = list->written_ages.data();
  const unsigned long limit =
      static_cast<unsigned long>(std::min(old_used, static_cast<long>(list->written_ages.size())));
  kept.assign(static_cast<size_t>(old_used), static_cast<unsigned char>(0));
  fresh.clear();
  stack.clear();
  long count = 0;
  double length = 0.0;
  long events = 0;
  bool length_known = true;
  stack.push_back({root, nullptr});
  while (!stack.empty()) {
    const merge_scratch::frame top = stack.back();
    nodelet* q = top.node;
    stack.pop_back();
    if (q == nullptr) tree_error("no node?????????");
    if (!q->top)
      tree_error("traverseNodes expects to look only at TOP nodes, but received another one and died\n");
    ++count;
    const nodelet* parent = top.parent;
    switch (q->type) {
      case 't':
      case 'i':
        if (parent != nullptr) length += parent->tyme - q->tyme;
        parent = q;
        break;
      case 'm':
      case 'd':
        if (parent != nullptr) ++events;
        break;
      case 'r':
        if (q != root) length_known = false;
        break;
      default:
        length_known = false;
    }
    unsigned long s = 0;
    if (still_written(q, old, written, limit, &s))
      kept[s] = 1;
    else
      fresh.push_back({q->tyme, q});
    if (q->tip) continue;
    if (q->type != 'm' && q->type != 'd' && q->type != 'r') stack.push_back({q->next->next->back, parent});
    stack.push_back({q->next->back, parent});
  }
  if (length_known) {
    *treelen = length;
    *events_below = events;
    *have_treelen = true;
  }
  if (!merge_kept_and_fresh(list, old_used, kept.data(), fresh, count, root, keys, first)) return false;
  *count_out = count;
  return true;
}

// merged_keys for the genealogy the list was last rebuilt from, after an
// update that added or removed no node other than events: instead of
// walking the genealogy from the root it reads the list's entries of the
// other nodes (tips, coalescences, the root: each must still stand in its
// slot, or this returns false) and the events on the branch above each of
// them, which are all the events there are. A node still written where it
// stands keeps its place, the others are fresh, as in merged_keys. Removed
// events are never reached (their rings are in the store, see
// free_mignodelet; only their kind is read). *events_below gets the events
// below the MRCA.
bool updated_keys(nodelet* root, const timelist* list, std::vector<node_key>& keys, long* count_out, long* first,
                  long* events_below) {
  if (event_rings_gone) return false;
  merge_scratch& m = merge_scratch_for(list->allocated);
  std::vector<node_key>& fresh = m.fresh;
  std::vector<unsigned char>& kept = m.kept;
  const timelist_entry* old = list->entries.data();
  const long old_used = std::min(list->used, static_cast<long>(list->entries.size()));
  if (old_used < 2 || static_cast<long>(list->written_ages.size()) < old_used) return false;
  const double* written = list->written_ages.data();
  const unsigned long limit = static_cast<unsigned long>(old_used);
  kept.assign(static_cast<size_t>(old_used), static_cast<unsigned char>(0));
  fresh.clear();
  long count = 0, events = 0, above_mrca = 0;
  bool has_root = false;
  auto take = [&](nodelet* q) {
    unsigned long slot = 0;
    if (still_written(q, old, written, limit, &slot))
      kept[slot] = 1;
    else
      fresh.push_back({q->tyme, q});
  };
  for (long s = 0; s < old_used; ++s) {
    nodelet* q = old[s].eventnode;
    if (is_event_node(q)) continue;
    if (q->list_slot != s || !q->top) return false;
    ++count;
    take(q);
    if (q->type == 'r') {
      has_root |= q == root;
      continue;
    }
    long on_branch = 0;
    nodelet* e = q->back;
    for (; e != nullptr && is_event_node(e); e = e->next->back) {
      if (!e->next->top) return false;
      take(e->next);
      ++on_branch;
    }
    if (e == nullptr) return false;
    count += on_branch;
    events += on_branch;
    if (e->type == 'r') above_mrca += on_branch;
  }
  if (!has_root || !merge_kept_and_fresh(list, old_used, kept.data(), fresh, count, root, keys, first)) return false;
  *count_out = count;
  *events_below = events - above_mrca;
  return true;
}

// The sorted nodes of the genealogy as the plain rebuild orders them: the
// walk collects (age, node) keys, which are sorted with the comparisons the
// plain sort makes on the entries (ages in walk order, ties included), and
// the entries are written once, in their final order, with their rows when
// the forward count allows (*rows_written). A root younger than the MRCA is
// moved up and the keys sorted again, as the plain rebuild does. Returns
// false when the root was moved (the warning is the caller's).
bool sorted_entries_by_keys(nodelet* root, timelist* list, double* moved_root_time, bool* rows_written) {
  static thread_local std::vector<node_key> keys;
  keys.clear();
  if (static_cast<long>(keys.capacity()) < list->allocated) keys.reserve(static_cast<size_t>(list->allocated));
  keys_in_walk_order(root, list->allocated, keys);
  const long n = static_cast<long>(keys.size());
  // The plain walk enlarges the list as it fills it; the same sizes here.
  while (n - 1 >= list->allocated - 1) grow_timelist(list);
  auto by_age = [](const node_key& a, const node_key& b) { return a.age < b.age; };
  std::sort(keys.begin(), keys.end(), by_age);
  bool root_kept = true;
  if (keys[static_cast<size_t>(n - 1)].node != root) {
    const double t = keys[static_cast<size_t>(n - 1)].node->tyme + 10000.0;
    root->tyme = root->next->tyme = root->next->next->tyme = t;
    for (node_key& k : keys)
      if (k.node == root) k.age = t;
    std::sort(keys.begin(), keys.end(), by_age);
    *moved_root_time = t;
    root_kept = false;
  }
  list->used = n;
  list->order_by_age_only = order_by_age_only(keys.data(), n);
  merge_scratch_for(list->allocated);
  *rows_written = write_entries_and_rows(keys.data(), n, list);
  return root_kept;
}

// The rebuild by merging (merged_keys); false when it does not apply and
// nothing was changed.
// With `updated` the keys come from updated_keys when it applies
// (*have_events then), from merged_keys otherwise.
bool entries_by_merging(nodelet* root, bool updated, timelist* list, bool* rows_written, double* treelen,
                        long* events_below, bool* have_treelen, bool* have_events) {
  if (!list->order_by_age_only) return false;
  std::vector<node_key>& keys = merge_scratch_for(list->allocated).keys;
  long n = 0, first = 0;
  const long old_used = list->used;
  if (updated && updated_keys(root, list, keys, &n, &first, events_below)) {
    *have_events = true;
  } else if (!merged_keys(root, list, keys, &n, &first, treelen, events_below, have_treelen)) {
    return false;
  } else {
    *have_events = *have_treelen;
  }
  // The kept entries' rows and sums serve when the last rebuild left them
  // (rows counted forward, sums running) in this list's own storage.
  const bool resume = list->resumable && list->entries[0].lineages == list->lineage_storage.data();
  const long kept_run = first;
  first = resume ? std::min({first, n - 1, old_used - 1}) : 0;
  if (n - 1 >= list->allocated - 1) first = 0;
  // The keys of the kept run the list is written from.
  for (long k = first; k < kept_run; ++k)
    keys[static_cast<size_t>(k)] = {list->entries[static_cast<size_t>(k)].age, list->entries[static_cast<size_t>(k)].eventnode};
  while (n - 1 >= list->allocated - 1) grow_timelist(list);
  list->used = n;
  *rows_written = write_entries_and_rows(keys.data(), n, list, std::max(first, 0L));
  return true;
}

void construct_tymelist_of(nodelet* root, bool updated, long numpop, timelist* list, double* treelen,
                           long* events_below, bool* have_treelen, bool* have_events) {
  if (list->numpop != numpop || list->allocated == 0) {
    if (list->allocated == 0) list->allocated = 500;
    list->numpop = numpop;
    list->lineage_storage.clear();
    allocate_lineages(list, 0, numpop);
  }
  list->exposure_stamp = 0;
  if (bookkeeping_speedups) {
    double t = 0.0;
    bool rows_written = false;
    if (!entries_by_merging(root, updated, list, &rows_written, treelen, events_below, have_treelen, have_events) &&
        !sorted_entries_by_keys(root, list, &t, &rows_written))
      tree_warning_root_moved(t);
    if (rows_written) {
      const bool described = list->exposure_stamp != 0;
      stamp_list(list);
      if (described) list->exposure_stamp = list->stamp;
    } else {
      list->exposure_stamp = 0;
      count_and_stamp(numpop, list);
    }
    return;
  }
  list->order_by_age_only = false;
  list->resumable = false;
  long slot = 0;
  traverse_nodes(root, list, &slot);
  list->used = slot;
  sort_entries(list);
  timelist_entry& last = list->entries[static_cast<size_t>(list->used - 1)];
  if (last.eventnode != root) {
    const double t = last.eventnode->tyme + 10000.0;
    root->tyme = root->next->tyme = root->next->next->tyme = t;
    for (long k = 0; k < list->used; ++k)
      if (list->entries[static_cast<size_t>(k)].eventnode == root) list->entries[static_cast<size_t>(k)].age = t;
    sort_entries(list);
    tree_warning_root_moved(t);
  }
  finish_tymelist(numpop, list);
}

}  // namespace


namespace {

void construct_tymelist_with(nodelet* root, bool updated, long numpop, timelist* list, double* treelen,
                             long* events_below) {
  double length = 0.0;
  long events = 0;
  bool have_length = false, have_events = false;
  construct_tymelist_of(root, updated, numpop, list, &length, &events, &have_length, &have_events);
  if (treelen != nullptr) {
    if (!have_length) {
      length = 0.0;
      calc_treelength(crawlback(root->next), &length);
    }
    *treelen = length;
  }
  if (events_below != nullptr) {
    if (!have_events) {
      events = 0;
      count_migrations(crawlback(root->next), &events);
    }
    *events_below = events;
  }
}

}  // namespace

void construct_tymelist(nodelet* root, long numpop, timelist* list) {
  construct_tymelist_with(root, false, numpop, list, nullptr, nullptr);
}

void construct_tymelist(nodelet* root, long numpop, timelist* list, double* treelen) {
  construct_tymelist_with(root, false, numpop, list, treelen, nullptr);
}

void construct_tymelist(nodelet* root, long numpop, timelist* list, double* treelen, long* events_below) {
  construct_tymelist_with(root, false, numpop, list, treelen, events_below);
}

void construct_tymelist_updated(nodelet* root, long numpop, timelist* list, double* treelen, long* events_below) {
  construct_tymelist_with(root, bookkeeping_speedups, numpop, list, treelen, events_below);
}

void create_treetimelist(nodelet* root, long numpop, timelist* list) {
  if (list->allocated == 0) {
    list->allocated = 500;
    list->previous_allocated = 0;
    list->entries.assign(501, timelist_entry{});
    list->lineage_storage.clear();
    allocate_lineages(list, 0, numpop);
  }
  construct_tymelist(root, numpop, list);
  traverse_check(crawlback(root->next));
}

bool check_timelist(const timelist& list, std::string* why) {
  auto fail = [why](const std::string& s) {
    if (why != nullptr) *why = s;
    return false;
  };
  if (list.used < 1) return fail("empty list");
  for (long k = 0; k < list.used; ++k) {
    const timelist_entry& e = list.entries[static_cast<size_t>(k)];
    if (e.eventnode == nullptr) return fail("entry without node");
    if (e.lineages != list.lineage_storage.data() + k * list.numpop) return fail("lineage row misplaced");
    if (k > 0 && e.age < list.entries[static_cast<size_t>(k - 1)].age) return fail("ages not ascending");
    if (e.age != e.eventnode->tyme) return fail("age differs from node time");
    for (long j = 0; j < list.numpop; ++j)
      if (e.lineages[j] < 0) return fail("negative lineage count");
  }
  const timelist_entry& last = list.entries[static_cast<size_t>(list.used - 1)];
  if (last.eventnode->type != 'r') return fail("root is not last");
  long total = 0;
  for (long j = 0; j < list.numpop; ++j) total += last.lineages[j];
  if (total != 1) return fail("root interval does not hold one lineage");
  return true;
}
