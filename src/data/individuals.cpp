#include "data/individuals.h"

#include <cstdio>

#include "config/options.h"
#include "data/data.h"
#include "data/datainput.h"

namespace {

std::string strip(const std::string &text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

std::string name_before_colon(const std::string &name) { return name.substr(0, name.find(':')); }

}  // namespace

bool individual_names_match(const std::string &a, const std::string &b) {
  if (a.size() == b.size()) return a == b;
  const std::string &shorter = a.size() < b.size() ? a : b;
  const std::string &longer = a.size() < b.size() ? b : a;
  return longer.find(shorter) != std::string::npos;
}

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
  if (!name.empty()) {
    bool listed = false;
    for (const auto &entry : d->haplist)
      if (!entry.name.empty() && name.find(entry.name) != std::string::npos) {
        listed = true;
        break;
      }
    if (!listed) return;
    for (long i = 0; i < d->individual_count[locus]; ++i) {
      individual &rec = list[i];
      if (rec.locus == locus && individual_names_match(rec.name, name)) {
        rec.lines[1] = line;
        std::printf("Found individual in database: %s %li %li\n", rec.name.c_str(), i,
                    d->individual_count[locus]);
        return;
      }
    }
  }
  individual rec;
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
