/*
 * Builds the records that join the two gene copies of a diploid individual, first per locus in the
 * data, then as a working array for each chain. Reading the data fills the master lists, which a
 * haplotyping list may restrict. For a locus, copy_individuals_from_data must come first, then the
 * tips are linked, compared for differing subloci, matched with the requests, and finally
 * cleanup_individual_nodes drops what cannot be phased. Each step relies on fields set by the one
 * before. The arrays are owned by a table in this file, and the chain's data part merely points
 * into them, with numindividuals marking the active front.
 */
#include "data/individuals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "config/options.h"
#include "data/data.h"
#include "data/datainput.h"
#include "data/mutationmodel.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

std::string strip(const std::string &text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

// Without a colon find returns npos and the whole name is kept. "ind1:1" and "ind1:2" both become
// "ind1", which is what joins two data lines into one individual.
std::string name_before_colon(const std::string &name) { return name.substr(0, name.find(':')); }

}  // namespace

// Names match whole, in the form the tips carry (ends trimmed, inner blanks
// as '_'): ind1 and ind12 are two individuals.
bool individual_names_match(const std::string &a, const std::string &b) {
  return tip_display_name(a, a, true, true) == tip_display_name(b, b, true, true);
}

// The text is a name, a colon and one blank-separated word per locus. With three loci, "ind1: 01
// 011" gives the states "01", "011" and an empty string; words beyond the number of loci are
// ignored.
void insert_individual_inlist(const std::string &text, data *d, options *opt) {
  haplist_entry entry;
  long loci = d->header_loci;
  entry.states.assign(loci, std::string());
  size_t colon = text.find(':');
  std::string name = strip(text.substr(0, colon));
  long width = opt->nmlength;
  if (name.empty()) {
    entry.name = std::string("NONAME").substr(0, width);
  } else {
    for (const auto &other : d->haplist)
      if (individual_names_match(other.name, name))
        data_sig_error("identical individual is twice in the haplotyping list",
                       "src/data/individuals.cpp", __LINE__);
    entry.name = name.substr(0, width);
    if (colon != std::string::npos) {
      std::string rest = text.substr(colon + 1);
      size_t p = 0;
      long k = 0;
      while (p < rest.size() && k < loci) {
        while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t')) ++p;
        if (p >= rest.size()) break;
        size_t e = p;
        while (e < rest.size() && rest[e] != ' ' && rest[e] != '\t') ++e;
        entry.states[k++] = rest.substr(p, e - p);
        p = e;
      }
    }
  }
  d->haplist.push_back(std::move(entry));
  d->haplist_count++;
}

void init_individuals(data *d, long loci) {
  d->individuals.assign(loci, {});
  for (auto &list : d->individuals) list.reserve(1);
  d->individual_count.assign(loci, 0);
}

void store_indname(const std::string &rawname, long pop, long line, long locus, data *d) {
  (void)pop;
  if (locus < 0 || locus >= (long)d->individuals.size()) return;
  std::string name = name_before_colon(rawname);
  auto &list = d->individuals[locus];
  // A nameless line skips both the list filter and the search for a partner, so it gets a record
  // of its own. link_individual_node ignores empty names, so such a record never receives tips.
  if (!name.empty()) {
    // Without a haplotyping list every individual takes part; with one,
    // only the individuals it names.
    bool listed = d->haplist.empty();
    for (const auto &entry : d->haplist)
      if (!entry.name.empty() && individual_names_match(entry.name, name)) {
        listed = true;
        break;
      }
    if (!listed) return;
    for (long i = 0; i < d->individual_count[locus]; ++i) {
      individual &rec = list[i];
      if (rec.locus == locus && individual_names_match(rec.name, name)) {
        // The second line of a known individual completes its record instead of adding one;
        // lines[0] keeps the first line.
        rec.lines[1] = line;
        std::printf("Found individual in database: %s %li %li\n", rec.name.c_str(), i,
                    d->individual_count[locus]);
        return;
      }
    }
  }
  individual rec;
  // The id equals the position in the master list. It stays with the record when the working array
  // is reordered, which makes it the key for matching later.
  rec.id = d->individual_count[locus];
  rec.lines = {line, 0};
  rec.locus = locus;
  rec.nodep_count = 0;
  rec.name = name.substr(0, 103);
  list.push_back(std::move(rec));
  d->individual_count[locus]++;
  std::printf("Added new individual to database: %li %s %li %li\n", locus, name.c_str(),
              d->individual_count[locus] - 1, d->individual_count[locus]);
}

// ------------------------------------------------ the chain's working records

