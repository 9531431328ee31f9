// Creation, set-up, migration tables and release of a chain.
#include "sampler/world.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/convergence.h"
#include "bayes/priors.h"
#include "config/options.h"
#include "data/data.h"
#include "sampler/driver_services.h"
#include "sampler/proposal.h"
#include "sampler/migmove.h"
#include "sampler/tree.h"

// Sets up the full state of one sampling chain from the options and the data, keeps its migration
// tables in step with its parameters, and releases it again. A chain starts as a nearly bare
// record from create_world. init_world then fixes the population count, copies options and data
// into the chain's own wopt and wdata, and sizes the arrays from them. The migration tables are
// allocated there but get their values from precalc_world, which reads param0, so it must run once
// the parameters are set. The options object is shared state: set-up writes extended lists, the
// population count and the proposal widths back into it. free_world ends the life of a chain and
// of what it owns.
int myID = 0;
int numcpu = 1;
int simulator = 0;
char *generator = nullptr;

// Sets only the loci, an empty time list and the lowest possible probg; options, data copies and
// tables wait for init_world. The caller gets the same pointer twice, in the slot and as the
// result, and must release it once, with free_world.
world *create_world(world **slot, long loci)
{
    world *w = new world{};
    w->loci = loci;
    w->treetimes = new timelist{};
    w->probg = -DBL_MAX;
    *slot = w;
    return w;
}

int is_same(long a, long b)
{
    return a == b ? 1 : 0;
}

// A per-locus list shorter than the loci is extended with its last value
// (fallback when empty), so that every locus has one before a chain reads it.
void extend_per_locus(std::vector<double> &list, long loci, double fallback)
{
    if (loci <= 0)
        return;
    // For example {2.0, 3.0} with four loci becomes {2.0, 3.0, 3.0, 3.0}. A list longer than the
    // loci is left as it is.
    double last = list.empty() ? fallback : list.back();
    if (static_cast<long>(list.size()) < loci)
        list.resize(static_cast<size_t>(loci), last);
}

// Temperatures of a heated run: the given list, with the default ladder
// wherever the list gives no usable value, and at least the chains it needs.
void normalise_heating(options *o)
{
    static const double defaults[4] = {1.0, 4.0, 7.0, 10.0};
    if (!o->heating)
        return;
    // With fewer than two chains the whole default ladder replaces what the list held, even a
    // usable first value.
    if (o->heated_chains < 2) {
        o->heated_chains = 4;
        for (int i = 0; i < 4; ++i)
            o->heat[i] = defaults[i];
    }
    // The count is used as an index into heat from here on, so it is capped first.
    if (o->heated_chains > MAXHEAT)
        o->heated_chains = MAXHEAT;
    for (long i = 0; i < o->heated_chains; ++i) {
        // The walk goes upwards, so heat[i - 1] is already positive when it is used. With heat[3]
        // = 10 and no usable heat[4], the fifth chain gets 13.
        if (o->heat[i] > 0.0)
            continue;
        if (i < 4)
            o->heat[i] = defaults[i];
        else
            o->heat[i] = o->heat[i - 1] + 3.0;
    }
    // The cold chain samples the posterior only at temperature 1, and a
    // chain colder than it has no place on the ladder.
    std::vector<double> hot;
    for (long i = 0; i < o->heated_chains; ++i)
        if (o->heat[i] > 1.0)
            hot.push_back(o->heat[i]);
    // The ladder stands only if its first value is exactly 1 and all others lie above 1. {1, 0.5,
    // 4} leaves hot = {4}, one short of the two expected, and becomes {1, 4} with two chains. {2,
    // 4, 7, 10} becomes {1, 2, 4, 7, 10}, so the count can also grow. The order of the hot values
    // is kept, not sorted.
    if (o->heat[0] != 1.0 || static_cast<long>(hot.size()) != o->heated_chains - 1) {
        std::string list;
        for (long i = 0; i < o->heated_chains; ++i)
            list += (i ? " " : "") + std::to_string(o->heat[i]);
        warning("Heating: the cold chain runs at temperature 1.0; the temperatures {%s} were changed to 1.0 "
                "followed by those above 1.0\n",
                list.c_str());
        // If all MAXHEAT temperatures lie above 1, the added cold chain needs a place, so the last
        // one is dropped.
        if (static_cast<long>(hot.size()) > MAXHEAT - 1)
            hot.resize(MAXHEAT - 1);
        // hot holds its own copy of the values, so the array can be cleared before it is written
        // again; entries past the new count end as 0.
        std::fill(std::begin(o->heat), std::end(o->heat), 0.0);
        o->heat[0] = 1.0;
        for (size_t i = 0; i < hot.size(); ++i)
            o->heat[i + 1] = hot[i];
        o->heated_chains = static_cast<long>(hot.size()) + 1;
    }
}

