// Parmfile writer: a written file reads back into the same settings, its
// fixed lines are exact, and the file is written over the parmfile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bayes/prior.h"
#include "config/custom_migration.h"
#include "config/parmfile_writer.h"
#include "config_fixture.h"
#include "foundation/buffers.h"
#include "foundation/version.h"

namespace {

// Formats the settings straight into a string, so no parmfile is touched. The record is passed
// writable because the writer also updates it: a later test finds prior_count and short_chains
// changed after this call.
std::string written(options *o) {
  std::string text;
  save_options_buffer(text, o, nullptr);
  return text;
}

// Reads a whole parmfile text into `o`; returns what the reader printed.
std::string read_text(options *o, const std::string &text) {
  // The reader takes its input from the file named in the record, so the text goes to a file first
  // and the record is pointed at it.
  o->parmfile_name = write_text_file(text, "written");
  ::testing::internal::CaptureStdout();
  read_options_master(o);
  // Output still held in the stdio buffer has to reach the captured stream before the capture
  // ends, or a warning could be missed.
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Splits at newlines and keeps blanks at the end of a line. A final newline adds no empty last
// element: "a\n\nend\n" gives "a", "" and "end", which is why the last element can be compared
// with "end".
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Compares whole lines, blanks at the end included, so "menu=NO" does not match the written line
// "menu=NO ". Expected lines have to carry the same trailing blanks as the file.
bool has_line(const std::string &text, const std::string &line) {
  for (const std::string &l : lines_of(text))
    if (l == line)
      return true;
  return false;
}

// Matches at the start of a line only. The syntax notes in the file begin with "#", so a note that
// mentions "random-seed=" does not count, and "prob-rates=" does not count as "rates=". A line
// shorter than the prefix simply fails to match.
bool has_prefix(const std::string &text, const std::string &prefix) {
  for (const std::string &l : lines_of(text))
    if (l.compare(0, prefix.size(), prefix) == 0)
      return true;
  return false;
}

// Values the reader keeps in single precision, printed at that precision.
double sp(double v) { return static_cast<float>(v); }

// The settings the writer writes, in a printed form that a faithful round
// trip leaves unchanged. Fields that do not belong to the data type, or that
// a switch turns off, are left out, as the file leaves them out.
std::string settings(const options *o) {
  // The number of digits sets how strict the comparison is. Seventeen significant digits tell any
  // two doubles apart and nine tell any two floats apart, while %.12g lets the last digits differ
  // where a value may be computed again on reading. A setting that is not printed here is not
  // checked by the round trip.
  std::string s;
  appendf(s, "menu %d nmlength %ld recover %d datatype %c\n", o->menu, o->nmlength, o->recover, o->datatype);
  // The non-sequence types have their own branches and all others fall to the default, which
  // prints the sequence settings. A new type without those settings needs its own case, or the
  // test would compare fields that the file does not hold.
  switch (o->datatype) {
  case 'a':
  case 'b': appendf(s, "include-unknown %d\n", o->include_unknown); break;
  case 'm':
    appendf(s, "include-unknown %d submodel %d threshold %ld\n", o->include_unknown, o->micro_submodel,
            o->micro_threshold);
    // Submodel 1 takes no tune and pinc values, so they are not compared for it. Submodel 2 gives
    // both, as in micro-submodel=2:{0.3,0.6}.
    if (o->micro_submodel != 1)
      appendf(s, "tune %.17g pinc %.17g\n", o->micro_tune, o->micro_pinc);
    break;
  case 'g': appendf(s, "read-summary %d\n", o->read_summary); break;
  default: {
    appendf(s, "model %d ratio %.17g\n", o->sequence_model, o->sequence_model_params[0]);
    // Model 5 is the one written as datamodel=TN, with two numbers on the ttratio line. For the
    // other models the second parameter is not compared.
    if (o->sequence_model == 5)
      appendf(s, "ratio2 %.17g\n", o->sequence_model_params[1]);
    appendf(s, "freqs-from-data %d\n", o->freqs_from_data);
    // The site count belongs to the same line as the given frequencies, as in NO:0.2,0.3, 0.3,
    // 0.2[1000], so it is compared only when the frequencies are not taken from the data.
    if (!o->freqs_from_data)
      appendf(s, "freqs %.17g %.17g %.17g %.17g sites %ld\n", o->base_freqs[0], o->base_freqs[1],
              o->base_freqs[2], o->base_freqs[3], o->total_sites);
    appendf(s, "seqerror-estimate %d\n", o->seqerror_estimate);
    // With estimation on, what matters is whether one rate or four are estimated; the four numbers
    // are compared only when they are given.
    if (o->seqerror_estimate)
      appendf(s, "one-rate %d\n", o->seqerror_one_rate);
    else
      appendf(s, "seqerror %.17g %.17g %.17g %.17g\n", o->seqerror_rates[0], o->seqerror_rates[1],
              o->seqerror_rates[2], o->seqerror_rates[3]);
    appendf(s, "categories %ld\n", o->categories);
    if (o->categories >= 2)
      appendf(s, "catfile %s\n", o->catfile_name.c_str());
    appendf(s, "rates %ld:", o->rates_count);
    // The count is printed in any case, but the rates and their probabilities only from two
    // categories up, since a single category needs no list.
    if (o->rates_count >= 2)
      for (long i = 0; i < o->rates_count; ++i)
        appendf(s, " %.17g/%.17g", o->rates[static_cast<size_t>(i)], o->prob_rates[static_cast<size_t>(i)]);
    appendf(s, "\nautocorrelation %d\n", o->autocorrelation);
    if (o->autocorrelation)
      appendf(s, "lambda %.12g\n", o->autocorrelation_lambda);
    appendf(s, "weights %d fast %d\n", o->weights, o->fast_likelihood);
    if (o->weights)
      appendf(s, "weightfile %s\n", o->weightfile_name.c_str());
  }
  }
  appendf(s, "tipdate %d\n", o->tipdate_file);
  if (o->tipdate_file) {
    appendf(s, "datefile %s generations %.17g per-year %ld:", o->datefile_name.c_str(), o->generation_per_year,
            o->mutationrate_per_year_count);
    for (long i = 0; i < o->mutationrate_per_year_count; ++i)
      appendf(s, " %.17g", o->mutationrate_per_year[static_cast<size_t>(i)]);
    s += "\n";
  }
  appendf(s, "inheritance %ld:", o->inheritance_scalars_count);
  for (long i = 0; i < o->inheritance_scalars_count; ++i)
    appendf(s, " %.17g", o->inheritance_scalars[static_cast<size_t>(i)]);
  appendf(s, "\nrelabel %ld:", o->population_relabel_count);
  for (long i = 0; i < o->population_relabel_count; ++i)
    appendf(s, " %ld", o->population_relabel[static_cast<size_t>(i)]);
  // The report switch is printed as 0 while haplotyping is off, so a leftover value in one of the
  // two records makes no difference.
  appendf(s, "\nhaplotyping %d report %d subset %ld\n", o->haplotyping, o->haplotyping && o->haplotyping_report,
          o->random_subset);
  if (o->random_subset > 0)
    appendf(s, "subset-seed %ld\n", o->random_subset_seed);

  appendf(s, "infile %s nodata %d seed-method %d\n", o->infile_name.c_str(), o->nodata, o->seed_method);
  if (o->seed_method != 0)  // an automatic seed is drawn again
    appendf(s, "seed %ld\n", o->seed);
  if (o->seed_method == 1)
    appendf(s, "seedfile %s\n", o->seedfile_name.c_str());
  appendf(s, "title [%s]\n", o->title.c_str());

  appendf(s, "progress %d verbose %d log %d print-data %d\n", o->progress, o->verbose, o->log_to_file,
          o->print_data_flag);
  if (o->log_to_file)
    appendf(s, "logfile %s\n", o->logfile_name.c_str());
  appendf(s, "outfile %s pdf %s terse %d use-M %d tree %d\n", o->outfile_name.c_str(), o->pdf_outfile_name.c_str(),
          o->pdf_terse, o->use_M, o->print_tree_mode);
  // Modes 1 to 3 are the ones with a tree file and an increment; for other modes neither is
  // compared.
  if (o->print_tree_mode >= 1 && o->print_tree_mode <= 3)
    appendf(s, "treefile %s increment %ld\n", o->treefile_name.c_str(), o->print_tree_increment);
  appendf(s, "mig-histogram %d all %d skyline %d\n", o->mig_histogram, o->mig_histogram_all, o->skyline);
  if (o->mig_histogram)
    appendf(s, "mighistfile [%s]\n", o->mighistfile_name.c_str());
  // The event histograms and the skyline share one bin size, so it counts as soon as either is on.
  // Both sides pass through sp() so that 0.002 read as a double equals 0.002 kept as a float.
  if (o->mig_histogram || o->skyline)
    appendf(s, "bin %.9g\n", sp(o->event_bin_size));
  if (o->skyline)
    appendf(s, "skyline-param %d count %ld skylinefile [%s]\n", o->skyline_param,
            o->skyline_param ? o->skyline_param_count : 0L, o->skylinefile_name.c_str());

  // The names are looked up by group index, so their order has to follow the group constants. A
  // group added to the constants without a name here would leave a null pointer to be printed as a
  // string.
  const char *groups[GROUP_COUNT] = {"theta", "migration", "rate", "split", "splitstd"};
  for (int g = 0; g < GROUP_COUNT; ++g) {
    const startparam_pair &sp_ = o->startparam[g];
    switch (sp_.method) {
    case STARTPARAM_RANDOM: appendf(s, "%s random\n", groups[g]); break;
    case STARTPARAM_PRIOR: appendf(s, "%s quantile %ld\n", groups[g], sp_.percent); break;
    case STARTPARAM_OWN: {
      // startparam_own() takes a writable record, hence the cast; the list is only read here.
      const own_list &own = startparam_own(const_cast<options *>(o), g);
      appendf(s, "%s own %ld:", groups[g], own.count);
      for (long i = 0; i < own.count; ++i)
        appendf(s, " %.9g", static_cast<double>(own.values[static_cast<size_t>(i)]));
      s += "\n";
      break;
    }
    default:
      // the default of the rate and of the divergence spread is the prior median
      if (g == GROUP_RATE || g == GROUP_SPLITSTD)
        appendf(s, "%s quantile 50\n", groups[g]);
      else
        appendf(s, "%s default\n", groups[g]);
      break;
    }
  }
  // File names are printed as empty while their switch is off, because a name that is not in use
  // need not survive the round trip.
  appendf(s, "start genealogy user %d [%s] random %d distance %d [%s]\n", o->useroldtree,
          o->useroldtree ? o->usertree_name.c_str() : "", o->randomtree, o->distfile,
          o->distfile ? o->distfile_name.c_str() : "");
  appendf(s, "mutation gamma %d own %d data %d estimate %d\n", o->mutation_gamma, o->mutation_own,
          o->mutation_data, o->mutation_estimate);
  if (o->mutation_gamma)
    appendf(s, "alpha %.17g\n", o->mutation_alpha);
  // The list of rates is compared only when the rates are given by the user and not taken from the
  // data.
  if (o->mutation_own && !o->mutation_data) {
    appendf(s, "mutation rates %ld:", o->mutation_rates_count);
    for (long i = 0; i < o->mutation_rates_count; ++i)  // scaled to mean 1 again on reading
      appendf(s, " %.12g", o->mutation_rates[static_cast<size_t>(i)]);
    s += "\n";
  }
  // The variable-only switch wins over the one-invariant switch: with both set the letter is V,
  // and with neither it is A.
  appendf(s, "analyze %c\n", o->analyze_variable_only ? 'V' : (o->analyze_one_invariant ? 'F' : 'A'));
  // The migration model code is left out: the reader derives it from the
  // matrix and also from the form of a migration start line, so it follows
  // the order of the lines, and nothing in a run reads it.
  appendf(s, "matrix %s divergence %d geo %d\n", o->connection_matrix.c_str(), o->divergence, o->geo);
  if (o->geo)
    appendf(s, "geofile %s\n", o->geofile_name.c_str());

  appendf(s, "updatefreq %.17g %.17g %.17g %.17g maxtype %d\n", o->update_freq[0], o->update_freq[1],
          o->update_freq[2], o->update_freq[3], o->posterior_maxtype);
  appendf(s, "bayes-file %d allfile %d all-posteriors %d\n", o->bayes_file, o->bayes_allfile,
          o->bayes_all_posteriors);
  if (o->bayes_file)
    appendf(s, "bayesfile %s\n", o->bayesfile_name.c_str());
  if (o->bayes_allfile)
    appendf(s, "allfile %s temp %d interval %ld gz %d\n", o->bayesallfile_name.c_str(), o->bayesallfile_temp,
            o->bayes_allfile_interval, o->bayesallfile_gz);
  appendf(s, "slice %d %d\n", o->slice_sampling[GROUP_THETA], o->slice_sampling[GROUP_MIG]);
  // The file has a proposal line for the rate only when the rate modifier is estimated. Without it
  // the value would have no way back, so it is left out.
  if (o->mutation_estimate)
    appendf(s, "slice rate %d\n", o->slice_sampling[GROUP_RATE]);
  // Follows the whole linked list in order, not one record per group, so a second THETA record and
  // its own bin count are compared as well.
  for (const prior *p = option_priors(o); p != nullptr; p = p->next) {
    appendf(s, "prior %s kind %d bins %ld: %.9g", p->typename_, p->priorkind, static_cast<long>(p->posteriorbins),
            sp(p->min));
    // Each kind prints the numbers that describe it: an exponential prior has a mean, the windowed
    // one adds delta, and the gamma prior adds alpha. The mean of a uniform prior is compared too,
    // so the reader has to arrive at the same mean.
    switch (p->priorkind) {
    case EXPPRIOR: appendf(s, " %.9g %.9g\n", sp(p->mean), sp(p->max)); break;
    case WEXPPRIOR: appendf(s, " %.9g %.9g %.9g\n", sp(p->mean), sp(p->max), sp(p->delta)); break;
    case GAMMAPRIOR: appendf(s, " %.9g %.9g %.9g\n", sp(p->mean), sp(p->max), sp(p->alpha)); break;
    case UNIFORMPRIOR: appendf(s, " %.9g %.9g %.9g\n", sp(p->max), sp(p->delta), sp(p->mean)); break;
    default: appendf(s, " %.9g %.9g\n", sp(p->max), sp(p->delta)); break;
    }
  }
  appendf(s, "hyperpriors %d\n", o->bayes_hyperpriors);
  if (o->bayes_hyperpriors)
    appendf(s, "hyper %ld %.17g %.17g\n", o->hyperprior_n, o->hyperprior_mean, o->hyperprior_alpha);
  appendf(s, "long %ld %ld %ld burn-in %ld [%c]\n", o->long_chains, o->long_inc, o->long_sample, o->burn_in,
          o->burn_in_kind);
  appendf(s, "auto-tune %d assign %d\n", o->auto_tune, o->assign);
  if (o->auto_tune)
    appendf(s, "target %.17g\n", o->auto_tune_target);
  appendf(s, "heating %d\n", o->heating);
  // The chain count is printed before the temperatures and limits the loop, so entries of the heat
  // array beyond the chains in use are not compared.
  if (o->heating) {
    appendf(s, "kind %d interval %ld swap-off %d chains %ld:", o->heating_kind, o->heating_interval,
            o->no_heated_swap, o->heated_chains);
    for (long i = 0; i < o->heated_chains; ++i)
      appendf(s, " %.17g", o->heat[i]);
    s += "\n";
  }
  appendf(s, "moving %d gelman %d replicate %d\n", o->moving_steps, o->gelman, o->replicate);
  if (o->moving_steps)
    appendf(s, "moving-freq %.17g\n", o->moving_steps_freq);
  if (o->gelman)
    appendf(s, "pairs %d\n", o->gelman_pairs);
  if (o->replicate)
    appendf(s, "replicates %ld\n", o->replicate_count);
  return s;
}

// A list text "{v1 v2 ...}" of n values made by `value`.
std::string list_text(long n, const std::function<std::string(long)> &value) {
  // The index passed to value() starts at 0, and a blank goes before each element but the first:
  // three elements give "{a b c}", and n = 0 gives "{}".
  std::string text = "{";
  for (long i = 0; i < n; ++i)
    text += (i > 0 ? " " : "") + value(i);
  return text + "}";
}

// One set-up for the round trip. The lines are read first and the tweak is applied to the result,
// so a tweak can override what the lines set. The lines must be a string, "" for none, because the
// first character is looked at without a null check. The name becomes part of the test name, so
// two names must still differ once other characters have turned into underscores.
struct round_trip_case {
  const char *name;
  const char *lines;                    // parmfile lines read into the record first
  std::function<void(options *)> tweak; // settings only the menu makes (may be empty)
};

// The settings of the "every section" case: one non-default value or more
// in each section of the file.
const char *const EVERY_SECTION =
    "menu=NO\nnmlength=12\nrecover=YES\n"
    "datatype=SequenceData\ndatamodel=HKY\nttratio=3.5\nfreqs-from-data=NO:0.1,0.2, 0.3, 0.4\n"
    "seqerror-rate={0.01,0.02,0.03,0.04}\ncategories=3:mycats\nrates=3: 0.5 1.0 2.5\n"
    "prob-rates=3: 0.2 0.5 0.3\nautocorrelation=YES:4\nweights=YES:myweights\nfast-likelihood=YES\n"
    "tipdate-file=YES:mydates\ngeneration-per-year=0.25\nmutationrate-per-year={0.000001 0.0000025}\n"
    "inheritance-scalars={1 0.25 0.75}\nhaplotyping=YES:reporting\npopulation-relabel={1 1 2}\n"
    "random-subset=5:77\n"
    "infile=mydata\nrandom-seed=OWN:12345\ntitle=Two islands and a mainland\n"
    "progress=VERBOSE\nlogfile=YES:mylog\nprint-data=YES\noutfile=myout\npdf-outfile=myout.pdf\n"
    "pdf-terse=YES\nuse-M=NO\nprint-tree=LASTCHAIN:5:mytrees\nmig-histogram=ALL:0.002:myhist\n"
    "skyline=PARAM:4:0.002:mysky\n"
    "theta=OWN:{0.01 0.02 0.03}\nmigration=OWN:{- 100 200 300 - 400 500 600 -}\nrate=RANDOM\n"
    "split=PRIOR:25\nsplitstd=RANDOM\nmutation=GAMMA:2.5\nanalyze-loci=V\n"
    "custom-migration={*s0 s*s 0s*}\ngeo=YES:mygeo\n"
    "updatefreq=0.4 0.3 0.2 0.1\nbayes-posteriormaxtype=MAXP99\nbayes-file=YES:mybayes\n"
    "bayes-allfile=TEMP:10:myall.gz\nbayes-all-posteriors=YES\nbayes-proposals= THETA SLICE\n"
    "bayes-proposals= MIG SLICE\nbayes-proposals= RATE SLICE\n"
    "bayes-priors= THETA EXPPRIOR: 0.0 0.02 0.2\nbayes-priors= MIG WEXPPRIOR: 0.0 100 1000 50\n"
    "bayes-priors= RATE GAMMAPRIOR: 0.01 1.0 10.0 2.0\nbayes-priors= SPLIT MULTPRIOR: 0.0 10.0 1.0\n"
    "bayes-priors= SPLITSTD UNIFORMPRIOR: 0.0 5.0 0.5\nbayes-posteriorbins=100 200 300 400\n"
    "bayes-hyperpriors=YES:10000:1.5:5.0\nlong-chains=2\nlong-inc=50\nlong-sample=20000\n"
    "burn-in=5000 t\nauto-tune=YES:0.3\nassign=YES\n"
    "heating=ADAPTIVE:1:{1.0,1.5,3.0,1000000.0}\nheated-swap=NO\nmoving-steps=YES:0.2\n"
    "gelman-convergence=YES:Pairs\nreplicate=YES:3\n";

// Cases with a nullptr tweak get an empty function, which the test skips. Most cases go through
// the reader; the tweaks make combinations by setting the fields directly, which then have to
// agree with what the reader would store from the written lines.
const round_trip_case round_trip_cases[] = {
    {"defaults", "", nullptr},
    {"every section", EVERY_SECTION, nullptr},
    // a second THETA record and its bin count, which the file gives after the prior lines
    {"second prior record of a group",
     "bayes-priors= THETA UNIFORMPRIOR: 0.0 0.1 0.01\nbayes-priors= THETA EXPPRIOR: 0.0 0.05 0.5\n"
     "bayes-posteriorbins=250\n",
     nullptr},
    {"allelic", "datatype=AllelicData\ninclude-unknown=YES\nrecover=YES\n", nullptr},
    {"brownian", "datatype=BrownianMicrosatelliteData\n", nullptr},
    {"single-step microsatellites", "datatype=MicrosatelliteData\nmicro-submodel=1\nmicro-threshold=30\n", nullptr},
    {"multistep microsatellites", "datatype=MicrosatelliteData\nmicro-submodel=2:{0.3,0.6}\ninclude-unknown=YES\n",
     nullptr},
    {"summary of an older run", "datatype=GenealogySummaryOlderRun\nrecover=YES\n", nullptr},
    {"Tamura-Nei SNPs with a site count",
     "datatype=NucleotidePolymorphismData\ndatamodel=TN\nttratio=2.5 1.5\n"
     "freqs-from-data=NO:0.2,0.3, 0.3, 0.2[1000]\nseqerror-rate=Estimate:1\n",
     nullptr},
    {"unlinked SNPs, four error rates", "datatype=UnlinkedSNPData\ndatamodel=JC\nseqerror-rate=Estimate:4\n", nullptr},
    {"hapmap frequencies", "datatype=HapmapSNPfrequencydata\ndatamodel=K2P\n", nullptr},
    {"ancestral states under F81", "datatype=F-Ancestral state method\ndatamodel=D\n", nullptr},
    {"model chosen in the menu", "",
     [](options *o) {
       // the menu sets the model and its parameters, not the ttratio list
       o->sequence_model = 5;
       // These two parameters are what settings() compares for model 5, so the writer has to take
       // the ratios from here: it must write 4.0 and 1.5 although no ttratio line was ever read.
       o->sequence_model_params[0] = 4.0;
       o->sequence_model_params[1] = 1.5;
     }},
    {"seed file", "",
     [](options *o) {
       // The file has to exist and hold the same number as the record. The parmfile names only the
       // seed file, so the reader gets 4711 from there, and settings() compares the seed for this
       // method.
       o->seedfile_name = write_text_file("4711\n", "seedfile");
       o->seed_method = 1;
       o->seed = 4711;
     }},
    {"every genealogy to the tree file", "print-tree=ALL:alltrees\n", nullptr},
    {"best genealogy to the tree file", "print-tree=BEST:besttrees\n", nullptr},
    {"skyline without event histograms", "skyline=YES:0.01:sky\n", nullptr},
    {"single own start values",
     "theta=OWN:0.05\nmigration=OWN:250\nrate=OWN:1.5\nsplit=OWN:2.0\nsplitstd=OWN:0.3\n", nullptr},
    {"own divergence values at the divergence letters",
     "custom-migration={*D0 **d 00*}\nsplit=OWN:{1.0, 2.0}\nsplitstd=OWN:{0.1, 0.2}\n", nullptr},
    {"own lists that fill no matrix", "migration=OWN:{100 200 300}\nsplit=OWN:{1 2 3}\nsplitstd=OWN:{}\n",
     nullptr},
    {"own rates among loci", "mutation=OWN:3: 1 0.5 2\n", nullptr},
    // the explicit start methods and start genealogies keep their meaning
    {"random starts", "theta=RANDOM\nmigration=PRIOR:10\nsplit=PRIOR:50\nusertree=RANDOM\n", nullptr},
    {"start values from the data", "theta=DATA\nmigration=DATA\nusertree=UPGMA\n", nullptr},
    {"user genealogy", "usertree=TREE:mytrees\n", nullptr},
    {"distance-file start", "usertree=DISTANCE:mydist\n", nullptr},
    {"rates among loci from the data", "mutation=DATA\n", nullptr},
    {"estimated rate modifier", "mutation=ESTIMATE\nbayes-proposals= RATE SLICE\nanalyze-loci=F\n", nullptr},
    {"bounded heating with one chain", "",
     [](options *o) {
       // Heating is on although there is a single chain. The temperature list then has one
       // element, and the writer must still give the kind, the interval and the braces so that the
       // reader restores all of them.
       o->heating = 1;
       o->heating_kind = 2;
       o->heating_interval = 5;
       o->heated_chains = 1;
     }},
    {"fixed heating", "heating=YES:2:{1.0,2.0}\n", nullptr},
    {"long chains as replicates", "replicate=YES:LastChains\ngelman-convergence=YES:Sum\n", nullptr},
    {"random subset without a seed of its own", "random-subset=10:0\n", nullptr},
    {"values that six decimals would change", "",
     [](options *o) {
       // The first prior in the list is the THETA record. With six decimals its minimum of 1e-12
       // and its delta of 1e-7 would both be written as 0.000000.
       prior *theta = option_priors(o);
       theta->min = 1e-12;
       theta->delta = 1e-7;
       // Both flags are set by hand because settings() prints both, and the pair has to match what
       // the reader stores for a gamma line.
       o->mutation_gamma = o->mutation_estimate = 1;
       // Six decimals would give 0.123457 here and 0.333333 for the tuning target below; the
       // comparison at seventeen digits would show either loss.
       o->mutation_alpha = 0.123456789;
       o->mig_histogram = 1;
       o->event_bin_size = 1e-5f;
       o->auto_tune_target = 1.0 / 3.0;
       o->update_freq[UPDATE_TREE] = 2.0 / 3.0;
     }},
    {"three hundred loci", "",
     [](options *o) {
       // per-locus lists far longer than one line of the usual buffer
       auto scalar = [](long i) { return i % 3 == 0 ? std::string("0.25") : std::string("1"); };
       // The rates run from 0.5 to 1.46 and start over after 97 loci, so neighbouring loci differ
       // and a value dropped or moved in the long list shows up.
       auto rate = [](long i) { return std::to_string(0.5 + 0.01 * static_cast<double>(i % 97)); };
       // The relabelling 1 + i / 2 is an integer division and pairs the populations: 1 1 2 2 up to
       // 60 60. The substr(1) takes off the opening brace, because the mutation line has its count
       // and then plain values.
       read_parmfile(o, "inheritance-scalars=" + list_text(300, scalar) + "\n" +
                            "population-relabel=" + list_text(120, [](long i) { return std::to_string(1 + i / 2); }) +
                            "\nmutation=OWN:300: " + list_text(300, rate).substr(1) + "\ntipdate-file=YES:dates\n" +
                            "mutationrate-per-year=" +
                            list_text(300, [](long i) { return std::to_string(1e-9 * static_cast<double>(i + 1)); }) +
                            "\n");
     }},
    {"forty populations", "",
     [](options *o) {
       std::string matrix;
       // Builds the matrix row by row: "*" on the diagonal, "s" between neighbours and "0"
       // elsewhere, 1600 letters in all. The first row starts "*s00" and the second "s*s0".
       for (long i = 0; i < 40; ++i)
         for (long j = 0; j < 40; ++j)
           matrix += i == j ? '*' : (j == i + 1 || i == j + 1 ? 's' : '0');
       std::string theta = list_text(40, [](long i) { return std::to_string(0.001 * static_cast<double>(i + 1)); });
       std::string mig = "{";
       // The migration list has one entry for each cell of the matrix in the same row order, with
       // "-" on the diagonal. The value 10 + i + j is the same in both directions, 11 for cells
       // (0,1) and (1,0), which suits the symmetric "s" pairs.
       for (long i = 0; i < 40; ++i)
         for (long j = 0; j < 40; ++j)
           mig += i == j ? std::string(" -") : " " + std::to_string(10 + i + j);
       read_parmfile(o, "custom-migration={" + matrix + "}\ntheta=OWN:" + theta + "\nmigration=OWN:" + mig + "}\n");
     }},
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the type.
// Without it a failure would show the parameter as raw bytes rather than by its name.
void PrintTo(const round_trip_case &c, std::ostream *os) { *os << c.name; }

class ParmfileRoundTrip : public ::testing::TestWithParam<round_trip_case> {};

// Builds a record, writes it, reads the text into a second fresh record and compares the printed
// settings. Because the second record starts from the defaults, a setting that the writer forgets
// shows up as soon as the case gives it another value.
TEST_P(ParmfileRoundTrip, WrittenFileReadsBackTheSameSettings) {
  const round_trip_case &c = GetParam();
  options_holder original;
  if (c.lines[0] != '\0') {
    const std::string printed = read_parmfile(original.get(), c.lines);
    // Stops the case here, since a set-up line that the reader refused would leave a default in
    // place and the round trip would then pass without testing that setting.
    ASSERT_EQ(printed.find("WARNING"), std::string::npos) << printed;  // the set-up itself is sound
  }
  // Calling an empty std::function throws, so cases without a tweak are skipped here.
  if (c.tweak)
    c.tweak(original.get());
  const std::string text = written(original.get());

  options_holder back;
  const std::string printed = read_text(back.get(), text);
  // The reader must accept each written line without complaint. A warning counts as a failure even
  // if the settings happen to agree.
  EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
  EXPECT_EQ(settings(back.get()), settings(original.get()));
}

// Makes one test for each table entry, named after the entry, so a single case can be run by
// itself.
INSTANTIATE_TEST_SUITE_P(Settings, ParmfileRoundTrip, ::testing::ValuesIn(round_trip_cases),
                         [](const ::testing::TestParamInfo<round_trip_case> &info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "single-step microsatellites" becomes "single_step_microsatellites".
                           // The cast is needed because isalnum() is undefined for negative char
                           // values.
                           std::string name;
                           for (const char *p = info.param.name; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// The text between the banner of `title` and the next banner.
std::string section(const std::string &text, const std::string &title) {
  const std::string rule(80, '#');
  // A banner is a rule of 80 signs, the title line and a second rule. The returned text starts
  // with this banner, so the expected text has to include it. For a title that is not in the file,
  // find() gives npos and substr() throws, which fails the test.
  const size_t start = text.find(rule + "\n# " + title + "\n");
  // The search for the next banner starts just behind the whole of this one: two rules of 80, the
  // title, and 4 characters for "\n# " and "\n". For "Input options", with 13 characters, that is
  // 177 past the start. If no banner follows, the section runs to the end of the text.
  const size_t end = text.find(rule + "\n# ", start + rule.size() * 2 + title.size() + 4);
  return text.substr(start, end - start);
}

// Fixes the text of the header and one full section, notes included, where the other tests look
// only at setting lines. A change of wording in the writer has to be made here too.
TEST(ParmfileWriter, HeaderAndInputSectionAreExact) {
  options_holder o;
  o->infile_name = "mydata";
  // Method 2 is the one written as OWN, which puts the seed itself into the file.
  o->seed_method = 2;
  o->seed = 12345;
  o->title = "Two islands";
  const std::string text = written(o.get());
  const std::vector<std::string> lines = lines_of(text);
  const std::string rule(80, '#');
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], rule);
  EXPECT_EQ(lines[1], "# Parmfile for Tolvary " TOLVARY_VERSION "-" TOLVARY_VERSION_DATE " [do not remove these first TWO lines]");
  EXPECT_EQ(lines[2], "# generated automatically on");
  // The time changes from run to run, so the check is only that something follows the "# " at the
  // start of the line.
  EXPECT_GT(lines[3].size(), 2u);  // the local time
  EXPECT_EQ(lines[4], "#");
  EXPECT_EQ(lines[5], rule);
  EXPECT_EQ(lines[6], "#");
  EXPECT_EQ(lines[7], rule);
  EXPECT_EQ(lines[8], "# General options");

  EXPECT_EQ(section(text, "Input options"),
            rule + "\n"
                   "# Input options\n" +
                rule +
                "\n"
                "#\n"
                "# input file location\n"
                "#   Syntax: infile=FILEPATH\n"
                "infile=mydata\n"
                "#\n"
                "# Random number seed setting\n"
                "#   Syntax: random-seed=<AUTO | OWN:<seed> | SEEDFILE:<seedfile>>\n"
                "#      AUTO: the seed is taken from the system\n"
                "#      OWN: the seed given, a positive integer\n"
                "#      SEEDFILE: the first number in the seedfile is the seed\n"
                "random-seed=OWN:12345\n"
                "#\n"
                "# Specify the title of the run, will be overridden by title in datafile\n"
                "#   Syntax: title=title text [up to 80 characters]\n"
                "title=Two islands\n"
                "#\n"
                "#\n");
  EXPECT_EQ(lines.back(), "end");
}

// One setting and its effect on the text. The set function is called without a check, so it must
// not be empty; a case that changes nothing passes a function with an empty body.
struct line_case {
  const char *name;
  std::function<void(options *)> set;
  std::vector<std::string> present;  // whole lines
  std::vector<std::string> absent;   // line beginnings
};

// Fills the record directly, past the reader, and leaves its group name and bin count alone.
// Values that a kind does not use may be anything: the cases pass -1 as alpha for the kinds whose
// line has no alpha.
void set_prior(prior *p, int kind, double min, double mean, double max, double delta, double alpha) {
  p->priorkind = kind;
  p->min = min;
  p->mean = mean;
  p->max = max;
  p->delta = delta;
  p->alpha = alpha;
}

// Each case starts from the default record and changes a few fields, so the first case also fixes
// the defaults themselves. The blanks at the end of expected lines are part of the format:
// "menu=YES" has none, "menu=NO " has one and the default burn-in line has two.
const line_case line_cases[] = {
    {"defaults",
     [](options *) {},
     {"menu=YES", "theta=DATA", "migration=DATA", "rate=PRIOR:50", "split=DATA", "splitstd=PRIOR:50", "usertree=UPGMA",
      "bayes-priors= THETA UNIFORMPRIOR: 1e-10 0.100000 0.010000 0.010000 ",
      "bayes-priors= SPLITSTD UNIFORMPRIOR: 1e-07 100.000000 10.000000 0.010000 ", "bayes-posteriorbins=1500 1500 1500 1500 ",
      "burn-in=10000  ", "heating=NO", "replicate=NO", "mig-histogram=NO", "skyline=NO #needs mig-histogram=ALL:..."},
     {"random-subset=", "tipdate-file=", "bayes-proposals= RATE", "heated-swap=", "NODATA"}},
    {"menu off",
     [](options *o) {
       o->menu = 0;
       o->progress = 0;
     },
     {"menu=NO ", "progress=NO "},
     {}},
    {"a prior of every kind",
     [](options *o) {
       prior *p = option_priors(o);
       // The mean of 0.05 does not appear in the expected line, which gives minimum, maximum and
       // delta. The MULTPRIOR line below likewise leaves out its mean of 1.0, while the
       // exponential and gamma kinds write theirs between minimum and maximum.
       set_prior(p, UNIFORMPRIOR, 0.0, 0.05, 0.1, 0.01, -1);
       set_prior(p->next, EXPPRIOR, 0.0, 100.0, 1000.0, 10.0, -1);
       set_prior(p->next->next, GAMMAPRIOR, 0.01, 1.0, 10.0, 1.0, 2.0);
       set_prior(p->next->next->next, WEXPPRIOR, 0.0, 0.5, 10.0, 1.0, -1);
       set_prior(p->next->next->next->next, MULTPRIOR, 0.0, 1.0, 5.0, 0.5, -1);
     },
     {"bayes-priors= THETA UNIFORMPRIOR: 0.000000 0.100000 0.010000 ",
      "bayes-priors= MIG EXPPRIOR: 0.000000 100.000000 1000.000000 ",
      "bayes-priors= RATE GAMMAPRIOR: 0.010000 1.000000 10.000000 2.000000 ",
      "bayes-priors= SPLIT WEXPPRIOR: 0.000000 0.500000 10.000000 1.000000 ",
      "bayes-priors= SPLITSTD MULTPRIOR: 0.000000 5.000000 0.500000 "},
     {}},
    {"four heated chains",
     [](options *o) {
       o->heating = 1;
       o->heating_interval = 1;
       o->heated_chains = 4;
       const double heat[4] = {1.0, 1.5, 3.0, 1000000.0};
       // Overwrites the first four entries of the array in the record, which go with the chain
       // count of 4 set above.
       std::copy(heat, heat + 4, o->heat);
     },
     {"heating=YES:1:{1.000000,1.500000,3.000000,1000000.000000}", "heated-swap=YES"},
     {}},
    {"adaptive heating with one chain, no swapping",
     [](options *o) {
       // Interval and chain count stay at their defaults, which is why the expected line shows 0
       // and a list of one temperature.
       o->heating = 1;
       o->heating_kind = 1;
       o->no_heated_swap = 1;
     },
     {"heating=ADAPTIVE_standard:0:{1.000000}", "heated-swap=NO"},
     {}},
    {"own rates among loci",
     [](options *o) {
       o->mutation_own = 1;
       o->mutation_rates = {1.0, 0.5, 2.0};
       // The count is kept apart from the vector and must agree with its size, since it is written
       // in front of the values.
       o->mutation_rates_count = 3;
     },
     {"mutation=OWN:3: 1.000000 0.500000 2.000000  "},
     {}},
    {"Tamura-Nei writes two ratios",
     [](options *o) {
       o->sequence_model = 5;
       o->sequence_model_params[0] = 2.5;
       o->sequence_model_params[1] = 1.5;
     },
     {"datamodel=TN", "ttratio=2.500000 1.500000"},
     {}},
    {"a microsatellite model code writes no ratio", [](options *o) { o->sequence_model = 9; },
     {"datamodel=BROWNIAN MOTION"},
     {"ttratio="}},
    {"allelic data get none of the sequence lines",
     [](options *o) { o->datatype = 'a'; },
     {"datatype=AllelicData", "include-unknown=NO", "datamodel=IAM", "recover=NO"},
     {"ttratio=", "freqs-from-data=", "seqerror-rate=", "categories=", "rates=", "weights=", "fast-likelihood="}},
    {"multistep microsatellites",
     [](options *o) {
       o->datatype = 'm';
       o->micro_submodel = 2;
     },
     {"datatype=MicrosatelliteData", "datamodel=MSM", "micro-submodel=2:{0.000000, 0.500000}", "micro-threshold=20"},
     {"ttratio="}},
    {"posterior range MAXP99", [](options *o) { o->posterior_maxtype = 3; }, {"bayes-posteriormaxtype=MAXP99"}, {}},
    {"posterior range P99", [](options *o) { o->posterior_maxtype = 1; }, {"bayes-posteriormaxtype=P99"}, {}},
    {"posterior range ALL", [](options *o) { o->posterior_maxtype = 0; }, {"bayes-posteriormaxtype=ALL"}, {}},
    {"estimated rate modifier",
     [](options *o) { o->mutation_estimate = 1; },
     {"mutation=ESTIMATE", "bayes-proposals= RATE METROPOLIS-HASTINGS Sampler"},
     {}},
    {"sampling dates",
     [](options *o) { o->tipdate_file = 1; },
     {"tipdate-file=YES:datefile", "generation-per-year=1.000000", "mutationrate-per-year={1.00000000000000000000}"},
     {}},
    {"random subset", [](options *o) { o->random_subset = 5; }, {"random-subset=5:-1"}, {}},
    {"skyline without event histograms",
     [](options *o) { o->skyline = 1; },
     {"mig-histogram=NO", "skyline=YES:0.001000:skylinefile  #needs mig-histogram"},
     {}},
    {"long chains as replicates",
     [](options *o) { o->replicate = 1; },
     {"replicate=YES:LastChains"},
     {}},
    {"seed file", [](options *o) { o->seed_method = 1; }, {"random-seed=SEEDFILE:seedfile"}, {}},
    {"own start values",
     [](options *o) {
       // The split values go to the divergence letters of the matrix in row order. In "*D0 **d
       // 00*" the D is cell 1 and the d is cell 5, counted from 0, so {1 2} is written as nine
       // entries with 1 and 2 in those cells and "-" in the rest. The matrix itself is written
       // without its blanks.
       read_parmfile(o, "custom-migration={*D0 **d 00*}\ntheta=OWN:{0.01 0.02}\nmigration=OWN:{- 100 200 -}\n"
                        "split=OWN:{1 2}\nrate=OWN:1.5\n");
     },
     {"theta=Own:{0.010000 0.020000}", "migration=Own:{ - 100.000000 200.000000 - }",
      "split=Own:{ - 1.000000 - - - 2.000000 - - - }", "rate=Own:1.500000", "custom-migration={*D0**d00*}"},
     {}},
    {"automatic burn-in", [](options *o) { o->burn_in_kind = 'a'; }, {"burn-in=10000 a"}, {}},
    {"no data", [](options *o) { o->nodata = 1; }, {"NODATA=Yes"}, {}},
};

void PrintTo(const line_case &c, std::ostream *os) { *os << c.name; }

class ParmfileLines : public ::testing::TestWithParam<line_case> {};

// Writes one changed record and looks for the lines one by one, so a failure names the exact line.
// The text is not read back here; the round trip covers that.
TEST_P(ParmfileLines, KeyLinesForTheSetting) {
  const line_case &c = GetParam();
  options_holder o;
  c.set(o.get());
  const std::string text = written(o.get());
  for (const std::string &line : c.present)
    EXPECT_TRUE(has_line(text, line)) << "missing: [" << line << "]";
  for (const std::string &prefix : c.absent)
    EXPECT_FALSE(has_prefix(text, prefix)) << "unexpected: [" << prefix << "]";
}

INSTANTIATE_TEST_SUITE_P(Settings, ParmfileLines, ::testing::ValuesIn(line_cases),
                         [](const ::testing::TestParamInfo<line_case> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(ParmfileWriter, CountsThePriorLinesAndEndsShortChains) {
  options_holder o;
  read_parmfile(o.get(), "bayes-priors= THETA UNIFORMPRIOR: 0.0 0.1 0.01\nbayes-priors= THETA EXPPRIOR: 0.0 0.05 0.5\n");
  // Cleared so that the 6 found below can come only from the writer's own count. The five default
  // records have one line each; the first THETA line takes the place of the default and the second
  // adds a record.
  o->prior_count = 0;
  const std::string text = written(o.get());
  long lines = 0;
  // The 13 is the length of "bayes-priors=", so the two have to change together.
  for (const std::string &l : lines_of(text))
    lines += l.compare(0, 13, "bayes-priors=") == 0 ? 1 : 0;
  EXPECT_EQ(lines, 6);
  EXPECT_EQ(o->prior_count, 6);
  EXPECT_EQ(o->short_chains, 0);
}

// Covers saving from the menu: the file is still open from reading, is replaced by the new text,
// and must be open again afterwards for a further save.
TEST(ParmfileWriter, WritesOverTheParmfileAndKeepsItOpen) {
  options_holder o;
  read_parmfile(o.get(), "menu=NO\nlong-inc=7\n");  // leaves the parmfile open for reading
  ASSERT_NE(o->parmfile_handle, nullptr);
  const std::string name = o->parmfile_name;

  ::testing::internal::CaptureStdout();
  const long length = save_parmfile(o.get(), nullptr, nullptr);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "\n\n+++ Options were written to file " + name + " in current directory +++\n\n");
  ASSERT_NE(o->parmfile_handle, nullptr);

  // Opened in binary mode so that the number of characters read equals the length that
  // save_parmfile() returned. The parmfile handle is still open at this point, so the writer must
  // already have flushed its output.
  std::ifstream in(name, std::ios::binary);
  // The extra parentheses round the first iterator keep the compiler from taking this line for a
  // function declaration.
  const std::string first((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(static_cast<long>(first.size()), length);
  EXPECT_TRUE(has_line(first, "long-inc=7"));
  EXPECT_TRUE(has_line(first, "menu=NO "));

  // A second write in the same dialogue gives the same file but for the time.
  ::testing::internal::CaptureStdout();
  // The second write goes over a file that the writer itself made. Text left over from the first
  // write, or added behind it, would change the number of lines or their content.
  save_parmfile(o.get(), nullptr, nullptr);
  ::testing::internal::GetCapturedStdout();
  std::ifstream again(name, std::ios::binary);
  const std::string second((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  std::vector<std::string> a = lines_of(first), b = lines_of(second);
  ASSERT_EQ(a.size(), b.size());
  a[3] = b[3] = "";
  EXPECT_EQ(a, b);
}

// A parmfile that cannot be written whole is an error naming it (status
// 74), not a file cut short that a later run would read as other options.
TEST(ParmfileWriter, AParmfileThatCannotBeWrittenIsAnError) {
  options_holder o;
  read_parmfile(o.get(), "menu=NO\nlong-inc=7\n");
  // On Linux this device opens normally and then fails each write with "No space left on device".
  // The error may therefore appear only when buffered output is flushed, so the writer has to
  // check for it there as well.
  o->parmfile_name = "/dev/full";
  // The message goes to standard output, which the death test does not read.
  EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), save_parmfile(o.get(), nullptr, nullptr)),
              ::testing::ExitedWithCode(74), "Cannot write to file \"/dev/full\": No space left on device");
}

// The text report without its two clock lines.
std::string report_without_times(const std::string &name) {
  // A report that cannot be opened gives an empty string rather than an error, so a caller should
  // also check for some expected content.
  std::ifstream in(name);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.find("Program started at") == std::string::npos && line.find("finished at") == std::string::npos)
      kept += line + "\n";
  return kept;
}

// Two populations, two loci of sequences; the settings reach every part of
// the run that the file can set: model, frequencies, site rates, start
// values, priors, bins, rate modifier, heating and burn-in.
TEST(ParmfileWriter, RunFromTheWrittenFileRepeatsTheRun) {
  // mkdtemp() replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tolvary_writer_XXXXXX";
  const char *made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  const std::string dir = made;
  // Each run gets its own directory with a copy of the data, because both parmfiles use plain file
  // names such as infile and would otherwise write to the same outfile.
  for (const char *sub : {"/given", "/written"}) {
    ASSERT_EQ(mkdir((dir + sub).c_str(), 0700), 0);
    std::ifstream in(std::string(TOLVARY_TEST_DATA) + "/infile.seq2pop");
    std::ofstream(dir + sub + "/infile") << in.rdbuf();
  }
  // The seed is fixed at 777; with an automatic seed the two runs would differ even from equal
  // settings. The stream is a temporary that closes at the end of the statement, so the file is
  // complete before it is read below.
  std::ofstream(dir + "/given/parmfile")
      << parmfile_text(
             "menu=NO\nprogress=NO\ninfile=infile\nrandom-seed=OWN:777\n"
             "datatype=SequenceData\ndatamodel=TN\nttratio=2.5 1.5\nfreqs-from-data=NO:0.3,0.2, 0.2, 0.3\n"
             "rates=2: 0.5 1.5\nprob-rates=2: 0.5 0.5\nautocorrelation=YES:3\ninheritance-scalars={1 0.5}\n"
             "custom-migration={*s s*}\ntheta=OWN:{0.01 0.03}\nmigration=OWN:{- 100 150 -}\nmutation=GAMMA:2.0\n"
             "bayes-proposals= THETA SLICE\nbayes-priors= THETA WEXPPRIOR: 0.0 0.01 0.1 0.01\n"
             "bayes-priors= MIG GAMMAPRIOR: 0.0 100 500 2.0\n"
             "bayes-priors= SPLIT UNIFORMPRIOR: 0.0 10 1\nbayes-priors= SPLITSTD UNIFORMPRIOR: 0.0 10 1\n"
             "bayes-posteriorbins=200 300 400 500\nheating=ADAPTIVE:1:{1.0,1.2,2.0}\nauto-tune=NO\n"
             "updatefreq=0.6 0.4\nburn-in=200 a\nlong-inc=10\nlong-sample=200\nend\n");
  {
    options_holder o;
    o->parmfile_name = dir + "/given/parmfile";
    ::testing::internal::CaptureStdout();
    read_options_master(o.get());
    ::testing::internal::GetCapturedStdout();
    // This parmfile comes only from the record that was read, so whatever the writer loses is
    // missing from the second run.
    std::ofstream(dir + "/written/parmfile") << written(o.get());
  }
  const std::string bin = TOLVARY_BINARY;
  // The directory is absolute, so the second cd works from inside the first. The parts are joined
  // with &&, so a failure in either run gives a status other than 0 and the second run starts only
  // after the first has succeeded.
  const std::string cmd = "cd " + dir + "/given && " + bin + " parmfile -nomenu > stdout 2>&1 && cd " + dir +
                          "/written && " + bin + " parmfile -nomenu > stdout 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string given = report_without_times(dir + "/given/outfile");
  // Makes sure that there is a real report with estimates in it, since two missing or empty
  // outfiles would also compare equal.
  EXPECT_NE(given.find("Theta_1"), std::string::npos);
  EXPECT_EQ(report_without_times(dir + "/written/outfile"), given);
  std::system(("rm -rf " + dir).c_str());
}

TEST(ParmfileWriter, UnknownDataTypeOrSeedMethodIsAnInternalError) {
  const struct {
    std::function<void(options *)> set;
    const char *message;
  } cases[] = {
      {[](options *o) { o->datatype = 'x'; }, "ERROR the parmfile-writer contains an error"},
      {[](options *o) { o->seed_method = 7; }, "ERROR error in writing parmfile start seed method unknown"},
  };
  // Each case gets a fresh record with one impossible value. The write runs in the child process
  // of the death test, so its exit with status 1 does not end the test program, and the message is
  // matched as a regular expression.
  for (const auto &c : cases) {
    options_holder o;
    c.set(o.get());
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the message goes to standard output
          written(o.get());
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