namespace {

// The chain's working array lives here, keyed by its data part; the data
// part points at it. It stays from locus to locus and only grows.
struct chain_individuals {
  worlddata *owner;
  std::vector<individual> records;
};
std::vector<chain_individuals> &chain_tables() {
  static std::vector<chain_individuals> tables;
  return tables;
}
std::vector<individual> &records_of(worlddata *wdata) {
  // Lookup is by the address of the data part. Adding or erasing a table moves the inner vectors
  // but not their elements, so pointers held by other chains stay valid, while a reference
  // returned from here may not survive the next new table.
  for (auto &t : chain_tables())
    if (t.owner == wdata) return t.records;
  chain_tables().push_back({wdata, {}});
  return chain_tables().back().records;
}

individual *find_record(world *w, const std::string &name, long locus) {
  worlddata *wd = w->wdata;
  if (wd == nullptr) return nullptr;
  // Only active records are searched; those past numindividuals were dropped and must not get
  // tips. The pointer returned goes stale when the array is reordered or resized.
  for (long i = 0; i < wd->numindividuals; ++i) {
    individual &rec = wd->individuals[i];
    if (rec.locus == locus && individual_names_match(rec.name, name)) return &rec;
  }
  return nullptr;
}

long subloci_of(const world *w, long locus) {
  if (locus < 0 || locus + 1 >= (long)w->firstsublocus.size()) return 0;
  // firstsublocus holds one boundary more than there are loci: with 0, 3, 5 locus 1 has 5 - 3 = 2
  // subloci.
  return w->firstsublocus[locus + 1] - w->firstsublocus[locus];
}

}  // namespace

void copy_individuals_from_data(data *d, worlddata *wdata, long locus) {
  auto &records = records_of(wdata);
  long count = (locus >= 0 && locus < (long)d->individual_count.size()) ? d->individual_count[locus]
                                                                        : 0;
  // A phase counter belongs to its individual for all replicates of the
  // locus, while the clean-up of the last set-up may have moved the records:
  // take each counter of this locus along by the record's id.
  std::vector<std::vector<phase_node>> counters(count);
  std::vector<int> counter_sizes(count, 0);
  // Counters are set aside before any record is overwritten, because the record at position i may
  // hold the counter of another id. Counters of other loci are discarded.
  for (auto &rec : records) {
    if (rec.locus == locus && rec.id >= 0 && rec.id < count && !rec.phase_counter.empty()) {
      counters[rec.id] = std::move(rec.phase_counter);
      counter_sizes[rec.id] = rec.phase_counter_size;
    }
    rec.phase_counter.clear();
    rec.phase_counter_size = 0;
  }
  if ((long)records.size() < count) records.resize(count);
  // The arrays for flags and phase are not reset here; link_individual_node rebuilds them when the
  // first tip arrives, which nodep_count = 0 makes happen.
  for (long i = 0; i < count; ++i) {
    const individual &from = d->individuals[locus][i];
    individual &to = records[i];
    to.id = i;
    to.lines = from.lines;
    to.locus = from.locus;
    to.name = from.name;
    to.nodep_count = 0;
    to.nodep.clear();
    to.swappable_count = 0;
    to.request = 0;
    to.phase_counter = std::move(counters[i]);
    to.phase_counter_size = counter_sizes[i];
  }
  // The pointer is taken after the resize, which may have moved the array.
  wdata->individuals = records.empty() ? nullptr : records.data();
  wdata->numindividuals = count;
}

std::vector<individual> release_world_individuals(worlddata *wdata) {
  std::vector<individual> out;
  for (auto &t : chain_tables())
    if (t.owner == wdata) {
      // Ownership passes to the caller, including records beyond the active count. The emptied
      // table stays registered, so the next copy_individuals_from_data finds it again.
      out = std::move(t.records);
      t.records.clear();
      break;
    }
  if (wdata != nullptr) {
    wdata->individuals = nullptr;
    wdata->numindividuals = 0;
  }
  return out;
}

void free_world_individuals(worlddata *wdata) {
  auto &tables = chain_tables();
  for (size_t i = 0; i < tables.size(); ++i)
    if (tables[i].owner == wdata) {
      // The entry has to go along with its owner: a later data part at the same address would
      // otherwise inherit these records.
      tables.erase(tables.begin() + i);
      break;
    }
  if (wdata != nullptr) {
    wdata->individuals = nullptr;
    wdata->numindividuals = 0;
  }
}

void reset_ID_nodelist(long locus, world *w) {
  (void)locus;
  worlddata *wd = w->wdata;
  for (long i = 0; i < wd->numindividuals; ++i) {
    wd->individuals[i].nodep_count = 0;
    wd->individuals[i].nodep.clear();
  }
}