// Copies the user's options into the chain's record. The locus count comes from
// mutation_rates_count, which init_world sets to the data's loci just before the call.
void fill_worldoptions(worldoptions *wopt, options *o, long numpop)
{
    const long loci = o->mutation_rates_count > 0 ? o->mutation_rates_count : 0;
    wopt->allposteriors = o->bayes_all_posteriors;
    wopt->gamma = o->mutation_gamma;
    wopt->alphavalue = o->mutation_alpha;
    wopt->murates = o->mutation_own;
    wopt->murates_fromdata = o->mutation_data;
    wopt->nodata = o->nodata;

    // Mutation rates among loci and inheritance scalars, one per locus; the
    // counts keep saying how many the user gave.
    extend_per_locus(o->mutation_rates, loci, 1.0);
    // The extension is made in the options themselves, then copied, so a later chain finds the
    // lists at full length.
    extend_per_locus(o->inheritance_scalars, loci, 1.0);
    wopt->inheritance_scalars = o->inheritance_scalars;
    if (!o->mutation_estimate) {
        // Rate and log rate are kept as a pair. A rate that is not positive has no usable
        // logarithm, so that locus stays at rate 1 and log rate 0.
        wopt->mu_rates.assign(static_cast<size_t>(loci), 1.0);
        wopt->lmu_rates.assign(static_cast<size_t>(loci), 0.0);
        for (long l = 0; l < loci; ++l) {
            double r = l < static_cast<long>(o->mutation_rates.size()) ? o->mutation_rates[l] : 1.0;
            if (r > 0.0) {
                wopt->mu_rates[l] = r;
                wopt->lmu_rates[l] = std::log(r);
            }
        }
    } else if (static_cast<long>(wopt->mu_rates.size()) < loci) {
        // When the rate is estimated, rates already in the chain are kept, and only loci without
        // one get 1 with logarithm 0.
        wopt->mu_rates.resize(static_cast<size_t>(loci), 1.0);
        wopt->lmu_rates.resize(static_cast<size_t>(loci), 0.0);
    }

    // Custom migration texts; fillup_custm pads them at set-up.
    const size_t cells = static_cast<size_t>(numpop * numpop);
    // At most one character per cell is taken: three populations have 9 cells, so a text of 12
    // characters is cut to 9. The ordered text is cut to the same width. Either text is copied
    // only while the chain's own is empty, so one set earlier survives.
    const size_t w = std::min(cells, o->connection_matrix.size());
    if (wopt->custm.empty())
        wopt->custm = o->connection_matrix.substr(0, w);
    if (wopt->custm2.empty())
        wopt->custm2 = o->connection_matrix_ordered.substr(0, std::min(w, o->connection_matrix_ordered.size()));

    const long chains = o->heated_chains > 0 ? o->heated_chains : 1;
    wopt->temperatures.assign(static_cast<size_t>(chains), 1.0);
    // A temperature that is not positive is read as 1, and chains beyond the heat array keep the 1
    // assigned above.
    for (long i = 0; i < chains && i < MAXHEAT; ++i)
        wopt->temperatures[i] = o->heat[i] > 0.0 ? o->heat[i] : 1.0;
    wopt->heats.assign(static_cast<size_t>(chains), 0.0);

    wopt->progress = o->progress;
    wopt->writelog = o->log_to_file;
    wopt->logfile = o->logfile_handle;
    wopt->verbose = o->verbose;
    wopt->pdfterse = o->pdf_terse;
    wopt->replicate = o->replicate;
    wopt->gelman = o->gelman;
    wopt->gelmanpairs = o->gelman_pairs;
    wopt->lcepsilon = o->long_chain_epsilon;
    wopt->simulation = o->simulation;
    wopt->datatype = o->datatype;
    wopt->lsteps = o->long_sample;
    wopt->lincr = o->long_inc;
    // The count passes through single precision before the logarithm, which rounds values above
    // 2^24; dropping the cast would change the result for such runs.
    wopt->loglsteps = std::log(static_cast<double>(static_cast<float>(o->long_sample)));
    wopt->treeprint = o->print_tree_mode;
    wopt->treeinc = o->print_tree_mode == 1 ? 1 : o->print_tree_increment;
    wopt->rcategs = o->rates_count;
    wopt->categs = o->categories;
    wopt->heating = o->heating;
    wopt->heated_chains = chains;
    wopt->heating_interval = o->heating_interval;
    wopt->heatedswap_counter = 0;
    wopt->adaptiveheat = o->heating_kind;
    wopt->lchains = o->long_chains;
    wopt->replicatenum = o->replicate_count;
    // For datatype 'm' this number becomes both sides of the square step table that init_world
    // makes for each locus.
    wopt->micro_stepnum = 200;
    wopt->msat_tuning = {o->micro_tune, o->micro_pinc};
    wopt->rrate = o->rates;
    wopt->rate = o->category_values;
    wopt->probcat = o->prob_rates;
    wopt->mighistogram = o->mig_histogram;
    wopt->mighistogram_all = o->mig_histogram_all;
    wopt->skyline = o->skyline;
    wopt->skyline_param = o->skyline_param;
    // Time-varying parameters need at least two time elements.
    wopt->timeelements = o->skyline_param && o->skyline_param_count >= 2 ? o->skyline_param_count : 2;
    wopt->eventbinsize = o->event_bin_size;
    wopt->burn_in = o->burn_in;
    wopt->burnin_autostop = o->burn_in_kind;
    wopt->usem = o->use_M;
    wopt->lambda = o->autocorrelation_lambda;
    wopt->fastlike = o->fast_likelihood;
    wopt->bayes_infer = o->bayes;
    for (int g = 0; g < 3; ++g)
        wopt->slice_sampling[g] = o->slice_sampling[g];
    wopt->has_bayesfile = o->bayes_file;
    wopt->has_bayesmdimfile = o->bayes_allfile;
    wopt->bayesmdiminterval = o->bayes_allfile_interval;
    wopt->resistance = o->resistance;
    wopt->has_datefile = o->tipdate_file;
    wopt->mutationrate_year = o->mutationrate_per_year;
    wopt->mutationrate_year_numalloc = o->mutationrate_per_year_count;
    wopt->generation_year = o->generation_per_year;
    wopt->noswap = o->no_heated_swap;
    wopt->analyze_loci_variable = o->analyze_variable_only;
    wopt->analyze_loci_fixed = o->analyze_one_invariant;

    set_updating_choices(wopt->updateprob.data(), o, 1);
    set_meanmu(wopt, o, loci);

    if (o->bayes) {
        wopt->autotune = o->auto_tune;
        wopt->autotune_acceptance = o->auto_tune_target;
    } else {
        wopt->autotune = 0;
        wopt->autotune_acceptance = 32.0;
    }
}

