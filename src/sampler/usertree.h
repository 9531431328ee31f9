// The user genealogy: one Newick genealogy per locus in the user genealogy
// file, in locus order, whose bracket comments "[&M a b:x]" place migration
// events on branches (a: population above the event, b: below it, x: its
// distance above the node below it or above the previous event). The tree
// file writes the same dialect.
//
// The tips are the tips that the tip-data step made for the locus (with
// their data, populations and sampling dates); a label names one of them by
// its population number (0-based) followed by the individual's name, or by
// the name alone. Gene copies of one individual take the tips with its label
// in left-to-right order. A node's time is the largest of its children's
// times plus branch lengths. With migration comments the populations come
// from the tips and the comments, which must agree; without any, `sankoff`
// assigns populations by parsimony and inserts the events.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct world;
struct options;
struct data;
struct nodelet;

// One event comment on a branch, from the node below upwards.
struct usertree_event {
  long pop = 0;        // population above the event (older side)
  long actualpop = 0;  // population below it
  double x = 0.0;      // distance above the node or event below
};

// One node of a parsed genealogy.
struct usertree_node {
  bool leaf = false;
  std::string label;             // tips: the label as written, made a name
  std::vector<long> children;    // interior: exactly two
  double length = 0.0;           // branch length above the node
  std::vector<usertree_event> events;
};

struct usertree {
  std::vector<usertree_node> nodes;  // interior nodes and tips in the order read
  long mrca = -1;                    // the outermost interior node
  bool migration_comments = false;   // at least one "[&M ...]" was read
};

// Reads the text of the next genealogy (up to and including ';', the rest of
// that line skipped). Returns false at the end of the file before any
// genealogy; a genealogy without ';' or a comment without ']' is a user
// error naming the locus.
bool read_usertree_text(FILE* file, long locus, std::string* text);

// Parses one genealogy text (numpop populations, for the event comments).
// Malformed genealogies are user errors naming the locus.
void treeread(const std::string& text, long locus, long numpop, usertree* out);

// Builds the chain's start genealogy of the locus from the user genealogy
// file on the tips already in w->nodep[0 .. w->sumtips-1]: interior nodes in
// nodep[n .. 2n-2], the root ring, times, populations or events. Returns 1
// when the genealogy carried migration comments, else 0 (the caller then
// assigns populations with `sankoff`).
int treereader(world* w, options* opt, data* d, long locus);

// Builds the genealogy of a parsed user genealogy on the chain's tips (the
// part of treereader after reading the text).
int build_usertree(world* w, data* d, long locus, const usertree& tree);

// Parsimony assignment of populations to the interior nodes of a genealogy
// without events, inserting a migration or divergence node on each branch
// whose lower node lies in another population than the node above it.
void sankoff(world* w);