void link_individual_node(const std::string &rawname, nodelet *tip, long locus, world *w) {
  std::string name = name_before_colon(rawname);
  if (name.empty() || w->wdata == nullptr || w->wdata->numindividuals == 0) return;
  individual *rec = find_record(w, name, locus);
  if (rec == nullptr) return;
  rec->nodep.push_back(tip);
  rec->nodep_count++;
  // The first tip starts a fresh phase: for 3 subloci the array is 0,0,0,1,1,1, copy 1 in front
  // and copy 2 behind. The second tip must leave it as it is.
  if (rec->nodep_count == 1) {
    long n = subloci_of(w, locus);
    rec->swappable.assign(n, 0);
    rec->phase.assign(2 * n, 0);
    for (long j = 0; j < n; ++j) rec->phase[n + j] = 1;
    rec->phase_samples = 0.0f;
    rec->subloci = n;
  }
}

void check_individual_node(const std::string &rawname, long locus, world *w) {
  std::string name = name_before_colon(rawname);
  if (name.empty()) return;
  individual *rec = find_record(w, name, locus);
  if (rec == nullptr || rec->nodep.size() < 2) return;
  const nodelet *a = rec->nodep[0], *b = rec->nodep[1];
  long first = w->firstsublocus[locus];
  long n = subloci_of(w, locus);
  if ((long)rec->swappable.size() < n) rec->swappable.resize(n, 0);
  for (long j = 0; j < n; ++j) {
    const mutationmodel &m = w->mutationmodels[first + j];
    if (j >= (long)a->x.size() || j >= (long)b->x.size()) continue;
    const auto &xa = a->x[j], &xb = b->x[j];
    // The number of values compared depends on the model: 10 patterns with 2 categories give 80
    // for a site model and 10 otherwise. It is capped by the shorter array.
    long len = m.charsite ? m.numpatterns * m.numcategs * 4 : m.numpatterns;
    len = std::min<long>(len, (long)std::min(xa.size(), xb.size()));
    for (long k = 0; k < len; ++k)
      if (std::fabs(xa[k] - xb[k]) > 1e-6) {
        rec->swappable[j] = 1;
        break;
      }
  }
  // The sum is rebuilt from the flags each time, so the repeat visit through the individual's
  // other tip gives the same count.
  long count = 0;
  for (int flag : rec->swappable) count += flag;
  rec->swappable_count = count;
}

void check_individual_nodes(long locus, world *w) {
  for (long i = 0; i < w->sumtips && i < (long)w->nodep.size(); ++i) {
    nodelet *tip = w->nodep[i];
    if (tip != nullptr) check_individual_node(tip->indname, locus, w);
  }
}

void set_individuals_request_haplotyping(world *w, data *d, long locus) {
  worlddata *wd = w->wdata;
  if (d->haplist_count == 0) {
    // Without a list the number of differing subloci doubles as the request, so individuals whose
    // copies are identical keep 0 and are dropped at clean-up.
    if (wd->haplotyping)
      for (long i = 0; i < wd->numindividuals; ++i)
        wd->individuals[i].request = wd->individuals[i].swappable_count;
    return;
  }
  for (long e = 0; e < (long)d->haplist.size(); ++e) {
    const haplist_entry &entry = d->haplist[e];
    if (entry.name.empty()) continue;
    individual *rec = find_record(w, entry.name, locus);
    if (rec == nullptr) continue;
    // The request is the list position plus one, leaving 0 free to mean not requested; it is
    // turned back into an index below.
    rec->request = e + 1;
    std::printf("%s === %s\n", entry.name.c_str(), rec->name.c_str());
  }
  for (long i = 0; i < wd->numindividuals; ++i) {
    individual &rec = wd->individuals[i];
    if (rec.request == 0) {
      rec.swappable_count = 0;
      continue;
    }
    const haplist_entry &entry = d->haplist[rec.request - 1];
    const std::string states = locus < (long)entry.states.size() ? entry.states[locus] : "";
    // Only the length of the state word counts here: "01" at a locus of 3 subloci flags the first
    // two and clears the third, replacing the flags found by comparison.
    for (long j = 0; j < (long)rec.swappable.size(); ++j)
      rec.swappable[j] = j < (long)states.size() ? 1 : 0;
  }
}

void cleanup_individual_nodes(long locus, world *w) {
  worlddata *wd = w->wdata;
  long i = 0;
  while (i < wd->numindividuals) {
    individual &rec = wd->individuals[i];
    if (rec.swappable_count == 0 || rec.subloci < 2 || rec.request == 0 || rec.nodep_count < 2) {
      // The unusable record moves behind the active ones and keeps its counter there, where
      // copy_individuals_from_data can still find it by id. i does not advance, since the record
      // swapped in is untested.
      std::swap(rec, wd->individuals[wd->numindividuals - 1]);
      wd->numindividuals--;
      continue;
    }
    ++i;
  }
  // Heated chains are not reported, so the cold chain alone notes its count.
  if (w->cold && locus >= 0) {
    if ((long)w->haplotype_count.size() <= locus) w->haplotype_count.resize(locus + 1, 0);
    w->haplotype_count[locus] = wd->numindividuals;
  }
  if (wd->numindividuals == 0) wd->haplotyping = 0;
}
