// Heated chains (Metropolis-coupled MCMC).
#include "sampler/heating.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "bayes/bayes.h"
#include "config/options.h"
#include "data/data.h"
#include "sampler/driver_services.h"
#include "sampler/progress.h"
#include "sampler/tree.h"

// Runs a ladder of chains in which universe[0] is the cold chain and heat is the inverse of the
// temperature. heating_prepare copies the cold chain's settings into each hotter chain, builds
// that chain's own genealogy and computes its starting likelihood. During sampling,
// advance_clone_like keeps the current likelihood at index numlike - 1, which is where
// chance_swap_tree reads it when heated_swap offers a neighbouring pair. Accepted swaps are
// counted in swapped on the colder chain of the pair, and the two adjust functions turn these
// counts into new temperatures and then clear them.
void advance_clone_like(world *w, long accepted, long *G)
{
    if (accepted <= 0)
        return;
    w->numlike = *G + 2;
    *G += 1;
    if (w->numlike >= w->maxnumlike) {
        w->maxnumlike = w->numlike + 100;
        w->likelihood.resize(static_cast<size_t>(w->maxnumlike), 0.0);
    }
    w->likelihood[*G] = w->likelihood[*G - 1];
}

// Sets up the chains above the cold one for its current locus. The order matters: klone supplies
// the options and data that buildtree works with, and klone_tree_setup needs the root of the
// finished tree.
void heating_prepare(world **universe, long chains, options *o, data *d)
{
    world *cold = universe[0];
    cold->heat = 1.0;
    if (chains < 2)
        return;
    for (long i = 1; i < chains; ++i) {
        world *w = universe[i];
        klone_mutationmodel(w, cold, d, cold->locus);
        klone(cold, w, o, d, cold->wopt->temperatures[i]);
        if (cold->locus > 0 && o->assign)
            reset_all_assigned_nodes(w);
        if (o->haplotyping) {
            w->wdata->haplotyping = 1;
            copy_individuals_from_data(d, w->wdata, cold->locus);
        }
        buildtree(w, o, d, cold->locus);
        // The individuals were copied before the tree was built; their nodes can only be matched
        // up now that the tree exists.
        if (o->haplotyping) {
            check_individual_nodes(cold->locus, w);
            set_individuals_request_haplotyping(w, d, cold->locus);
            cleanup_individual_nodes(cold->locus, w);
        }
        klone_tree_setup(w, o);
    }
}

// Copies the run state from cold to w and derives the heat settings from temperature x. The
// genealogy is not copied, so w needs its own tree afterwards.
void klone(world *cold, world *w, options *o, data *d, double x)
{
    w->loci = cold->loci;
    w->locus = cold->locus;
    w->curreplicate = cold->curreplicate;
    w->numpop = cold->numpop;
    w->numpop2 = cold->numpop2;
    w->sumtips = cold->sumtips;
    w->mstartlist = cold->mstartlist;
    w->mendlist = cold->mendlist;
    fill_worldoptions(w->wopt, o, w->numpop);
    w->has_unassigned = o->assign;
    // Filled only while empty, so a repeated call for a later replicate or locus keeps the
    // existing list.
    if (w->has_unassigned && w->unassigned.empty())
        fill_world_unassigned(w, o);
    if (cold->wopt->datatype == 'm')
        w->wopt->steps = cold->wopt->steps;
    fill_worlddata(w->wdata, cold, d, w->numpop, 0);
    // Set after fill_worldoptions has filled wopt from the options, so the cold chain's datatype
    // is the one that stands.
    w->wopt->datatype = cold->wopt->datatype;
    w->param0 = cold->param0;
    w->param00 = cold->param00;
    w->mig0list = cold->mig0list;
    w->migproblist = cold->migproblist;
    w->design0list = cold->design0list;
    w->nzero = cold->nzero;
    // A temperature that is not positive has no inverse; the chain runs cold.
    const double t = x > 0.0 ? x : 1.0;
    w->heat = 1.0 / t;
    // Both thresholds are raised to the power of the heat. At t = 1 they are 0.01 and 20; at t = 4
    // the heat is 0.25 and they become about 0.316 and 2.11.
    w->varheat = std::pow(0.01, 1.0 / t);
    w->essminimum = std::pow(20.0, 1.0 / t);
    w->starttime = cold->starttime;
    w->treesdone = cold->treesdone;
    w->treestotal = cold->treestotal;
    w->migration_count = cold->migration_count;
    w->lchains = cold->lchains;
    if (cold->has_estimateseqerror) {
        w->has_estimateseqerror = 1;
        fill_world_seqerror(w, o);
    }
    w->has_speciation = cold->has_speciation;
}

