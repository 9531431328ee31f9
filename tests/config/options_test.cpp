// Defaults of the option record and its prior list.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "config/options.h"
#include "config_fixture.h"

// Reads the fields of a freshly made record without reading a parmfile, so a mismatch points at
// the defaults themselves. EXPECT macros go on after a failure, so one run reports every field
// that differs.
TEST(OptionDefaults, FieldsHoldTheirDefaults) {
  options_holder o;
  // Scalars, texts and list contents, grouped as in the record.
  EXPECT_EQ(o->nmlength, 10);
  EXPECT_EQ(o->connection_matrix, "**");
  EXPECT_EQ(o->connection_matrix_ordered, "**");
  EXPECT_EQ(o->menu, 1);
  EXPECT_EQ(o->progress, 1);
  EXPECT_EQ(o->verbose, 0);
  EXPECT_EQ(o->randomtree, 0);  // the start genealogy comes from the data
  EXPECT_EQ(o->useroldtree, 0);
  EXPECT_EQ(o->print_tree_mode, 0);
  EXPECT_EQ(o->print_tree_increment, 1);
  EXPECT_EQ(o->use_M, 1);
  EXPECT_EQ(o->mighist_increment, 1);
  EXPECT_EQ(o->skyline_param_count, 2);
  EXPECT_FLOAT_EQ(o->event_bin_size, 0.001f);
  EXPECT_DOUBLE_EQ(o->moving_steps_freq, 0.0);

  // Pairs the address of each name field with its default text, so that one loop can check both
  // the value and the reserved room.
  const std::pair<const std::string *, const char *> names[] = {
      {&o->parmfile_name, "parmfile"},       {&o->infile_name, "infile"},
      {&o->outfile_name, "outfile"},         {&o->pdf_outfile_name, "outfile.pdf"},
      {&o->logfile_name, "logfile"},         {&o->mathfile_name, "mathfile"},
      {&o->treefile_name, "treefile"},       {&o->usertree_name, "usertree"},
      {&o->catfile_name, "catfile"},         {&o->weightfile_name, "weightfile"},
      {&o->sumfile_name, "sumfile"},         {&o->mighistfile_name, "mighistfile"},
      {&o->skylinefile_name, "skylinefile"}, {&o->distfile_name, "distfile"},
      {&o->geofile_name, "geofile"},         {&o->divfile_name, "divfile"},
      {&o->bootstrapfile_name, "bootstrapfile"}, {&o->seedfile_name, "seedfile"},
      {&o->mixfile_name, "mixfile"},         {&o->datefile_name, "datefile"},
      {&o->bayesfile_name, "bayesfile"},     {&o->bayesallfile_name, "bayesallfile.gz"},
      {&o->divtimefile_name, "divtimefile"},
  };
  for (const auto &[slot, name] : names) {
    EXPECT_EQ(*slot, name);
    // capacity() does not count the terminating null, hence the bound of one less than
    // FILENAME_SLOT. The name is added to the failure text because all fields share this line.
    EXPECT_GE(slot->capacity(), FILENAME_SLOT - 1) << name;
  }
  EXPECT_EQ(o->bayesallfile_gz, 1);
  EXPECT_EQ(o->bayesallfile_temp, 0);
  EXPECT_EQ(o->title, " ");

  EXPECT_EQ(o->fst_type, 'T');
  EXPECT_EQ(o->datatype, 's');
  EXPECT_EQ(o->migration_model, 1);
  EXPECT_EQ(o->delimiter, '\0');
  EXPECT_EQ(o->micro_max, 200);
  EXPECT_EQ(o->micro_threshold, 20);
  EXPECT_EQ(o->micro_submodel, 1);
  EXPECT_DOUBLE_EQ(o->micro_pinc, 0.5);
  EXPECT_EQ(o->ttratio, std::vector<double>({2.0}));
  EXPECT_EQ(o->freqs_from_data, 1);
  EXPECT_EQ(o->categories, 1);
  EXPECT_EQ(o->category_values, std::vector<double>({1.0}));
  EXPECT_EQ(o->rates_count, 1);
  EXPECT_EQ(o->rates, std::vector<double>({1.0}));
  EXPECT_EQ(o->prob_rates, std::vector<double>({1.0}));
  EXPECT_DOUBLE_EQ(o->autocorrelation_lambda, 1.0);
  EXPECT_EQ(o->sequence_model, 3);
  EXPECT_DOUBLE_EQ(o->sequence_model_params[0], 2.0);
  EXPECT_DOUBLE_EQ(o->sequence_model_params[15], 0.0);

  EXPECT_EQ(o->seed_method, 0);
  // The record took its seed from the clock a moment earlier. If the seconds pass a multiple of 4
  // in between, the two values differ by one: 1003 / 4 + 1 is 251, but 1004 / 4 + 1 is 252. The
  // next line therefore accepts a distance of 1.
  const long now = static_cast<long>(std::time(nullptr)) / 4 + 1;
  EXPECT_LE(std::labs(o->seed - now), 1);
  EXPECT_EQ(o->bayes, 1);
  EXPECT_DOUBLE_EQ(o->tree_update_freq, 0.5);
  // The six values add up to 1.1, so the defaults are stored as they are and not scaled to a sum
  // of 1.
  const double freqs[UPDATE_COUNT] = {0.2, 0.2, 0.2, 0.2, 0.2, 0.1};
  for (int k = 0; k < UPDATE_COUNT; ++k)
    EXPECT_DOUBLE_EQ(o->update_freq[k], freqs[k]);
  EXPECT_EQ(o->posterior_maxtype, 4);
  EXPECT_EQ(o->prior_count, 5);
  EXPECT_EQ(o->bayes_allfile_interval, 1);

  for (int g = 0; g < GROUP_COUNT; ++g) {
    EXPECT_EQ(o->startparam[g].method, 0);
    // No start value is given yet, so count is 0, although the value lists below already have
    // places. Use count, not values.size(), to learn how many values were given.
    EXPECT_EQ(startparam_own(o.get(), g).count, 0);
  }
  EXPECT_EQ(o->startparam_allocated, 1);
  EXPECT_EQ(o->startparam_numpop, 2);
  EXPECT_EQ(o->theta_own.values.size(), 2u);
  // Two populations have 2 x 1 = 2 ordered pairs, so this list is as long as the theta list only
  // by coincidence.
  EXPECT_EQ(o->mig_own.values.size(), 2u);

  EXPECT_DOUBLE_EQ(o->mutation_alpha, 10.0);
  EXPECT_TRUE(o->mutation_rates.empty());
  EXPECT_EQ(o->population_relabel, std::vector<long>({1}));
  EXPECT_EQ(o->population_relabel_count, 1);
  EXPECT_EQ(o->inheritance_scalars, std::vector<double>({1.0}));
  EXPECT_EQ(o->burn_in, 10000);
  EXPECT_EQ(o->burn_in_kind, ' ');
  EXPECT_EQ(o->short_chains, 10);
  EXPECT_EQ(o->short_inc, 100);
  EXPECT_EQ(o->short_sample, 500);
  EXPECT_EQ(o->long_chains, 1);
  EXPECT_EQ(o->long_inc, 100);
  EXPECT_EQ(o->long_sample, 5000);
  EXPECT_DOUBLE_EQ(o->long_chain_epsilon, 1e101);
  EXPECT_EQ(o->likelihood_table_extra, 10);
  EXPECT_DOUBLE_EQ(o->heat[0], 1.0);
  // The heat list holds values past the number of chains in use: heated_chains is 1, yet place 3
  // is filled.
  EXPECT_DOUBLE_EQ(o->heat[3], 10.0);
  EXPECT_DOUBLE_EQ(o->heat[4], 0.0);
  EXPECT_EQ(o->heated_chains, 1);

  EXPECT_DOUBLE_EQ(o->resistance, 1e-6);
  EXPECT_EQ(o->mutationrate_per_year, std::vector<double>({1.0}));
  EXPECT_EQ(o->mutationrate_per_year_count, 1);
  EXPECT_DOUBLE_EQ(o->generation_per_year, 1.0);
  EXPECT_EQ(o->random_subset_seed, -1);
  EXPECT_EQ(o->auto_tune, 1);
  EXPECT_DOUBLE_EQ(o->auto_tune_target, 0.44);
  EXPECT_EQ(o->first_invariant_locus, -1);
}