// Fills the chain's view of the data. With summary_only it stops after the skip flags and the
// weights, leaving allele counts, sequence record and source pointers untouched.
void fill_worlddata(worlddata *wdata, world *w, data *d, long numpop, int summary_only)
{
    const long loci = d->loci;
    wdata->skiploci.assign(d->skiploci.begin(), d->skiploci.end());
    // Skip flags and locus weights have loci + 1 entries, so index loci is valid in both.
    if (static_cast<long>(wdata->skiploci.size()) < loci + 1)
        wdata->skiploci.resize(static_cast<size_t>(loci + 1), 0);
    const size_t cells = static_cast<size_t>(numpop * numpop);
    // Weight 1 and log weight 0 are neutral: a cell that the data give no weight for leaves its
    // migration rate unchanged in precalc_row.
    wdata->geo.assign(cells, 1.0);
    wdata->lgeo.assign(cells, 0.0);
    for (size_t i = 0; i < cells && i < d->geo_weight.size(); ++i)
        wdata->geo[i] = d->geo_weight[i];
    for (size_t i = 0; i < cells && i < d->geo_logweight.size(); ++i)
        wdata->lgeo[i] = d->geo_logweight[i];
    wdata->locusweight.assign(static_cast<size_t>(loci + 1), 1.0);
    for (long l = 0; l <= loci && l < static_cast<long>(d->locus_weights.size()); ++l)
        wdata->locusweight[l] = d->locus_weights[l];
    if (summary_only)
        return;

    // Allele counts per locus, then the site counts per locus.
    wdata->maxalleles.assign(static_cast<size_t>(2 * loci), 0);
    for (long l = 0; l < loci; ++l) {
        // Allele counts and mutation models are indexed by sublocus, so the locus is first mapped
        // to its first sublocus. Without such a map the locus number itself is used.
        long first = l < static_cast<long>(w->firstsublocus.size()) ? w->firstsublocus[l] : l;
        if (first < static_cast<long>(d->maxalleles.size()))
            wdata->maxalleles[l] = d->maxalleles[first];
        long sites = 0;
        if (l < static_cast<long>(d->locus_sites.size()))
            sites = d->locus_sites[l];
        else if (first < static_cast<long>(w->mutationmodels.size()))
            sites = w->mutationmodels[first].numsites;
        // The second half of the list holds the sites. With three loci, locus 1 has its allele
        // count at index 1 and its sites at index 4.
        wdata->maxalleles[loci + l] = sites;
    }
    if (d->seq) {
        // The chain owns this record, reuses it when filled again, and frees it in free_world. The
        // data object behind datasource is only borrowed and must outlive its use by the chain.
        if (!wdata->seq)
            wdata->seq = new seqinfo{};
        *wdata->seq = *d->seq;
    }
    wdata->infile = d->infile;
    wdata->datasource = d;
    wdata->subloci = 0;
    for (long s : d->subloci)
        wdata->subloci += s;
}