// Brings a freshly built tree to a state the sampler can use: event list, times, conditional
// likelihoods, then the first entry of the likelihood trace. Without a root it does nothing.
void klone_tree_setup(world *w, options *o)
{
    if (w->root == nullptr)
        return;
    create_treetimelist(w, w->treetimes);
    fix_times(w, o);
    // Marks the interior nodes dirty before smoothing, so none passes for already computed.
    set_tree_dirty(w->root);
    first_smooth(w, w->locus);
    if (w->likelihood.empty())
        w->likelihood.assign(1, 0.0);
    w->likelihood[0] = treelikelihood(w);
}

void clone_polish(world *cold, world *w)
{
    w->increment = cold->increment;
    w->lchains = cold->lchains;
    w->wopt->lsteps = cold->wopt->lsteps;
    w->wopt->lincr = cold->wopt->lincr;
    w->mig0list = cold->mig0list;
    w->migproblist = cold->migproblist;
    w->design0list = cold->design0list;
    w->nzero = cold->nzero;
    // The trace restarts with one entry, so index numlike - 1 is 0 again.
    w->numlike = 1;
    w->treelen = 0.0;
    if (w->root)
        calc_treelength(crawlback(w->root->next), &w->treelen);
    // Only an entry of exactly 0.0 is replaced by the cold chain's value; a computed likelihood
    // stays.
    if (!w->likelihood.empty() && !cold->likelihood.empty() && w->likelihood[0] == 0.0)
        w->likelihood[0] = cold->likelihood[0];
}

void heated_swap(world **universe, worldoptions *wopt)
{
    if (wopt->noswap)
        return;
    const long n = wopt->heated_chains;
    // A swap needs a pair of chains and a positive interval.
    if (n < 2 || wopt->heating_interval < 1)
        return;
    // The counter is read before it is raised, so the first call attempts a swap. With an interval
    // of 10, the calls that find 0, 10, 20 and so on go ahead.
    const long taken = wopt->heatedswap_counter++;
    if (taken % wopt->heating_interval != 0)
        return;
    // The upper bound n - 2 keeps the partner a + 1 within the ladder; the count goes to the
    // colder chain a.
    const long a = random_integer(0, n - 2);
    universe[a]->swaps += chance_swap_tree(universe[a + 1], universe[a]);
}

