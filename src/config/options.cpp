// Option record defaults and release.
#include "config/options.h"

#include <algorithm>
#include <cstring>
#include <ctime>

// Builds, fills and empties the option record that the parmfile reader later changes.
// create_options hands out a zeroed record, and init_options must run on it before any setting is
// read. init_options stores plain values directly, passes file names through init_filename, builds
// the prior list through insert_option_prior and sizes the start-value lists through
// allocate_startparam. The prior records live in two structures at once, the owning vector and the
// chain of next pointers, and both must stay in the same order. destroy_options empties the
// strings and lists again, but deleting the record stays with its owner.
options *create_options(options **out) {
  options *o = new options{};
  if (out != nullptr)
    *out = o;
  return o;
}

// Replaces the whole slot: a null name becomes an empty string, and blanks, tabs and line ends are
// cut from the end only. The name "out file \n" is stored as "out file", because blanks inside or
// in front are kept.
void init_filename(std::string &slot, const char *name) {
  slot.clear();
  slot.reserve(FILENAME_SLOT);
  slot = name != nullptr ? name : "";
  while (!slot.empty() && (slot.back() == ' ' || slot.back() == '\t' || slot.back() == '\n' ||
                           slot.back() == '\r'))
    slot.pop_back();
}

// Returns a reference into the record, so callers change the list in place. GROUP_SPLITSTD has no
// case of its own and is reached through default, which also catches a number that is no group at
// all; a new group therefore needs its own case here.
own_list &startparam_own(options *o, int group) {
  switch (group) {
  case GROUP_THETA: return o->theta_own;
  case GROUP_MIG: return o->mig_own;
  case GROUP_RATE: return o->rate_own;
  case GROUP_SPLIT: return o->split_own;
  default: return o->splitstd_own;
  }
}

// Each list is made as long as the larger of the population need and its own count, so values the
// user has already given are not cut off when numpop is smaller. With numpop 2 and a theta count
// of 5, theta keeps 5 places while an empty rate list gets 2. Added places hold 0.
void allocate_startparam(options *o, long numpop) {
  o->startparam_allocated = 1;
  o->startparam_numpop = numpop;
  const size_t n = numpop > 0 ? static_cast<size_t>(numpop) : 0;
  // Migration has one value for each ordered pair of different populations: 3 populations need 3 *
  // 2 = 6 places. One population or fewer needs none, and the test also keeps n - 1 from wrapping
  // around when n is 0.
  const size_t nmig = numpop > 1 ? n * (n - 1) : 0;
  o->theta_own.values.resize(std::max<size_t>(n, static_cast<size_t>(std::max(0L, o->theta_own.count))));
  o->rate_own.values.resize(std::max<size_t>(n, static_cast<size_t>(std::max(0L, o->rate_own.count))));
  o->split_own.values.resize(std::max<size_t>(n, static_cast<size_t>(std::max(0L, o->split_own.count))));
  o->splitstd_own.values.resize(
      std::max<size_t>(n, static_cast<size_t>(std::max(0L, o->splitstd_own.count))));
  o->mig_own.values.resize(std::max<size_t>(nmig, static_cast<size_t>(std::max(0L, o->mig_own.count))));
}

void destroy_startparameters(options *o) {
  for (int g = 0; g < GROUP_COUNT; ++g) {
    own_list &l = startparam_own(o, g);
    // clear alone keeps the memory of a vector; shrink_to_fit asks for it to be given back. The
    // count must drop to 0 with it, because allocate_startparam would otherwise size the list for
    // values that are gone.
    l.values.clear();
    l.values.shrink_to_fit();
    l.count = 0;
  }
}

void free_options_filenames(options *o) {
  // The names are reached through this table of addresses, so a file name added to the record is
  // released here only once it is entered in the table.
  std::string *slots[] = {
      &o->parmfile_name,    &o->infile_name,       &o->outfile_name,     &o->pdf_outfile_name,
      &o->logfile_name,     &o->mathfile_name,     &o->treefile_name,    &o->usertree_name,
      &o->catfile_name,     &o->weightfile_name,   &o->sumfile_name,     &o->mighistfile_name,
      &o->skylinefile_name, &o->distfile_name,     &o->geofile_name,     &o->divfile_name,
      &o->bootstrapfile_name, &o->seedfile_name,   &o->mixfile_name,     &o->datefile_name,
      &o->bayesfile_name,   &o->bayesallfile_name, &o->divtimefile_name,
  };
  for (std::string *s : slots) {
    s->clear();
    s->shrink_to_fit();
  }
}