// Number of parameters: Theta and migration slots, the rate slot when the
// rate modifier is a parameter, and a mean and a spread per divergence event.
static long parameter_count(const world *w, int rate_slot)
{
    // Three populations, an estimated rate and two divergences give 9 + 1 + 4 = 14.
    return w->numpop2 + rate_slot + 2 * w->nspecies;
}

// The caller must have set w->cold, which decides on the tree buffer, the prior checks and the
// event records, and firstsublocus if loci and subloci differ. The steps depend on each other: the
// population count sizes the option and data copies, and the count of divergences must be known
// before the parameter vectors are sized.
void init_world(world *w, data *d, options *o)
{
    const bool cold = w->cold != 0;
    const bool summary = o->read_summary != 0;

    if (!w->wopt)
        w->wopt = new worldoptions{};
    // build_usertree takes a null root as the sign that the interior nodes and the root ring still
    // have to be allocated.
    w->root = nullptr;
    if (!w->wdata)
        w->wdata = new worlddata{};
    w->loci = d->loci;
    o->mutation_rates_count = d->loci;
    extend_per_locus(o->mutation_rates, d->loci, 1.0);
    w->wopt->micro_threshold.assign(static_cast<size_t>(d->loci > 0 ? d->loci : 1), o->micro_threshold);

    w->numpop = o->relabelled_numpop;
    // Zero means that no relabelling set a count. The data's count is then written back to the
    // options, so that chains set up later use the same one.
    if (w->numpop == 0) {
        w->numpop = d->numpop;
        o->relabelled_numpop = d->numpop;
    }
    w->numpop2 = w->numpop * w->numpop;

    fill_worldoptions(w->wopt, o, w->numpop);
    worldoptions *wopt = w->wopt;

    w->has_unassigned = o->assign;
    if (w->has_unassigned)
        fill_world_unassigned(w, o);

    fill_worlddata(w->wdata, w, d, w->numpop, summary ? 1 : 0);

    if (cold && !summary) {
        // Only a cold chain that samples, in print modes 1 to 3, buffers trees. Otherwise
        // treeprint is cleared in the chain's copy, while the options keep the user's choice.
        if (wopt->treeprint >= 1 && wopt->treeprint <= 3) {
            wopt->has_treebuffer = 1;
            w->treespace.assign(static_cast<size_t>(w->loci), std::string());
            for (auto &t : w->treespace)
                t.reserve(100000);
            // The recorded allocation matches the capacity reserved for each string above, so the
            // two numbers must change together.
            w->treespacenum.assign(static_cast<size_t>(w->loci), 0);
            w->treespacealloc.assign(static_cast<size_t>(w->loci), 100000);
            w->besttreelike.assign(static_cast<size_t>(w->loci), -FLT_MAX);
        } else {
            wopt->has_treebuffer = 0;
            wopt->treeprint = 0;
        }
    } else {
        wopt->has_treebuffer = 0;
        wopt->treeprint = 0;
    }

    // Must come after fill_worldoptions, which puts the texts to be padded into wopt.
    fillup_custm(static_cast<long>(o->connection_matrix.size()), w, o);

    w->has_estimateseqerror = o->seqerror_estimate;
    if (w->has_estimateseqerror)
        fill_world_seqerror(w, o);

    w->param_like_status = -1;

    // Bayesian record.
    w->bayes = new bayes{};
    w->has_speciation = o->divergence;
    // parameter_count adds two slots per divergence, so this must be set before param0 and the
    // autocorrelation arrays are sized.
    w->nspecies = init_speciesvector(w);
    bayes_init(w->bayes, w, o);
    if (cold) {
        check_bayes_priors(o, d, w);
        bayes_init_histogram(w, o);
    }
    fill_speciesvector(w, o);
    bayes_fill(w, o);

    // Proposal windows.
    const int rate_on = o->mutation_estimate ? 1 : 0;
    // Each window is a tenth of the prior's range: bounds 0 and 0.1 give 0.01. The extra last
    // entry belongs to the mutation rate and is 1.0 when that is not estimated. The chain takes
    // its copy only after all entries are filled.
    o->sticksize.assign(static_cast<size_t>(w->numpop2 + 1), 0.0);
    bayes *b = w->bayes;
    for (long k = 0; k < w->numpop2; ++k)
        if (b->max && b->min)
            o->sticksize[k] = (b->max[k] - b->min[k]) / 10.0;
    if (rate_on && b->max && b->min)
        o->sticksize[w->numpop2] = (b->max[w->numpop2] - b->min[w->numpop2]) / 10.0;
    else
        o->sticksize[w->numpop2] = 1.0;
    wopt->proposal_widths = o->sticksize;

    // Migration tables.
    const size_t np = static_cast<size_t>(w->numpop);
    w->mig0list.assign(np, 0.0);
    w->migproblist.assign(np, std::vector<double>(np, 0.0));
    w->design0list.assign(np, std::vector<double>(np, 0.0));
    w->nzero.assign(np, 0);

    // Without replication one is kept. With replication but no positive count, the number of long
    // chains stands in, and at least 1.
    if (!o->replicate)
        w->repkeep = 1;
    else if (o->replicate_count > 0)
        w->repkeep = o->replicate_count;
    else
        w->repkeep = o->long_chains > 0 ? o->long_chains : 1;

    if (!o->bayes)
        sig_error("Only Bayesian inference is allowed", "src/world", __LINE__);

    // Likelihood trace and parameter vectors.
    w->maxnumlike = wopt->lsteps > 0 ? wopt->lsteps : 1;
    // The trace never has length zero, so current_loglike finds an entry for G = 0 even with no
    // sampling steps.
    w->likelihood.assign(static_cast<size_t>(w->maxnumlike), 0.0);
    const long nparam = parameter_count(w, rate_on);
    w->param0.assign(static_cast<size_t>(nparam), 0.0);
    w->param00.assign(static_cast<size_t>(nparam), 0.0);

    // Time elements: 0, bin, 2 x bin, ..., and the largest double last.
    const long n = wopt->timeelements >= 2 ? wopt->timeelements : 2;
    w->timeelements = n;
    w->timeelement_bounds.assign(static_cast<size_t>(n), 0.0);
    // With four elements and a bin of 0.1 the bounds are 0, 0.1, 0.2 and DBL_MAX. With two
    // elements the loop does nothing, leaving 0 and DBL_MAX, so the last element has no upper
    // limit in practice.
    for (long i = 1; i <= n - 2; ++i)
        w->timeelement_bounds[i] = i * static_cast<double>(wopt->eventbinsize);
    w->timeelement_bounds[n - 1] = DBL_MAX;
    w->timeparams.assign(static_cast<size_t>(w->numpop2), std::vector<double>(static_cast<size_t>(n), 1.0));

    w->heat = 1.0;
    w->chainnumber = 0;
    if (!w->proposal)
        w->proposal = new proposal{};
    w->varheat = 0.01;
    w->essminimum = 20.0;

    w->mstartlist.assign(np, 0);
    w->mendlist.assign(np, 0);
    // The migration rates into population k lie in param0 from mstartlist[k] up to, but not
    // including, mendlist[k], after the Thetas. For three populations the ranges are 3 to 5, 5 to
    // 7 and 7 to 9, so the last end equals numpop2. precalc_row relies on these bounds.
    for (long k = 0; k < w->numpop; ++k) {
        w->mstartlist[k] = static_cast<int>(w->numpop + k * (w->numpop - 1));
        w->mendlist[k] = static_cast<int>(w->numpop + (k + 1) * (w->numpop - 1));
    }

    // FST start-estimate table (filled by nothing yet, printed as held).
    if (std::strchr("@abfhmnsu", wopt->datatype) && wopt->datatype != '\0') {
        // The zero check in the condition is needed because strchr also matches the terminator of
        // its list. An extra row exists only with several loci: one locus has 1 row, five have 6.
        const long rows = w->loci + (w->loci > 1 ? 1 : 0);
        w->fstparam.assign(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(2 * w->numpop2), 0.0));
        if (wopt->datatype == 'm') {
            const size_t s = static_cast<size_t>(wopt->micro_stepnum);
            // At 200 steps this takes 40000 doubles per locus, so it is made for this datatype
            // alone.
            wopt->steps.assign(static_cast<size_t>(w->loci),
                               std::vector<std::vector<double>>(s, std::vector<double>(s, 0.0)));
        }
    }

    w->replicates = o->replicate_count > 0 ? o->replicate_count : 1;
    w->starttime = std::time(nullptr);
    // Burn-in counts as well as sampling: 10 loci, increment 100, burn-in 1000 and 5000 samples
    // make 6000000, and three replicates make 18000000.
    w->treestotal = w->loci * o->long_inc * (o->burn_in + o->long_sample);
    if (o->replicate_count > 0)
        w->treestotal *= w->replicates;

    if (cold) {
        setup_mighist(w, o);
        setup_expected_events(w);
        // One record per replicate, chain and locus, plus one spare: 2 replicates, 1 long chain
        // and 3 loci give 7.
        const long records = w->replicates * (o->short_chains + o->long_chains) * w->loci + 1;
        w->burnin_stops.assign(static_cast<size_t>(records > 0 ? records : 1), burnin_record{});
        w->burnin_stops_count = 0;
    }

    // Marginal-likelihood block: loci x (chains + 5) doubles.
    const long chains = wopt->heating ? wopt->heated_chains : 1;
    setup_marginal_block(w, chains);

    // One slot more than there are parameters, so index h - 1 is valid for a value that is not a
    // parameter.
    const long h = parameter_count(w, rate_on) + 1;
    w->autocorrelation.assign(static_cast<size_t>(h), 0.0);
    w->effective_n.assign(static_cast<size_t>(h), 0.0);
    if (cold) {
        w->auto_archive.assign(static_cast<size_t>(h), 0.0);
        w->ess_archive.assign(static_cast<size_t>(h), 0.0);
        w->accept_total.assign(static_cast<size_t>(h), 0);
        w->tried_total.assign(static_cast<size_t>(h), 0);
    }

    w->wdata->haplotyping = o->haplotyping;
    w->wdata->haplotyping_report = o->haplotyping_report;
    w->haplotype_store.assign(static_cast<size_t>(w->loci), {});
    w->haplotype_count.assign(static_cast<size_t>(w->loci), 0);
}

