// The data record: everything read from the data file and its side files.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct options;
struct world;
struct worlddata;
struct nodelet;

// Number of sites of every sublocus (header_loci entries).
struct seqinfo {
  std::vector<long> sublocus_sites;
};

// The loci of one line group: [first, end).
struct region_range {
  long first = 0;
  long end = 0;
};

// Sampling date of one individual entry at one locus; after reading, the age.
struct tipdate {
  double date = 0.0;
  std::string name;
};

// One "#%" line of the data file: an individual's name and one word per locus.
struct haplist_entry {
  std::vector<std::string> states;  // per locus, empty when the line has fewer words
  std::string name;                 // cut to the name width
};

// One entry of an individual's counter of phase strings. The counter is a
// trie over the string's digits: a level still followed by more than ten
// digits has 1024 entries indexed by the next ten digits read as a binary
// number; the level where the string ends has 2^r entries for its last r
// digits. Walking the entries in order visits the strings in ascending order.
struct phase_node {
  std::string key;                 // at a leaf: the whole phase string
  std::vector<phase_node> child;   // the next level; empty at a leaf
  long count = 0;                  // times the leaf's string was recorded
  int child_size = 0;              // entries in child
};

// One diploid individual of one locus for haplotype phasing.
struct individual {
  long id = 0;                      // position in its locus's list
  std::string name;                 // data-line name before the first ':' (at most 103 chars)
  std::array<long, 2> lines{};      // positions of its two data lines within the population
  unsigned long nodep_count = 0;    // number of linked tips
  std::vector<nodelet *> nodep;     // linked tips; the first two are the two gene copies
  long locus = 0;
  std::vector<int> swappable;       // per sublocus: phase may be exchanged
  long swappable_count = 0;         // subloci at which the two copies differ
  std::vector<int> phase;           // copy 1 for every sublocus, then copy 2
  std::vector<phase_node> phase_counter;  // root level of the phase-string counter
  int phase_counter_size = 0;             // entries in that level
  float phase_samples = 0.0f;
  long subloci = 0;
  long request = 0;                 // 0: not phased; else list position + 1 or swappable_count
};

// One gene copy's sites at one sublocus; each site is a short text (one
// character for sequence-like data, an allele name otherwise).
using sitearray = std::vector<std::string>;
// Gene copies 1 and 2 of one individual entry at one sublocus; copy 2 stays
// empty unless the data type has two gene copies per individual (a, b, m).
using genecopies = std::array<sitearray, 2>;

struct data {
  // Data file and side files; opened by the run-file opener.
  FILE *infile = nullptr;
  FILE *utreefile = nullptr;
  FILE *weightfile = nullptr;
  FILE *catfile = nullptr;
  FILE *sumfile = nullptr;
  FILE *distfile = nullptr;
  FILE *geofile = nullptr;
  FILE *datefile = nullptr;
  // User genealogies read so far from utreefile, one text per locus in
  // locus order (sampler/usertree): every chain and replicate of a locus
  // starts from the same one.
  std::vector<std::string> usertree_texts;

  // Data matrix: yy[pop][individual entry][sublocus][copy][site].
  std::vector<std::vector<std::vector<genecopies>>> yy;

  std::vector<double> geo_weight;     // numpop*numpop, indexed by mm2m(from, to)
  std::vector<double> geo_logweight;  // their logarithms
  std::vector<std::vector<double>> geodist;  // distances as read [row][column]

  // Per sublocus: distinct allele names in order of first appearance.
  std::vector<std::vector<std::string>> allele_names;
  std::vector<long> maxalleles;       // per sublocus: number of allele states
  std::vector<int> skiploci;          // per locus (header_loci + 1): locus not analysed
  std::vector<std::string> popnames;  // per population
  std::vector<std::vector<long>> numind;     // [pop][locus] individual entries
  std::vector<std::vector<long>> numcopies;  // [pop][sublocus] gene copies
  std::vector<std::vector<std::vector<tipdate>>> tipdates;   // [pop][locus][ind]
  std::vector<std::vector<std::vector<std::string>>> indnames;  // [pop][ind][locus]
  long numpop = 0;
  long loci = 0;
  long header_loci = 0;               // loci; in the mixed form the total of subloci
  std::unique_ptr<seqinfo> seq;       // site counts per sublocus
  char delimiter = '\0';              // between the two alleles; NUL means none
  std::vector<std::vector<std::vector<long>>> shuffled;  // [pop][locus][k] order of use
  int mixed_form = 0;
  std::vector<char> sublocus_type;    // per sublocus, single-type form only
  std::vector<long> subloci;          // per locus
  std::vector<long> locus_sites;      // per locus (header_loci + 1): sum over subloci
  int one_type = 0;
  std::vector<long> repeat_length;    // per locus from "#@M"; 0: alleles are repeat numbers
  int repeat_data = 0;                // 1: alleles taken as repeat numbers
  long line_groups = 0;
  std::vector<region_range> regions;  // per line group

  // Haplotype phasing.
  std::vector<std::vector<individual>> individuals;  // per locus
  std::vector<long> individual_count;                // per locus
  int haplotyping = 0;
  int haplotyping_report = 0;
  std::vector<haplist_entry> haplist;
  long haplist_count = 0;

  std::vector<double> locus_weights;  // per locus (loci + 1), 1.0 unless changed

  // Used by the genealogy sampler.
  double brownian_lowerbound = 0.0;   // lower bound for Brownian values
  double maxsampledate = 0.0;         // largest date read from the date file, before conversion
};

data *create_data(data **out);
// Frees everything the record owns; the file handles (closed by the run-file
// closer) and the record itself stay.
void destroy_data(data *d);
// The same; the chain is not needed.
inline void destroy_data(data *d, world *) { destroy_data(d); }
// Position of name in the sublocus's allele list; the list length when absent or empty.
long findAllele(const data *d, const std::string &name, long sublocus);