// Clearing priors deletes the prior records, so a pointer obtained earlier from option_priors or
// insert_option_prior is invalid afterwards. Counts such as rates_count keep their old numbers
// although their lists are empty; the record has to go through init_options before it is used
// again.
void destroy_options(options *o) {
  destroy_startparameters(o);
  o->mutation_rates.clear();
  o->inheritance_scalars.clear();
  o->population_relabel.clear();
  o->ttratio.clear();
  o->category_values.clear();
  o->rates.clear();
  o->prob_rates.clear();
  o->connection_matrix.clear();
  o->connection_matrix_ordered.clear();
  o->priors.clear();
  o->mutationrate_per_year.clear();
  o->sticksize.clear();
  o->watterson_thetas.clear();
  o->segregating_sites.clear();
  o->recover_counts.clear();
  o->recover_last_lines.clear();
  free_options_filenames(o);
}

// The vector takes ownership while the caller gets a plain pointer, which stays valid when the
// vector grows because only the unique_ptr moves. A given `after` must be one of this record's own
// priors, otherwise its place in the vector cannot be found and the two orders part.
prior *insert_option_prior(options *o, prior *after) {
  auto rec = std::make_unique<prior>();
  prior *p = rec.get();
  // The end of the vector is the starting assumption. It holds for an empty list and for an
  // append; the search below replaces it when `after` stands further forward.
  size_t at = o->priors.size();
  if (after == nullptr && !o->priors.empty()) {
    // append at the end of the linked list
    after = o->priors[0].get();
    while (after->next != nullptr)
      after = after->next;
  }
  if (after != nullptr) {
    // The new record must take over the successor before `after` is pointed at it, or the rest of
    // the chain would be lost. Inserting X after A in A, B gives A, X, B, and the vector place
    // becomes 0 + 1 = 1.
    p->next = after->next;
    after->next = p;
    for (size_t i = 0; i < o->priors.size(); ++i)
      if (o->priors[i].get() == after) {
        at = i + 1;
        break;
      }
  }
  o->priors.insert(o->priors.begin() + static_cast<long>(at), std::move(rec));
  return p;
}