// Cuts one flat vector into six slices. For 2 loci and 4 chains it has 18 doubles: bfscale at 0,
// hmscale at 2, hmscale2 at 4, bfmeans at 6 to 13, hm at 14 and bfcount at 16. The slices point
// into w->bf, so they must not be freed on their own, and resizing bf elsewhere would leave them
// dangling.
void setup_marginal_block(world *w, long chains)
{
    const size_t loci = static_cast<size_t>(w->loci > 0 ? w->loci : 1);
    const size_t c = static_cast<size_t>(chains > 0 ? chains : 1);
    w->bf.assign(loci * (c + 5), 0.0);
    w->bfchains = static_cast<long>(c);
    double *p = w->bf.data();
    w->bfscale = p;
    w->hmscale = p + loci;
    w->hmscale2 = p + 2 * loci;
    w->bfmeans = p + 3 * loci;
    w->hm = w->bfmeans + loci * c;
    w->bfcount = w->hm + loci;
    w->bfheat.assign(loci * c, 0.0);
    for (size_t l = 0; l < loci; ++l) {
        // These two scales start at the lowest float value, while hmscale keeps the 0 from the
        // assignment.
        w->bfscale[l] = -FLT_MAX;
        w->hmscale2[l] = -FLT_MAX;
    }
}

