// The scratch record of one genealogy update. Its scratch blocks (`x_joined`,
// `x_other` and their scales) are laid out like a node's `x`/`scale` (see
// data/likelihood.h) and are sized once and reused between updates.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "data/likelihood.h"  // sibling_halves
#include "sampler/tree.h"       // nodelet, xarray, migr_table_entry

struct world;

// Bit of nodelet::tagged that marks the nodes cut out during one update.
constexpr int PROPOSAL_CUT_MARK = 2;

// Divergence nodes met in the cut subtree: (pop, actualpop) in the order met.
struct cut_divergence_list {
  std::vector<std::pair<long, long>> pairs;  // (upper pop, lower pop)
  long capacity = 0;
  long count = 0;
};

// What a block of the climb was computed from: a node's block as it was
// when the update began (node), an earlier block of the climb (result), or
// nothing known (neither).
struct path_input {
  const nodelet* node = nullptr;
  long result = -1;
};
// A block the climb computed by combining two inputs over two branches.
struct path_result {
  path_input a, b;
  std::uint64_t length_a = 0, length_b = 0;  // the branch lengths, as bits
  long slot = -1;  // where its values are: a path slot, or -1 x_joined, -2 x_other, or lost
};
constexpr long PATH_RESULT_LOST = -3;  // overwritten: no slot was free

struct proposal {
  struct world* world = nullptr;         // the chain being updated
  long tips = 0;                   // tips of the current locus
  long numpop = 0;                 // number of populations
  double* param = nullptr;         // the chain's parameter vector
  std::vector<double> saved_param; // copy of the parameter vector (cut subtree holds divergences)
  nodelet* root = nullptr;         // the chain's root node
  nodelet* orig = nullptr;         // node whose branch to its parent is cut
  nodelet* target = nullptr;       // lower end of the branch the lineage joins
  nodelet* target_segment = nullptr;  // lowest node of the target branch part spanning the new time
  nodelet* target_sister = nullptr;   // sibling of target (null when target is the MRCA)
  nodelet* orig_sister = nullptr;     // the other child of orig_back
  nodelet* orig_cousin = nullptr;     // the other child of orig_back's parent; null at the MRCA
  nodelet* orig_back = nullptr;       // parent of orig: the node that moves
  long path_old_capacity = 0;
  long path_target_capacity = 0;
  std::vector<nodelet*> path_old;     // path from the grandparent to the root
  std::vector<nodelet*> path_target;  // path from target to the root
  nodelet* crossing = nullptr;        // first node shared by the two paths
  double likelihood = -3.4028234663852886e38;  // proposed log likelihood
  int likelihood_exact = 0;           // likelihood is the exact value from x_joined (set by acceptlike)
  long likelihood_reused = 0;         // accepts that kept that value (for benchmarks and tests)
  double time = 0.0;                  // walk time; at the end the new coalescence time
  double branch_a = 0.0;              // branch lengths of a combination step
  double branch_b = 0.0;
  xarray x_other;                     // per sublocus scratch conditional likelihoods
  xarray x_joined;                    // per sublocus: at the end the proposed MRCA's values
  xarray scale_joined;                // scales belonging to x_joined
  xarray scale_other;                 // scales belonging to x_other
  // A scratch block loaded from a node is not copied: it stands for that
  // node's block (null: for its own values) until its first combination
  // reads the node's block and writes the result into the scratch block.
  const nodelet* joined_from = nullptr;  // the node x_joined stands for
  const nodelet* other_from = nullptr;   // the node x_other stands for
  sibling_halves halves;                 // siblings' halves kept between updates (data/likelihood.h)
  // Every block the climb computes is kept for an accept, where the nodes
  // it belongs to take it instead of recomputing it (likelihood_adopt_blocks).
  // A combination writes the running block's new value into the scratch
  // block and moves the value it replaces into a path slot (no copy).
  std::vector<path_result> results;      // the climb's blocks in the order computed
  long result_count = 0;
  std::vector<xarray> slot_x;            // path slots: blocks moved out of x_joined / x_other (sized with the blocks)
  std::vector<xarray> slot_scale;
  long slots_used = 0;
  bool slots_for_every_block = false;    // the slots were sized for likelihood_adopt_blocks, not a few
  path_input joined_is;                  // what x_joined holds or stands for
  path_input other_is;                   // what x_other holds or stands for
  std::vector<std::pair<nodelet*, long>> adoptions;  // after an accept: (node, result) matched, children first
  long adoption_count = 0;
  long blocks_adopted = 0;               // node blocks taken from the climb (benchmarks, tests)
  int mrca_adopted = 0;                  // the last accept's MRCA took x_joined's final block
  long cut_nodes_capacity = 0;
  std::vector<nodelet*> cut_nodes;    // nodes of the cut subtree plus orig_back, null-terminated
  cut_divergence_list cut_divergences;
  long targets_capacity = 0;
  std::vector<nodelet*> targets;      // candidate branches found at a coalescence
  std::vector<migr_table_entry> event_table;       // events on the travelling lineage
  std::vector<migr_table_entry> root_event_table;  // events on the other lineage above the last node
  long event_count = 0;
  long root_event_count = 0;
  long event_capacity = 0;
  long root_event_capacity = 0;

  // ---- genealogy update: scratch reused between updates of one chain
  timelist localtimelist;              // the genealogy without the cut subtree and orig_back
  std::vector<nodelet*> search_stack;  // depth-first stack of the target search
  std::vector<long> local_row;         // per population: the walk's counts of one interval
  std::vector<long> cut_row;           // per population: the cut lineage's share of them
  std::vector<double> walk_coal_denom; // per population: the walk's coalescence denominator
  std::vector<double> walk_mig_rate;   // per route: the walk's migration rate (see fill_walk_rates)
  std::vector<char> walk_mig_kind;     // per route: 'r' rate, '0' closed, 'd' or 's' fails
  std::vector<double> walk_draws;      // per route (the coalescence at 0): one event time's uniforms
  std::vector<long> walk_period;       // per population: period its walk rates are for; -1 none
  long subloci = 0;                    // subloci the scratch blocks are sized for
  long locus = -1;                     // locus the scratch blocks are sized for
  int beyond = 0;                      // the lineage joined above the last node
  int last_case = -1;                  // case of the last scored proposal (proposal_case)
};
