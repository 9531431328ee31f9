// Command line, the normal and recovery run over loci, replicates, steps and
// increments, and the update dispatch.
#include "sampler/driver.h"

#include <algorithm>
#include <cfloat>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/bayesallfile.h"
#include "bayes/convergence.h"
#include "config/custom_migration.h"
#include "config/options.h"
#include "data/data.h"
#include "data/mutationrates.h"
#include "foundation/buffers.h"
#include "foundation/files.h"
#include "foundation/random.h"
#include "foundation/version.h"
#include "sampler/driver_services.h"
#include "sampler/migmove.h"
#include "sampler/heating.h"
#include "sampler/progress.h"
#include "sampler/tree.h"

#if defined(__APPLE__)
static const char *const OPERATING_SYSTEM = "Macintosh";
#elif defined(__linux__)
static const char *const OPERATING_SYSTEM = "Linux";
#elif defined(_WIN32)
static const char *const OPERATING_SYSTEM = "Windows";
#else
// Platforms matched by none of the tests above get this name, so the constant exists in every
// build.
static const char *const OPERATING_SYSTEM = "Unix";
#endif

void print_version_text(FILE *out)
{
    std::fprintf(out, "Tolvary version: %s, subversion: %s\n", TOLVARY_VERSION, TOLVARY_VERSION_DATE);
    std::fprintf(out, "Operating System:  %s\n", OPERATING_SYSTEM);
}