// Rebuilds row j of the migration tables from the current parameters: the
// sum of the immigration rates into j and the cumulative, normalised
// probabilities of the source populations.
static void precalc_row(world *w, long j)
{
    // Reads the row bounds that init_world sets; the table sizing below does not create them.
    const long numpop = w->numpop;
    auto &prob = w->migproblist[j];
    auto &design = w->design0list[j];
    w->mig0list[j] = 0.0;
    w->nzero[j] = 0;
    const bool have_geo = !w->wdata->geo.empty();
    const long lo = w->mstartlist[j];
    const long hi = w->mendlist[j];
    // l is the index in the parameter vector, shared with geo and custm2, while k counts the
    // sources within the row. Population j is not its own source, so the row has numpop - 1
    // entries.
    for (long l = lo, k = 0; l < hi; ++l, ++k) {
        // The parameter vector always holds M; use-M only changes what the
        // reports show, so the rate is not divided by Theta here.
        double r = w->param0[l];
        if (have_geo)
            r *= w->wdata->geo[l];
        w->mig0list[j] += r;
        prob[k] = r;
        design[k] = 0.0;
        if (l < static_cast<long>(w->wopt->custm2.size()) && w->wopt->custm2[l] == '0')
            w->nzero[j] += 1;
    }
    // Rates 1 and 3 are summed to 1 and 4, then divided to 0.25 and 1, so a uniform draw can be
    // compared with the entries in order.
    for (long k = 1; k < numpop - 1; ++k)
        prob[k] += prob[k - 1];
    if (numpop > 1) {
        // The total is saved first because the loop overwrites the entry it came from. If no
        // lineage can immigrate the total is 0, and the row is set to 0 instead of being divided
        // by it. The guard above keeps the index from going negative with a single population.
        double last = prob[numpop - 2];
        for (long k = 0; k < numpop - 1; ++k)
            prob[k] = last == 0.0 ? 0.0 : prob[k] / last;
    }
}

