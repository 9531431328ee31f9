// The tree file: sampled genealogies of the cold chain in NEXUS form (a taxa
// block, one taxon set per population, a trees block with Newick genealogies
// whose bracket comments carry the migration and divergence events, and a
// closing PAUP block), and the Newick writer shared with the "-s" switch.
#pragma once

#include <cstdio>
#include <string>

struct world;
struct options;
struct data;
struct nodelet;

// File head; called once after the cold chain is set up.
void nexus_treesheader(world* w, options* opt, data* d);
// Offers the chain's current genealogy to the locus's tree buffer by the
// print-tree kind; `g` indexes the likelihood trace.
void print_tree(world* w, long g, long* filepos);
// Newick text of the subtree at node (called with the MRCA twice).
void treeout(FILE* file, nodelet* mrca, nodelet* node, int unused);
// The same appended to a text; at the MRCA ":0.0000000000 " precedes ";\n".
void treeout_string(std::string& text, nodelet* mrca, nodelet* node);
// End of the run: every locus's buffer, then the closing text.
void print_treefile_closing(world* w, long numpop);
// The closing text alone.
std::string treefile_closing_text(long numpop);

// The two process-wide counters of the tree file (never reset between loci).
extern long treefile_calls;
extern long treefile_treenumber;