// The stream is a parameter because the help goes to standard output, while an unknown switch
// sends the same text to standard error.
void print_usage_text(FILE *out)
{
    std::fprintf(out, "Usage: tolvary [parmfile] [-nomenu | -menu]\n");
    std::fprintf(out, "  parmfile  the run's settings; without it \"parmfile\" in the current folder is read,\n");
    std::fprintf(out, "            and when there is none the menu starts with the default settings\n");
    std::fprintf(out, "            (its W command writes a commented parmfile)\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "commandline options:\n");
    std::fprintf(out, "-version  # shows the current version and exits\n");
    std::fprintf(out, "-help     # show this menu and exit\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "-nomenu   # does not display menu, use this for batch jobs\n");
    std::fprintf(out, "-menu     # forces the display of the menu\n");
    std::fprintf(out, "\n");
}

void print_help_text(FILE *out)
{
    std::fprintf(out, "Tolvary version: %s, subversion: %s\n", TOLVARY_VERSION, TOLVARY_VERSION_DATE);
    std::fprintf(out, "(Tolvary developers <tolvary@example.org>)\n\n");
    print_usage_text(out);
}

namespace {

// The switches, each with the spellings people type.
enum class cmdline_switch { help, version, menu, nomenu, simulator, unknown };

// Compares whole words, so an abbreviation such as "-nomen" comes back as unknown and
// check_parmfile ends the program. A new spelling needs a row in the table; the usage text is kept
// separately.
cmdline_switch switch_of(const std::string &word)
{
    struct spelling {
        const char *text;
        cmdline_switch kind;
    };
    static const spelling table[] = {
        {"-h", cmdline_switch::help},         {"-help", cmdline_switch::help},
        {"--help", cmdline_switch::help},     {"-v", cmdline_switch::version},
        {"-version", cmdline_switch::version}, {"--version", cmdline_switch::version},
        {"-m", cmdline_switch::menu},         {"-menu", cmdline_switch::menu},
        {"--menu", cmdline_switch::menu},     {"-n", cmdline_switch::nomenu},
        {"-nomenu", cmdline_switch::nomenu},  {"--nomenu", cmdline_switch::nomenu},
        {"-s", cmdline_switch::simulator},
    };
    for (const spelling &s : table)
        if (word == s.text)
            return s.kind;
    return cmdline_switch::unknown;
}

} // namespace

// Returns 0 without a menu switch, 1 for the menu and 2 for no menu, the code that set_usemenu
// reads. Arguments are taken from left to right and later ones win: "run.par -menu -nomenu" sets
// parmfile to "run.par" and returns 2. Without a name on the command line parmfile keeps the
// caller's value.
int check_parmfile(int argc, char **argv, std::string &parmfile, bool *named)
{
    int decision = 0;
    if (named)
        *named = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // The first character alone separates names from switches, so a parmfile whose name begins
        // with a dash has to be given with a path, as in "./-name".
        if (arg[0] != '-') {
            std::string name(arg);
            // The name must fit the option record's parmfile slot.
            if (name.size() > PARMFILE_NAME_MAX)
                usererror("The parmfile name on the command line is longer than %zu characters\n",
                          PARMFILE_NAME_MAX);
            parmfile = name;
            if (named)
                *named = true;
            continue;
        }
        switch (switch_of(arg)) {
        case cmdline_switch::help:
            print_help_text(stdout);
            std::fflush(stdout);
            // std::exit does not return, so this case cannot run on into the next one.
            std::exit(0);
        case cmdline_switch::version:
            print_version_text(stdout);
            std::fflush(stdout);
            std::exit(0);
        case cmdline_switch::menu:
            decision = 1;
            break;
        case cmdline_switch::nomenu:
            decision = 2;
            break;
        case cmdline_switch::simulator:
            simulator = 1;
            break;
        case cmdline_switch::unknown:
            // A mistyped switch must not start a run with the defaults.
            std::fflush(stdout);
            std::fprintf(stderr, "tolvary: unknown option \"%s\"\n", arg);
            print_usage_text(stderr);
            // A status other than 0 lets a batch script tell a mistyped switch from a request for
            // help.
            std::exit(2);
        }
    }
    return decision;
}

// A switch on the command line overrides the parmfile; decision 0 leaves the parmfile's setting in
// force.
int set_usemenu(int decision, int parmfile_menu)
{
    if (decision == 1)
        return 1;
    if (decision == 2)
        return 0;
    return parmfile_menu;
}

// Gives the number of chains to run, at least 1. Reading a summary needs a single chain unless the
// run is a recovery, which samples again and so keeps its heated chains.
long number_of_chains(options *o)
{
    if (o->read_summary && !o->recover)
        return 1;
    if (!o->heating)
        return 1;
    // Has to come before heated_chains is read, since it may change the options it is given.
    normalise_heating(o);
    return o->heated_chains > 0 ? o->heated_chains : 1;
}

// Copies the settings of the long ('l') or short ('s') chains into the three outputs; any other
// kind is an error. prepare_replicate asks for the long ones.
void set_bounds(long *increment, long *steps, long *chains, options *o, char kind)
{
    switch (kind) {
    case 'l':
        *increment = o->long_inc;
        *steps = o->long_sample;
        *chains = o->long_chains;
        break;
    case 's':
        *increment = o->short_inc;
        *steps = o->short_sample;
        *chains = o->short_chains;
        break;
    default:
        sig_error("Wrong chain type\n", "src/world", __LINE__);
    }
}

// Completes the relabel table to one label per population of the data file and returns the number
// of distinct labels, the model's population count. With four populations in the data, {1,1,2,3}
// gives 3 and {1,1,2,2} gives 2. A short list {1,1,2} is completed to {1,1,2,4} and rejected,
// because label 3 is not used.
long calculate_newpop_numpop(options *o, data *d)
{
    const long npop = d->numpop;
    if (o->population_relabel_count > npop) {
        warning("Population number in datafile is smaller than in the relabel option!\n");
        warning("Relabel option will be adjust to number of populations in datafile\n");
        o->population_relabel_count = npop;
        o->population_relabel.resize(static_cast<size_t>(npop));
    }
    // The count and the list can differ in length. A list that is too short is padded with 0,
    // which is no valid label and so fails the check below; one that is too long is cut to the
    // count.
    if (static_cast<long>(o->population_relabel.size()) < o->population_relabel_count)
        o->population_relabel.resize(static_cast<size_t>(o->population_relabel_count), 0);
    o->population_relabel.resize(static_cast<size_t>(o->population_relabel_count));
    // Populations the user gave no label keep their own number, counted from 1.
    for (long i = o->population_relabel_count; i < npop; ++i)
        o->population_relabel.push_back(i + 1);
    o->population_relabel_count = npop;

    // Sorting works on a copy, because the position in population_relabel is the index of the
    // population in the data file.
    std::vector<long> sorted = o->population_relabel;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const long k = static_cast<long>(sorted.size());
    // The labels name the model's populations 1..k, each used; anything
    // else would index past the model's populations.
    for (long i = 0; i < k; ++i) {
        if (sorted[i] != i + 1) {
            std::string list;
            for (size_t j = 0; j < o->population_relabel.size(); ++j)
                list += (j ? " " : "") + std::to_string(o->population_relabel[j]);
            usererror("population-relabel={%s}: the labels must be the numbers 1 to %li, each used\n",
                      list.c_str(), k);
        }
    }
    o->relabelled_numpop = k;
    return k;
}

// Where the run writes progress lines: standard output and the log file.
static void progress_line(worldoptions *wopt, void (*writer)(FILE *, world *, long), world *w, long v)
{
    // The two outputs are independent: a run with progress off still writes to its log file when
    // that is open.
    if (wopt->progress)
        writer(stdout, w, v);
    if (wopt->writelog && wopt->logfile)
        writer(wopt->logfile, w, v);
}

// Readies one chain for a locus: parameters, start genealogy, event times and first likelihood.
// Returns 1 when the chain can run. A 0 goes through prepare_replicate to run_replicate, which
// then leaves the replicate out.
int setup_locus(long locus, world *w, options *o, data *d)
{
    w->locus = locus;
    set_param(w, d, o);
    // A resumed pair starts from the interrupted chain's last values.
    if (w->cold && is_resumed_pair(o, locus, w->curreplicate)) {
        // The resumed values go in after set_param so that they are the ones that stand. They then
        // pass the prior check and the synchronization, in that order.
        resume_parameters(w, o, locus, w->curreplicate);
        if (o->bayes)
            bayes_check_and_fix_param(w);
        synchronize_param(w, o);
    }
    progress_line(w->wopt, print_menu_locus, w, locus);
    if (locus > 0 && o->assign)
        reset_all_assigned_nodes(w);
    // Phasing starts anew at every locus: the clean-up turns it off for a
    // locus without individuals to phase.
    if (o->haplotyping) {
        w->wdata->haplotyping = 1;
        copy_individuals_from_data(d, w->wdata, locus);
        reset_ID_nodelist(locus, w);
    }
    buildtree(w, o, d, locus);
    if (o->haplotyping) {
        check_individual_nodes(locus, w);
        set_individuals_request_haplotyping(w, d, locus);
        cleanup_individual_nodes(locus, w);
    }
    // run_sampler leaves out loci marked before run_locus is called, so on that path this test
    // catches a mark set since then, for example during the setup above.
    if (locus < static_cast<long>(d->skiploci.size()) && d->skiploci[locus])
        return 0;
    // A locus on which no start genealogy could be built has nothing to run.
    if (w->root == nullptr)
        return 0;
    create_treetimelist(w, w->treetimes);
    fix_times(w, o);
    first_smooth(w, locus);
    if (w->likelihood.empty())
        w->likelihood.assign(1, 0.0);
    // Slot 0 holds the likelihood of the start genealogy. The vector must have that slot before
    // the assignment, and run_chains later reads it as the first value of maxlikelihood.
    w->likelihood[0] = treelikelihood(w);
    w->treelen = 0.0;
    if (w->root)
        calc_treelength(crawlback(w->root->next), &w->treelen);
    return 1;
}

// Brings the run from options to chains that are ready: seed and rates, data, mutation models,
// population labels, the worlds, then the report headers. The order matters, as each stage reads
// what the earlier ones left in the options, the data or the cold chain. The caller supplies
// universe[0] already created; the heated worlds are created here.
void prepare_sampler(options *o, data *d, world **universe, long chains, long *finish_offset)
{
    world *cold = universe[0];
    getseed(o);
    // The menu's rates are checked here, the parmfile's when they are read.
    check_mutation_rates(o);
    get_new_data(d->infile, d, o, cold);
    for (long locus = 0; locus < d->loci; ++locus) {
        init_sequences_aliases(cold, o, d, locus);
        set_subloci_frequencies_alleles(cold, o, d, locus);
        finish_mutationmodel(cold, d, o, locus);
    }
    cold->cold = 1;
    o->sticksize.assign(static_cast<size_t>(d->numpop * d->numpop + 1), 0.0);
    // Runs before the first init_world, so that the checked labels and the model's population
    // count are in the options when the worlds are set up.
    calculate_newpop_numpop(o, d);
    init_world(cold, d, o);
    single_chain_var(cold, 0, nullptr, nullptr, nullptr);
    if (o->print_tree_mode != 0)
        nexus_treesheader(cold, o, d);
    if (o->heating && chains > 1) {
        for (long i = 1; i < chains; ++i) {
            create_world(&universe[i], d->loci);
            universe[i]->cold = 0;
            init_world(universe[i], d, o);
            // Set after init_world, so code called from there cannot rely on the chain's number
            // yet.
            universe[i]->chainnumber = i;
        }
    }

    // Report headers.
    print_menu_options(cold, o, d);
    if (o->progress)
        print_data_summary(stdout, cold, o, d);
    pdf_master_init(cold, o, d);
    *finish_offset = print_title(cold, o);
    print_options(cold->outfile, cold, o, d);
    print_data_summary(cold->outfile, cold, o, d);
    print_data(cold, o, d);
    print_spectra(cold, o, d);
    if (o->mutation_data) {
        // resize keeps the values already present and fills in the loci that have none: 0 for the
        // estimates and a neutral rate of 1.
        o->watterson_thetas.resize(static_cast<size_t>(d->loci), 0.0);
        o->segregating_sites.resize(static_cast<size_t>(d->loci), 0);
        o->mutation_rates.resize(static_cast<size_t>(d->loci), 1.0);
        if (o->progress)
            print_mutationrate_weights(stdout, o->mutation_rates, o->segregating_sites, o->watterson_thetas,
                                       d->loci);
        print_mutationrate_weights(cold->outfile, o->mutation_rates, o->segregating_sites,
                                   o->watterson_thetas, d->loci);
    }
    if (o->print_fst_flag)
        print_fst(cold, o, d);

    const long nchains = o->heating ? chains : 1;
    // Each chain gets its own copy of the skip marks. run_locus tests the cold chain's copy, so a
    // mark set in the data after this point does not reach it by itself.
    for (long i = 0; i < nchains; ++i)
        universe[i]->wdata->skiploci.assign(d->skiploci.begin(), d->skiploci.end());

    if (o->bayes_allfile)
        print_bayes_mdimfileheader(cold->bayesmdimfile, o->bayes_allfile_interval, cold, d);

    if (o->long_chains <= 1 && o->replicate_count == 0)
        o->replicate = 0;
}

// SIGINT or SIGTERM arrived: the step in progress has been finished, so the
// bayesallfile ends at a whole line. Every file is flushed, the report and
// the terminal say how to continue, and the run ends with its own status.
// `recorded` is negative for an interruption in the burn-in.
[[noreturn]] static void end_interrupted_run(world *cold, options *o, long replicate, long recorded, long total)
{
    const int sig = interrupt_requested();
    std::string text;
    appendf(text, "%s   Run interrupted by %s during ", time_text("%H:%M:%S").c_str(),
            sig == SIGTERM ? "SIGTERM" : "SIGINT");
    // The burn-in records no samples, so its message names the place alone. For the sampling, the
    // callers pass steps - 1 as the total because step 0 records nothing: 1000 steps can give 999
    // samples.
    if (recorded < 0)
        appendf(text, "the burn-in of locus %li, replicate %li.\n", cold->locus + 1, replicate + 1);
    else
        appendf(text, "locus %li, replicate %li: %li of %li samples recorded.\n", cold->locus + 1,
                replicate + 1, recorded, total);
    // Recovery reads the samples back from the bayesallfile, so the advice to continue is given
    // when that file is written; otherwise the samples are lost when the program ends.
    if (o->bayes_allfile) {
        appendf(text, "           Every sample recorded so far is in the bayesallfile %s; it ends with the last "
                      "whole sample.\n",
                o->bayesallfile_name.c_str());
        text += "           To continue the run, start it again with the same parmfile and recover=YES:\n"
                "           the finished loci are kept and the interrupted locus goes on after its last "
                "sample.\n";
    } else {
        text += "           This run keeps its samples in memory only (bayes-allfile=NO), so it cannot be "
                "continued\n"
                "           with recover=YES; run it again, with bayes-allfile=YES to make it recoverable.\n";
    }
    std::fputs(("\n" + text).c_str(), stdout);
    std::fflush(stdout);
    if (cold->outfile != nullptr)
        std::fprintf(cold->outfile, "\n\nRUN INTERRUPTED\n===============\n%s", text.c_str());
    if (o->logfile_handle != nullptr)
        std::fputs(text.c_str(), o->logfile_handle);
    // The files are checked while they are still open; the two calls below then close them through
    // the address of each handle.
    check_run_files(cold, o);
    close_written(&cold->bayesmdimfile, o->bayesallfile_name);
    close_written(&cold->outfile, o->outfile_name);
    std::exit(EXIT_INTERRUPTED);
}

// Control runs from here through run_locus, run_replicate and run_chains to run_steps, which makes
// the updates. The signal handling is switched on before the preparation, but the flag is acted on
// at the end of a burn-in or of a sampling step, so a signal during the setup waits until then.
void run_sampler(options *o, data *d, world **universe, long chains, long *finish_offset)
{
    world *cold = universe[0];
    // From here on SIGINT and SIGTERM let the current step finish.
    interrupthandling(1);
    prepare_sampler(o, d, universe, chains, finish_offset);
    const long nchains = o->heating ? chains : 1;
    for (long locus = 0; locus < d->loci; ++locus) {
        if (!(locus < static_cast<long>(d->skiploci.size()) && d->skiploci[locus]))
            run_locus(universe, nchains, o, d, cold->replicates, locus);
        // A locus left out counts as done, so the fraction reaches 1.
        cold->treesdone = std::max(cold->treesdone, updates_through(cold, locus, cold->replicates - 1));
        free_datapart(d, cold, locus);
        // A full disk stops a long run at the locus it hit, not days later.
        check_run_files(cold, o);
    }
    progress_status_clear();
    // The event lists live as long as the run and are released here, whereas the trees are freed
    // after each replicate and locus. The pointer is cleared so that later code cannot use the
    // freed list.
    for (long i = 0; i < nchains; ++i) {
        if (universe[i]->treetimes)
            free_timevector(universe[i]->treetimes);
        universe[i]->treetimes = nullptr;
    }
}

// Position of the tree-file offers kept for the whole run: the start
// genealogies and the sampled ones.
static long tree_start_position = 0;
static long tree_sample_position = 0;

// Runs all replicates of one locus and then closes it: credibility intervals, haplotypes, trees
// and finally the Bayesian sums. The results have to be taken before bayes_reset, which comes last
// for that reason.
void run_locus(world **universe, long chains, options *o, data *d, long replicates, long locus)
{
    world *cold = universe[0];
    if (locus < static_cast<long>(cold->wdata->skiploci.size()) && cold->wdata->skiploci[locus])
        return;
    for (long r = 0; r < replicates; ++r) {
        run_replicate(locus, r, universe, o, d, chains, &tree_start_position);
        // A burn-in stopped early or a replicate recovered whole is done.
        cold->treesdone = std::max(cold->treesdone, updates_through(cold, locus, r));
        convergence_after_replicate(cold, r, replicates);
    }
    if (!o->bayes_allfile)
        calculate_credibility_interval(cold, locus);
    if (o->haplotyping && o->haplotyping_report) {
        // Saving comes first, since the reset on the next line is meant to clear what is saved
        // here.
        save_haplotypes(cold, locus);
        reset_haplotypes(cold, locus);
    }
    const long n = o->heating ? chains : 1;
    for (long i = 0; i < n; ++i) {
        world *w = universe[i];
        if (o->heating && o->haplotyping_report)
            reset_haplotypes(w, locus);
        // run_replicate frees its trees after sampling, but it returns earlier when the
        // preparation gives 0. A tree built before such a return is released here.
        if (w->root)
            free_tree(w, w->root);
        w->root = nullptr;
        w->nodep.clear();
    }
    bayes_reset(cold);
}

// Returns 1 when there are chains to run, with increment and steps filled in. On 0 those two
// outputs are not set, so the caller must not use them.
int prepare_replicate(long locus, long replicate, world **universe, options *o, data *d, long chains,
                      long *treefilepos, long *increment, long *steps)
{
    world *cold = universe[0];
    cold->locus = locus;
    cold->curreplicate = replicate;
    // A replicate is complete at long_sample - 1 records because step 0 records none. With
    // long_sample = 1000, a count of 999 is finished, while 998 still has a step to go.
    if (o->recover && locus < static_cast<long>(o->recover_counts.size()) &&
        replicate < static_cast<long>(o->recover_counts[locus].size()) &&
        o->recover_counts[locus][replicate] >= o->long_sample - 1) {
        // A locus finished before the interruption is not run again; its
        // marginal likelihood is the one its last sample line carries (left
        // at no samples, its harmonic mean read as infinite).
        resume_marginal_likelihood(cold, o, locus, replicate, o->recover_counts[locus][replicate]);
        return 0;
    }
    if (is_resumed_pair(o, locus, replicate)) {
        // The stream the interrupted run used from its start would replay its
        // samples; the resumed chain gets one of its own.
        const long next = o->recover_counts[static_cast<size_t>(locus)][static_cast<size_t>(replicate)] + 1;
        // Placed ahead of setup_locus, so random numbers drawn while the locus is set up already
        // come from the new stream.
        sfmt_init_gen_rand(&sfmt_stream, resumed_stream_seed(o->seed_used, locus, replicate, next));
    }
    if (!setup_locus(locus, cold, o, d))
        return 0;
    // The cold chain is set up before the others are prepared, and a locus that cannot run has
    // returned by now.
    if (o->heating)
        heating_prepare(universe, chains, o, d);
    long lchains = 0;
    set_bounds(increment, steps, &lchains, o, 'l');
    // burnin_bayes multiplies this field by the burn-in setting to get its length, so it must be
    // set before run_chains starts the burn-in; run_steps sets it too late for that.
    cold->increment = *increment;
    if (o->print_tree_mode == 1)
        print_tree(cold, 0, treefilepos);
    cold->lchains = lchains;
    return 1;
}

void run_replicate(long locus, long replicate, world **universe, options *o, data *d, long chains,
                   long *treefilepos)
{
    world *cold = universe[0];
    long increment = 0, steps = 0;
    if (!prepare_replicate(locus, replicate, universe, o, d, chains, treefilepos, &increment, &steps))
        return;
    run_chains(universe, chains, o, replicate, increment, steps);
    if (cold->cold) {
        // Collected for the replicate that has just ended, before the next one starts its own
        // counts.
        collect_ess_values(cold);
        collect_acceptance(cold);
    }
    const long n = o->heating ? chains : 1;
    for (long i = 0; i < n; ++i) {
        world *w = universe[i];
        if (w->root)
            free_tree(w, w->root);
        // Clearing the root marks the tree as gone; run_locus tests it and would otherwise free
        // the same tree a second time.
        w->root = nullptr;
        w->nodep.clear();
    }
}

void prepare_chains(world **universe, long chains, options *o, long replicate)
{
    world *cold = universe[0];
    const bool heating = o->heating && chains > 1;
    cold->in_last_chain = 1;
    if (heating)
        for (long i = 0; i < chains && i < 3; ++i)
            universe[i]->swaps = 0;
    // Stays 0 unless replicates are switched on and counted; condense_time writes the replicate's
    // index again at every step it handles.
    cold->rep = o->replicate && o->replicate_count > 0 ? replicate : 0;
    // The cold chain is completed first, because each heated chain is then set up from it by
    // clone_polish.
    precalc_world(cold);
    polish_world(cold);
    // Every replicate's burn-in starts its trace afresh.
    cold->G = 0;
    if (heating) {
        // averageheat is on the temperature scale, the inverse of heat: a chain with heat 0.25
        // starts at 4, the cold chain at 1.
        cold->averageheat = 1.0;
        for (long i = 1; i < chains; ++i) {
            world *w = universe[i];
            w->G = 0;
            // Under adaptive heating the average runs over the whole run.
            if (!cold->wopt->adaptiveheat || w->heat_points == 0)
                w->averageheat = 1.0 / w->heat;
            clone_polish(cold, w);
        }
    }
}

// One replicate from burn-in to summary. The acceptance and swap counts are reset between the two
// phases, so the summary covers the sampling alone, and again at the end, after they have been
// printed.
void run_chains(world **universe, long chains, options *o, long replicate, long increment,
                long steps)
{
    world *cold = universe[0];
    const bool heating = o->heating && chains > 1;
    const double f = o->tree_update_freq;
    prepare_chains(universe, chains, o, replicate);
    // Each chain finishes its whole burn-in before the next begins, and no swaps are made between
    // them during this phase.
    if (heating) {
        for (long i = 0; i < chains; ++i)
            burnin_chain(universe[i]);
    } else {
        burnin_chain(cold);
    }
    // An interrupted burn-in has ended early, so the run must stop before any sample is drawn from
    // it. The -1 tells the message that no sampling had begun.
    if (interrupt_requested())
        end_interrupted_run(cold, o, replicate, -1, steps - 1);
    cold->G = 0;
    cold->accept = 0;
    cold->accept_freq = 0.0;
    // The search for the maximum starts from slot 0 of the trace, in line with G being set back to
    // 0 above.
    cold->maxlikelihood = cold->likelihood[0];
    if (heating)
        for (long i = 0; i < chains; ++i) {
            universe[i]->swaps = 0;
            universe[i]->accept = 0;
            universe[i]->accept_freq = 0.0;
        }
    progress_status_clear();
    std::printf("%8.8s   Sampling ...\n", time_text("%H:%M:%S").c_str());
    std::fflush(stdout);
    run_steps(universe, chains, o, increment, steps, replicate);
    std::copy(cold->param0.begin(), cold->param0.begin() + std::min<long>(cold->numpop2, cold->param0.size()),
              cold->param00.begin());
    // The product is formed in floating point, because f is a fraction, and then cut to a whole
    // number. With increment 100, 1000 steps and f = 0.5 it is 50000. It can be 0 when f is 0,
    // hence the test before the division.
    const long normaliser = static_cast<long>(static_cast<double>(increment) * static_cast<double>(steps) * f);
    if (heating) {
        for (long i = 0; i < chains && i < 4; ++i)
            if (normaliser > 0)
                universe[i]->accept_freq /= static_cast<double>(normaliser);
        if (cold->wopt->progress)
            print_heating_progress2(stdout, cold->wopt, universe);
        if (cold->wopt->writelog && cold->wopt->logfile)
            print_heating_progress2(cold->wopt->logfile, cold->wopt, universe);
        // Done after both printouts, which read these values.
        for (long i = 0; i < chains; ++i) {
            universe[i]->swaps = 0;
            universe[i]->accept_freq = 0.0;
            universe[i]->accept = 0;
        }
    } else {
        cold->accept = 0;
        cold->accept_freq = 0.0;
    }
}

// Each step makes increment updates on every chain and then records once. Within a step the order
// is fixed: updates, tree output, sample, marginal-likelihood sums, running variance, and last the
// move to the next trace slot, so that everything before it still sees the current G.
void run_steps(world **universe, long chains, options *o, long increment, long steps, long replicate)
{
    world *cold = universe[0];
    const bool heating = o->heating && chains > 1;
    if (cold->cold)
        single_chain_var(nullptr, 0, nullptr, nullptr, nullptr);
    long first = 0;
    if (o->recover && cold->locus < static_cast<long>(o->recover_counts.size()) &&
        replicate < static_cast<long>(o->recover_counts[cold->locus].size())) {
        // Steps 1 .. count recorded their samples (step 0 records none), so
        // the resumed run goes on with the step after the last one kept.
        const long done = o->recover_counts[cold->locus][replicate];
        // With 200 samples kept the loop goes on at step 201. With none it starts at 0, the step
        // that records nothing.
        first = done > 0 ? done + 1 : 0;
        // The first resumed line continues the running estimates.
        if (done > 0)
            resume_marginal_likelihood(cold, o, cold->locus, replicate, first);
    }
    // The forecast is due after about a third of a short replicate or a tenth of a long one: 333
    // steps of 1000, 20000 of 200000. Fewer than three steps would give 0, which cannot serve as
    // the divisor below, so the interval is at least 1.
    long interval = steps < 100001 ? steps / 3 : steps / 10;
    if (interval < 1)
        interval = 1;
    // Steps a recovered replicate had already made count as done.
    if (cold->cold)
        cold->treesdone += first * increment;
    const double start = progress_clock();
    bool forecast_done = false;
    for (long s = first; s < steps; ++s) {
        // The forecast extrapolates the steps made in this replicate; with
        // none yet there is nothing to extrapolate.
        if (cold->wopt->progress && cold->cold && !forecast_done && (s + 1) % interval == 0 && s > first) {
            // Counts the steps completed before this one, relative to what this run has to do;
            // steps recovered from an earlier run took no time here and would make the forecast
            // too short.
            const double fraction = static_cast<double>(s - first) / static_cast<double>(steps - first);
            print_phase_forecast("Sampling", seconds_left(fraction, progress_clock() - start));
            forecast_done = true;
        }
        cold->increment = increment;
        for (long inc = 0; inc < increment; ++inc) {
            run_updates(universe, chains, o, inc, increment, s, steps);
            // G is checked against the length of the trace before it is used as an index.
            if (cold->G < static_cast<long>(cold->likelihood.size()) &&
                cold->likelihood[cold->G] > cold->maxlikelihood)
                cold->maxlikelihood = cold->likelihood[cold->G];
        }
        if (o->print_tree_mode != 0)
            print_tree(cold, cold->G, &tree_sample_position);
        condense_time(cold, s, &cold->accept, &cold->accept_freq, cold->G, steps, replicate);
        calculate_BF(universe, o);
        if (cold->cold)
            single_chain_var(cold, s, nullptr, cold->autocorrelation.data(), cold->effective_n.data());
        // At step 0 the cold chain's accept count is left standing. condense_time adds nothing at
        // that step, so the acceptances are carried over and enter the sum at step 1.
        if (s > 0) {
            advance_clone_like(cold, cold->accept, &cold->G);
            cold->accept = 0;
        }
        if (heating) {
            // condense_time keeps the acceptance sum of the cold chain; for the heated chains it
            // is kept here, from step 0 on. The count is added and passed on before it is cleared.
            for (long i = 1; i < chains; ++i) {
                world *w = universe[i];
                w->accept_freq += static_cast<double>(w->accept);
                advance_clone_like(w, w->accept, &w->G);
                w->accept = 0;
            }
        }
        if (cold->cold) {
            cold->treesdone += increment;
            if (cold->wopt->progress) {
                // Reports at each third (tenth for long chains) of the
                // replicate, the last one after its last step.
                const long parts = steps < 100001 ? 3 : 10;
                // The integer quotient rises by one whenever another part is complete. With 1000
                // steps and 3 parts that happens after steps 334, 667 and 1000, counted from 1;
                // for the first, 334 * 3 / 1000 is 1 while 333 * 3 / 1000 is 0.
                if (((s + 1) * parts) / steps != (s * parts) / steps)
                    bayes_progress(cold);
                progress_status(cold, "sampling step", s + 1, steps);
            }
        }
        // Step s has recorded its sample (step 0 records none).
        if (interrupt_requested())
            end_interrupted_run(cold, o, replicate, s, steps - 1);
    }
}

// One round: every chain gets one update, then the heated chains may try a swap. Without heating
// the round ends after the cold chain and draws no number for the swap.
void run_updates(world **universe, long chains, options *o, long inc, long increment, long step,
                 long steps)
{
    updating(universe[0]);
    if (!o->heating || chains < 2)
        return;
    for (long i = 1; i < chains; ++i)
        updating(universe[i]);
    // A swap is tried in a share tree_update_freq of the rounds. The temperature adjustments stand
    // behind the same test, so they happen in those rounds alone.
    if (randum() > o->tree_update_freq)
        return;
    heated_swap(universe, universe[0]->wopt);
    // The index of this round within the whole replicate: step 2 with increment 100 and inc 5
    // gives 205, out of increment * steps.
    const long s = step * increment + inc;
    const long total = increment * steps;
    if (universe[0]->wopt->adaptiveheat == 1)
        adjust_temperatures(universe, chains, s, total);
    else if (universe[0]->wopt->adaptiveheat == 2)
        adjust_temperatures_bounded(universe, chains, s, total);
}

// Records the cold chain's current state as one sample and adds the acceptances since the last
// record to accept_sum. Neither the early returns nor the normal path clears the accepted count;
// that is left to run_steps.
void condense_time(world *w, long step, long *accepted, double *accept_sum, long G, long steps,
                   long replicate)
{
    (void)G;
    (void)steps;
    w->rep = replicate;
    if (!w->in_last_chain) {
        warning("Bayesian analysis: do not run multiple long chains, run 1 long chain! [nothing will be wrong but it is a waste of time]\n");
        return;
    }
    if (step == 0)
        return;
    // A status of -1 from parameter_update means that lnpgparam is computed afresh from the event
    // list. This has to happen before bayes_save, which stores the sample.
    if (w->param_like_status == -1)
        w->bayes->lnpgparam = probg_treetimes(w);
    // The position is given in updates, not steps: step 3 with increment 100 is saved as 300.
    bayes_save(w, step * w->increment);
    store_events(w, w->treetimes);
    *accept_sum += static_cast<double>(*accepted);
}

// Slot of the genealogy updates in the acceptance counts: the one after all
// parameters.
static long genealogy_slot(const world *w)
{
    return w->bayes->numparams;
}

// Makes one update of a kind drawn at random, with the same cumulative bounds as burnin_bayes.
// Unlike the burn-in it also counts accepted genealogy moves in w->accept, which run_steps hands
// to advance_clone_like. The return value carries the result of the haplotype and time updates;
// the other kinds return 0.
long updating(world *w)
{
    const auto &c = w->wopt->updateprob;
    const double u = randum();
    long k = 0;
    // Stops at the first bound that u does not exceed. An entry equal to the one before it is
    // practically never chosen, which is how a kind of update is switched off. If u lies above all
    // six bounds, k ends at 6 and the default case reports the failure.
    while (k < 6 && u > c[k])
        ++k;
    bayes *b = w->bayes;
    long ret = 0;
    switch (k) {
    case 0: {
        long r = tree_update(w, w->G, 0);
        w->accept += r;
        b->accepted[genealogy_slot(w)] += r;
        b->tried[genealogy_slot(w)] += 1;
        // probg follows the value held in the Bayesian record, so the two agree after a genealogy
        // move whether it was accepted or not.
        w->probg = b->lnpgparam;
        break;
    }
    case 1:
        w->param_like_status = parameter_update(w);
        w->probg = b->lnpgparam;
        break;
    case 2:
        ret = swap_haplotypes(w);
        break;
    case 3: {
        long accepted = 0;
        w->probg = bayes_update_timeparam(w, &accepted);
        ret = accepted;
        break;
    }
    case 4: {
        long r = tree_update(w, w->G, w->has_unassigned);
        // A move that may reassign individuals is counted twice over: in its own total, and among
        // the genealogy moves, whose slot in accepted and tried it shares with case 0.
        w->assign_accept += r;
        w->accept += r;
        b->accepted[genealogy_slot(w)] += r;
        b->tried[genealogy_slot(w)] += 1;
        w->probg = b->lnpgparam;
        break;
    }
    case 5:
        change_freq(w);
        break;
    default:
        // Prints the bounds first, so that the values that led to the failure are visible before
        // the error is raised.
        std::printf("%li-->{%f %f %f %f %f}\n", k, c[0], c[1], c[2], c[3], c[4]);
        sig_error("failure in choosing among updates -- ML", "src/world", __LINE__);
    }
    end_update_kind(w, k);
    return ret;
}