// Sizes the migration tables of a chain for its population count.
static void size_migration_tables(world *w)
{
    const size_t n = static_cast<size_t>(w->numpop);
    // Tables of the right size are kept, so repeated recalculation does not allocate.
    if (w->mig0list.size() != n || w->migproblist.size() != n) {
        w->mig0list.assign(n, 0.0);
        w->nzero.assign(n, 0);
        w->migproblist.assign(n, std::vector<double>(n, 0.0));
        w->design0list.assign(n, std::vector<double>(n, 0.0));
    }
}

void precalc_world(world *w)
{
    size_migration_tables(w);
    for (long j = 0; j < w->numpop; ++j)
        precalc_row(w, j);
}

// Refreshes the one row that a changed parameter touches, sparing the others.
void reprecalc_world(world *w, long index)
{
    const long numpop = w->numpop;
    // Thetas lie below this range, and the rate and divergence parameters above it; none of them
    // enters the tables. With one population every index returns here, so the division by numpop -
    // 1 below is never by zero.
    if (index < numpop || index >= w->numpop2)
        return;
    size_migration_tables(w);
    // With three populations, index 6 gives (6 - 3) / 2 = 1, the row that holds indices 5 and 6.
    precalc_row(w, (index - numpop) / (numpop - 1));
}