TEST(OptionDefaults, FivePriorsLinkedInGroupOrder) {
  options_holder o;
  // One row per prior, in the order in which the linked list must deliver them.
  struct expected {
    int type;
    const char *name;
    double min, mean, max;
  } const rows[] = {
      {THETAPRIOR, "THETA", 1e-10, 0.01, 0.1},   {MIGPRIOR, "MIG", 0, 500, 5000},
      {RATEPRIOR, "RATE", 1e-10, 1, 1e10},       {SPLITPRIOR, "SPLIT", 1e-7, 0.01, 100},
      {SPLITSTDPRIOR, "SPLITSTD", 1e-7, 0.01, 100},
  };
  ASSERT_EQ(o->priors.size(), 5u);
  const prior *p = option_priors(o.get());
  for (const expected &e : rows) {
    // ASSERT ends the test here if the list is shorter than the table; the lines below would
    // otherwise read through a null pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->paramtype, e.type);
    EXPECT_STREQ(p->typename_, e.name);
    EXPECT_EQ(p->priorkind, UNIFORMPRIOR);
    EXPECT_EQ(p->paramnumber, -1);
    EXPECT_DOUBLE_EQ(p->min, e.min);
    EXPECT_DOUBLE_EQ(p->mean, e.mean);
    EXPECT_DOUBLE_EQ(p->max, e.max);
    // The default window is a tenth of the range, for example (5000 - 0) / 10 = 500 for MIG.
    EXPECT_DOUBLE_EQ(p->delta, (e.max - e.min) / 10);
    EXPECT_DOUBLE_EQ(p->alpha, -1);
    EXPECT_EQ(p->posteriorbins, 1500);
    EXPECT_EQ(p->extra_a, e.type == MIGPRIOR ? 1 : 0);
    p = p->next;
  }
  // After five steps the walk must stand at the end, so the links hold no prior beyond those in
  // the vector.
  EXPECT_EQ(p, nullptr);
}