int chance_swap_tree(world *hot, world *cold)
{
    const double lh = hot->likelihood[hot->numlike - 1];
    const double lc = cold->likelihood[cold->numlike - 1];
    const bool with_params = hot->bayes != nullptr && cold->bayes != nullptr;
    // Equal data likelihoods decide nothing when only they enter; with the
    // chains' parameters the genealogies' densities still do (a run
    // without data has equal likelihoods throughout).
    if (lh == lc && !with_params)
        return 0;
    if (hot == cold)
        sig_error("mcmcmc swap error: original and target chain are the same", "src/world", __LINE__);
    const double bh = hot->heat;
    const double bc = cold->heat;
    // Only the genealogies move; each chain keeps its parameters, so the
    // densities of the genealogies under both chains' parameters belong in
    // the ratio, else the cold chain takes up genealogies drawn under the
    // hot chain's parameters.
    double log_ratio = (lh - lc) * (bc - bh);
    double hot_new = 0.0, cold_new = 0.0;
    if (with_params) {
        const double hot_old = probg_treetimes(hot);
        const double cold_old = probg_treetimes(cold);
        // The event lists change places for a moment so that each chain scores the other's
        // genealogy under its own parameters. They go back before the test, so a rejection leaves
        // them as they were.
        std::swap(hot->treetimes, cold->treetimes);
        hot_new = probg_treetimes(hot);
        cold_new = probg_treetimes(cold);
        std::swap(hot->treetimes, cold->treetimes);
        log_ratio += hot_new - hot_old + cold_new - cold_old;
    }
    const double u = randum();
    if (std::log(u) >= log_ratio)
        return 0;
    // From here on everything that describes a genealogy must move with it: nodes, current
    // likelihood, event list, length and migration count. Leaving one out would pair a chain with
    // values of the other tree.
    swap_tree(hot, cold);
    if (hot->has_unassigned)
        swap_unassigned_nodecollection(hot, cold);
    if (hot->wdata->haplotyping || cold->wdata->haplotyping)
        swap_haplotype_nodecollection(hot, cold);
    if (hot->has_estimateseqerror)
        swap_seqerror_state(hot, cold);
    std::swap(hot->likelihood[hot->numlike - 1], cold->likelihood[cold->numlike - 1]);
    std::swap(hot->treetimes, cold->treetimes);
    std::swap(hot->treelen, cold->treelen);
    std::swap(hot->migration_count, cold->migration_count);
    if (with_params) {
        // The stored densities now refer to the genealogy just received, under the chain's own
        // parameters, as computed before the test.
        hot->bayes->lnpgparam = hot->probg = hot_new;
        cold->bayes->lnpgparam = cold->probg = cold_new;
    }
    // Counts swaps since the last adaptation point, unlike swaps, which heated_swap adds up and
    // the adjust functions leave alone.
    cold->swapped += 1;
    return 1;
}

// Start of a replicate: the swap counts start afresh; the average
// temperature keeps what earlier replicates and loci added to it and starts
// at the current temperature when nothing has.
static void adaptation_reset(world **universe, long chains)
{
    for (long i = 0; i < chains; ++i) {
        world *w = universe[i];
        w->swapped = 0;
        if (w->heat_points == 0)
            w->averageheat = 1.0 / w->heat;
    }
}

// Adds the temperature the chain ran at since the last adaptation point to
// its running mean over the points reached.
static void add_adaptation_point(world *w)
{
    // Raised before the division, so the divisor is at least 1. The first point replaces the
    // starting value entirely; temperatures 2 and then 4 give means 2 and 3.
    w->heat_points += 1;
    w->averageheat += (1.0 / w->heat - w->averageheat) / static_cast<double>(w->heat_points);
}

// Adapts the temperatures at every 1000th step by changing the gaps between neighbours. With
// ladder 1, 1.5, 3 and chains still on it, no swaps in the first pair and 10 in the second give
// gaps 0.45 and 1.5 (1.65, capped), so temperatures 1, 1.45 and 2.95.
void adjust_temperatures(world **universe, long chains, long s, long /*total*/)
{
    if (s == 0) {
        adaptation_reset(universe, chains);
        return;
    }
    if (s % 1000 != 0)
        return;
    world *cold = universe[0];
    cold->averageheat = 1.0;
    if (chains < 2) {
        cold->heat = 1.0;
        cold->swapped = 0;
        return;
    }
    std::vector<double> gap(static_cast<size_t>(chains - 1));
    for (long i = 1; i < chains; ++i) {
        add_adaptation_point(universe[i]);
        // All gaps are measured before any heat is rewritten. The floor of 1e-6 keeps each chain
        // hotter than the one before it.
        gap[i - 1] = std::max(1e-6, 1.0 / universe[i]->heat - 1.0 / universe[i - 1]->heat);
    }
    // A gap never opens wider than the configured ladder's: frequent swaps
    // would otherwise widen every gap by a tenth at each point, and the
    // thermodynamic integral over the sparse ladder that results (above all
    // beside the cold chain, where the mean log likelihood changes most)
    // is biased. Rare swaps still close a gap.
    const std::vector<double> &ladder = cold->wopt->temperatures;
    for (long i = 0; i < chains - 1; ++i) {
        const long c = universe[i]->swapped;
        // swapped of chain i counts exchanges with chain i + 1, the pair this gap separates. One
        // to nine swaps leave the gap as it is.
        if (c <= 0)
            gap[i] *= 0.9;
        else if (c >= 10 && gap[i] < 1000.0)
            gap[i] *= 1.1;
        if (i + 1 < static_cast<long>(ladder.size()))
            gap[i] = std::min(gap[i], std::max(1e-6, ladder[i + 1] - ladder[i]));
    }
    cold->heat = 1.0;
    cold->swapped = 0;
    double t = 1.0;
    for (long i = 1; i < chains; ++i) {
        t += gap[i - 1];
        universe[i]->heat = 1.0 / t;
        universe[i]->swapped = 0;
    }
}