void init_options(options *o) {
  o->parmfile_handle = nullptr;
  o->seedfile_handle = nullptr;
  o->logfile_handle = nullptr;
  o->mixfile_handle = nullptr;
  o->nmlength = 10;
  o->connection_matrix = "**";
  o->connection_matrix_ordered = "**";

  o->menu = 1;
  o->progress = 1;
  o->verbose = 0;
  o->log_to_file = 0;
  o->moving_steps = 0;
  o->moving_steps_freq = 0.0;
  o->print_data_flag = 0;
  o->useroldtree = 0;
  o->randomtree = 0;  // the start genealogy comes from the data
  o->print_tree_mode = 0;
  o->print_tree_increment = 1;
  o->use_M = 1;
  o->mathfile_on = 0;
  o->simulation = 0;
  o->mig_histogram = 0;
  o->mig_histogram_all = 0;
  o->mighist_increment = 1;
  o->skyline = 0;
  o->skyline_param = 0;
  o->skyline_param_count = 2;
  o->event_bin_size = 0.001f;
  o->mixfile = 0;
  o->distfile = 0;
  o->geo = 0;
  o->divergence_times = 0;

  init_filename(o->parmfile_name, "parmfile");
  init_filename(o->infile_name, "infile");
  init_filename(o->outfile_name, "outfile");
  init_filename(o->pdf_outfile_name, "outfile.pdf");
  init_filename(o->logfile_name, "logfile");
  init_filename(o->mathfile_name, "mathfile");
  init_filename(o->treefile_name, "treefile");
  init_filename(o->usertree_name, "usertree");
  init_filename(o->catfile_name, "catfile");
  init_filename(o->weightfile_name, "weightfile");
  init_filename(o->sumfile_name, "sumfile");
  init_filename(o->mighistfile_name, "mighistfile");
  init_filename(o->skylinefile_name, "skylinefile");
  init_filename(o->distfile_name, "distfile");
  init_filename(o->geofile_name, "geofile");
  init_filename(o->divfile_name, "divfile");
  init_filename(o->bootstrapfile_name, "bootstrapfile");
  init_filename(o->seedfile_name, "seedfile");
  // A mixfile switched on without a name still needs one.
  init_filename(o->mixfile_name, "mixfile");
  init_filename(o->datefile_name, "datefile");
  init_filename(o->bayesfile_name, "bayesfile");
  init_filename(o->bayesallfile_name, "bayesallfile.gz");
  o->bayesallfile_temp = 0;
  // Agrees with the ".gz" ending of the default name just set; name and flag have to be changed
  // together, as the bayes-allfile keyword does.
  o->bayesallfile_gz = 1;
  o->nodata = 0;
  init_filename(o->divtimefile_name, "divtimefile");
  o->title = " ";

  o->fst_type = 'T';
  o->print_fst_flag = 0;
  o->datatype = 's';
  o->datamodel = 0;
  o->include_unknown = 0;
  o->migration_model = 1;
  o->delimiter = '\0';
  o->micro_max = 200;
  o->micro_threshold = 20;
  o->micro_submodel = 1;
  o->micro_tune = 0.0;
  o->micro_pinc = 0.5;
  o->interleaved = 0;
  std::fill(std::begin(o->seqerror_rates), std::end(o->seqerror_rates), 0.0);
  o->seqerror_one_rate = 0;
  o->seqerror_estimate = 0;
  o->ttratio.assign(1, 2.0);
  o->fast_likelihood = 0;
  o->freqs_from_data = 1;
  o->categories = 1;
  o->category_values.assign(1, 1.0);
  o->rates_count = 1;
  o->rates.assign(1, 1.0);
  o->prob_rates.assign(1, 1.0);
  o->autocorrelation = 0;
  o->autocorrelation_lambda = 1.0;
  o->weights = 0;
  std::fill(std::begin(o->base_freqs), std::end(o->base_freqs), 0.0);
  o->sequence_submodel = 0;
  o->sequence_model = 3;
  std::fill(std::begin(o->sequence_model_params), std::end(o->sequence_model_params), 0.0);
  // The same 2.0 as the first ttratio above. The ttratio keyword also writes both places, so the
  // two defaults should be changed together.
  o->sequence_model_params[0] = 2.0;

  o->seed_method = 0;
  // The clock is divided by 4, so runs started within the same four seconds can get the same seed.
  // The + 1 keeps the result from being 0: a clock value of 1000 gives 251.
  o->seed = static_cast<long>(std::time(nullptr)) / 4 + 1;
  o->seed_used = 0;
  o->bayes = 1;
  std::fill(std::begin(o->slice_sampling), std::end(o->slice_sampling), 0);
  o->sticksize.assign(1, 1.0);
  o->tree_update_freq = 0.5;
  o->update_freq[UPDATE_TREE] = 0.2;
  o->update_freq[UPDATE_PARAM] = 0.2;
  o->update_freq[UPDATE_HAPLOTYPE] = 0.2;
  o->update_freq[UPDATE_TIME] = 0.2;
  o->update_freq[UPDATE_ASSIGN] = 0.2;
  o->update_freq[UPDATE_SEQERROR] = 0.1;
  o->posterior_maxtype = 4;
  o->prior_count = 5;
  // Each default below is appended, so records from an earlier call have to go first or the list
  // would hold two sets.
  o->priors.clear();
  {
    struct {
      int type;
      double min, mean, max;
    } const defaults[] = {
        {THETAPRIOR, 1e-10, 0.01, 0.1},  {MIGPRIOR, 0.0, 500.0, 5000.0},
        {RATEPRIOR, 1e-10, 1.0, 1e10},   {SPLITPRIOR, 1e-7, 0.01, 100.0},
        {SPLITSTDPRIOR, 1e-7, 0.01, 100.0},
    };
    for (const auto &d : defaults) {
      prior *p = insert_option_prior(o, nullptr);
      // The link is saved because set_option_prior overwrites it, and put back afterwards. The
      // saved value is null here, since a record inserted with a null `after` is the last one.
      prior *keep_next = p->next;
      set_option_prior(p, d.type, 1500, d.min, d.max, d.mean);
      p->next = keep_next;
      p->priorkind = UNIFORMPRIOR;
      if (d.type == MIGPRIOR) {
        p->extra_a = 1;
        p->extra_b = 0;
      }
    }
    // set_option_prior detaches; relink in list order
    for (size_t i = 0; i + 1 < o->priors.size(); ++i)
      o->priors[i]->next = o->priors[i + 1].get();
  }
  o->bayes_file = 0;
  o->bayes_allfile = 0;
  o->bayes_allfile_interval = 1;

  for (auto &sp : o->startparam)
    sp = startparam_pair{STARTPARAM_DEFAULT, 0};
  // The lists are emptied before they are sized, so that no old count can enlarge them. The call
  // for 2 populations then gives each population list 2 places and migration 2 * 1 = 2.
  for (int g = 0; g < GROUP_COUNT; ++g)
    startparam_own(o, g) = own_list{0, {}};
  allocate_startparam(o, 2);

  o->mutation_gamma = 0;
  o->mutation_own = 0;
  o->mutation_data = 0;
  o->mutation_estimate = 0;
  o->mutation_alpha = 10.0;
  o->mutation_rates.clear();
  o->mutation_rates_count = 0;

  o->population_relabel.assign(1, 1);
  o->population_relabel_count = 1;
  o->relabelled_numpop = 0;
  o->inheritance_scalars.assign(1, 1.0);
  o->inheritance_scalars_count = 1;
  o->tipdate_file = 0;
  o->burn_in = 10000;
  o->burn_in_kind = ' ';
  o->heating = 0;
  o->short_chains = 10;
  o->short_inc = 100;
  o->short_sample = 500;
  o->long_chains = 1;
  o->long_inc = 100;
  o->long_sample = 5000;
  o->long_chain_epsilon = 1e101;
  o->gelman = 0;
  o->gelman_pairs = 0;
  o->likelihood_table_extra = 10;
  o->replicate = 0;
  o->replicate_count = 0;
  o->menu_numpop = 0;
  std::fill(std::begin(o->heat), std::end(o->heat), 0.0);
  // Four temperatures are prepared, but heating is 0 and heated_chains is 1, so just the cold
  // chain at 1.0 counts until the heating settings are changed.
  o->heat[0] = 1.0;
  o->heat[1] = 4.0;
  o->heat[2] = 7.0;
  o->heat[3] = 10.0;
  o->heating_kind = 0;
  o->heating_interval = 0;
  o->heated_chains = 1;

  o->read_summary = 0;
  o->recover = 0;
  o->write_summary = 0;
  o->resistance = 1e-6;
  o->mutationrate_per_year.assign(1, 1.0);
  o->mutationrate_per_year_count = 1;
  o->generation_per_year = 1.0;
  o->random_subset = 0;
  o->random_subset_seed = -1;
  o->no_heated_swap = 0;
  o->haplotyping = 0;
  o->haplotyping_report = 0;
  o->auto_tune = 1;
  o->auto_tune_target = 0.44;
  o->assign = 0;
  o->total_sites = 0;
  o->watterson_thetas.clear();
  o->segregating_sites.clear();
  o->analyze_variable_only = 0;
  o->analyze_one_invariant = 0;
  o->first_invariant_locus = -1;
  o->divergence = 0;
  o->pdf_terse = 0;
  o->bayes_all_posteriors = 0;
  o->recover_counts.clear();
  o->recover_last_lines.clear();
  o->bayes_hyperpriors = 0;
  o->hyperprior_n = 0;
  o->hyperprior_mean = 0.0;
  o->hyperprior_alpha = 0.0;
  o->divtimefile_on = 0;
}