TEST(OptionDefaults, InsertedPriorKeepsVectorInListOrder) {
  options_holder o;
  // The vector owns the priors through pointers, so this address stays valid when the insertion
  // moves the vector's elements.
  prior *theta = o->priors[0].get();
  prior *added = insert_option_prior(o.get(), theta);
  ASSERT_EQ(o->priors.size(), 6u);
  EXPECT_EQ(theta->next, added);
  EXPECT_EQ(o->priors[1].get(), added);
  // The new prior takes over the old successor of theta, and MIG moves from index 1 to index 2.
  // Vector and links must change together, because callers use both.
  EXPECT_EQ(added->next, o->priors[2].get());
  EXPECT_EQ(o->priors[2]->paramtype, MIGPRIOR);
}

TEST(OptionDefaults, AllocateStartparamSizesOwnLists) {
  options_holder o;
  allocate_startparam(o.get(), 3);
  EXPECT_EQ(o->startparam_numpop, 3);
  EXPECT_EQ(o->theta_own.values.size(), 3u);
  // Migration needs one value per ordered pair of different populations: 3 x 2 = 6. The other two
  // lists need one per population.
  EXPECT_EQ(o->mig_own.values.size(), 6u);
  EXPECT_EQ(o->splitstd_own.values.size(), 3u);
}