// Spreads the heats between 1 and the last chain's, whose heat is not changed, in proportion to
// swap counts. With four chains and counts 3, 6 and 0 the weights are 3, 6 and 1, S is 10, and the
// middle heats become 0.7 and 0.1.
void adjust_temperatures_bounded(world **universe, long chains, long s, long /*total*/)
{
    if (s == 0) {
        adaptation_reset(universe, chains);
        return;
    }
    if (s % 1000 != 0)
        return;
    world *cold = universe[0];
    cold->averageheat = 1.0;
    std::vector<double> w(static_cast<size_t>(chains), 0.0);
    double S = 0.0;
    for (long i = 1; i < chains; ++i) {
        world *c = universe[i];
        add_adaptation_point(c);
        // A weight of at least 1 makes each heat strictly lower than the one before. The last
        // chain's weight enters S but not sum, so the heats set below stay above zero.
        w[i] = std::max<double>(1.0, static_cast<double>(c->swapped));
        S += std::floor(w[i]);
    }
    cold->heat = 1.0;
    cold->swapped = 0;
    if (chains >= 3 && S > 0.0) {
        double sum = 0.0;
        for (long j = 1; j <= chains - 2; ++j) {
            sum += w[j];
            universe[j]->heat = 1.0 - sum / S;
            universe[j]->swapped = 0;
        }
    }
}

void print_heating_progress2(FILE *stream, worldoptions *wopt, world **universe)
{
    const long n = wopt->heated_chains;
    const char *more = n >= 5 ? ",..." : "";
    // Chains beyond the number in the run give a null pointer, and their columns stay zero.
    auto chain = [&](long i) -> world * { return i < n ? universe[i] : nullptr; };
    double temp[4] = {0, 0, 0, 0}, acc[4] = {0, 0, 0, 0};
    long swaps[3] = {0, 0, 0};
    for (long i = 0; i < 4; ++i)
        if (world *w = chain(i)) {
            temp[i] = w->averageheat;
            acc[i] = w->accept_freq;
            // Four chains form three neighbouring pairs, so the fourth has no swap column.
            if (i < 3)
                swaps[i] = w->swaps;
        }
    char line[1024];
    std::snprintf(line, sizeof line,
                  "%s   %li chains: Temp(%.4g,%.4g,%.4g,%.4g%s) Acc(%.2f,%.2f,%.2f,%.2f%s) Swap(%li,%li,%li%s)\n",
                  time_text("%H:%M:%S").c_str(), n, temp[0], temp[1], temp[2], temp[3], more, acc[0],
                  acc[1], acc[2], acc[3], more, swaps[0], swaps[1], swaps[2], more);
    std::fputs(line, stream);
}

// Lists temperatures, not heats, with chains numbered from 1, so the cold chain is row 1.
void print_averageheat(FILE *outfile, world **universe, long chains)
{
    std::fprintf(outfile, "\n\n\nAverage temperatures during the run using %s\n",
                 "standard adaptive heating scheme");
    std::fprintf(outfile, "%s\n\n", std::string(75, '=').c_str());
    std::fprintf(outfile, "Chain Temperature\n");
    for (long i = 0; i < chains; ++i)
        std::fprintf(outfile, "%5li %10.5f\n", i + 1, universe[i]->averageheat);
    std::fprintf(outfile, "Adaptive heating often fails, if the average temperatures are very close together\n");
    std::fprintf(outfile, "try to rerun using static heating! If you want to compare models using marginal\n");
    std::fprintf(outfile, "likelihoods then you MUST use static heating\n");
}