void polish_world(world *w)
{
    w->numlike = 1;
    w->treelen = 0.0;
    // The start is the node that sankoff also begins from, not the root ring, so the branch of
    // length 10000 that build_usertree puts above it is not the starting point.
    if (w->root)
        calc_treelength(crawlback(w->root->next), &w->treelen);
}

// Accepts null. The helpers that take w run while the world and its option and data records still
// exist, so the plain deletes come last.
void free_world(world *w, options *o)
{
    (void)o;
    if (!w)
        return;
    // The genealogy goes first, while the node table and the other chain data are still in place.
    if (w->root)
        free_tree(w, w->root);
    w->root = nullptr;
    destroy_mutationmodel(w);
    if (w->bayes) {
        bayes_free(w);
        delete w->bayes;
        w->bayes = nullptr;
    }
    destroy_mighist(w);
    free_speciesvector(w);
    free_convergence(w);
    empty_world_unassigned(w);
    free_world_individuals(w->wdata);
    delete w->proposal;
    free_migmove(w);
    delete w->treetimes;
    // The sequence record is reached through wdata, so it has to go before wdata itself.
    if (w->wdata)
        delete w->wdata->seq;
    delete w->wdata;
    delete w->wopt;
    delete w;
}

void free_universe(universe &chains, options *o)
{
    // Releases the chains from last to first. Testing before decrementing lets the unsigned index
    // reach 0 and stop there without wrapping round.
    for (size_t i = chains.size(); i-- > 0;) {
        free_world(chains[i], o);
        chains[i] = nullptr;
    }
    chains.clear();
}

double current_loglike(const world *chain)
{
    // G outside the trace gives 0.0, which a caller cannot tell from a stored value of 0.
    if (chain->G >= 0 && chain->G < static_cast<long>(chain->likelihood.size()))
        return chain->likelihood[static_cast<size_t>(chain->G)];
    return 0.0;
}

double locus_rate(const world *chain)
{
    const worldoptions *wo = chain->wopt;
    // A locus number outside the rate list, such as one equal to the number of loci, gets the
    // neutral rate 1.
    if (chain->locus >= 0 && chain->locus < static_cast<long>(wo->mu_rates.size()))
        return wo->mu_rates[static_cast<size_t>(chain->locus)];
    return 1.0;
}
