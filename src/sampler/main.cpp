// Process entry: command line, parmfile, menu, run files, one of the three
// run modes and the end-of-run sequence.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/options.h"
#include "data/data.h"
#include "foundation/files.h"
#include "sampler/driver.h"
#include "sampler/driver_services.h"
#include "sampler/heating.h"
#include "sampler/progress.h"
#include "sampler/world.h"
#include "bayes/histogram.h"

// Credibility intervals of every locus whose histogram holds samples; a locus
// without samples is marked skipped.
static void credibility_of_loci(world *cold, data *d)
{
    bayes *b = cold->bayes;
    for (long locus = 0; locus < cold->loci; ++locus) {
        if (locus < static_cast<long>(d->skiploci.size()) && d->skiploci[locus])
            continue;
        bool filled = false;
        if (b && locus < static_cast<long>(b->histograms.size()))
            for (float v : b->histograms[locus].density)
                if (v > 0.0f) {
                    filled = true;
                    break;
                }
        if (filled) {
            calc_hpd_credibility(cold, locus, b->numparams);
        } else {
            if (locus < static_cast<long>(d->skiploci.size()))
                d->skiploci[locus] = 1;
            if (locus < static_cast<long>(cold->wdata->skiploci.size()))
                cold->wdata->skiploci[locus] = 1;
        }
    }
}

// The closing block of the tree file: the genealogies kept per locus, then
// the trailing PAUP block with one set per population.
static void close_treefile(world *cold)
{
    FILE *tf = cold->treefile;
    if (tf == nullptr)
        return;
    if (cold->wopt->has_treebuffer)
        for (long locus = 0; locus < cold->loci && locus < static_cast<long>(cold->treespace.size()); ++locus)
            std::fputs(cold->treespace[locus].c_str(), tf);
    std::fprintf(tf, "\nend;\n");
    std::fprintf(tf, "begin paup;\n");
    std::fprintf(tf, "gsi /taxsets=(");
    const long n = cold->numpop > 0 ? cold->numpop : 1;
    for (long p = 0; p < n - 1; ++p)
        std::fprintf(tf, "deme%li ", p);
    std::fprintf(tf, "deme%li", n - 1);
    std::fprintf(tf, ") nperms=100000\n");
    std::fprintf(tf, "end;\n\n");
    std::fflush(tf);
}

// A parmfile named on the command line must exist: a typo would otherwise
// run with the defaults and overwrite the last run's outfile. Without a
// name, a missing "parmfile" starts the menu with the defaults on a
// terminal; a batch run (-nomenu, or no terminal to answer the menu) stops.
static void require_parmfile(const std::string &name, bool named, int decision)
{
    if (FILE *f = std::fopen(name.c_str(), "r")) {
        std::fclose(f);
        return;
    }
    const int why = errno;
    if (named) {
        if (why == ENOENT)
            usererror("The parmfile \"%s\" does not exist\nUsage: tolvary [parmfile] [-nomenu | -menu]\n",
                      name.c_str());
        usererror("The parmfile \"%s\" cannot be read: %s\n", name.c_str(), std::strerror(why));
    }
    if (decision == 2 || (decision == 0 && !isatty(STDIN_FILENO)))
        usererror("There is no parmfile \"%s\" in this folder, and without one the run needs the menu\n"
                  "Usage: tolvary [parmfile] [-nomenu | -menu]\n",
                  name.c_str());
}

// The summary of an old run: the samples of its bayesallfile, no data file
// and no sampling.
static int analyze_oldbayesdata(universe &chains, options *o, data *d)
{
    world *cold = chains[0];
    cold->cold = 1;
    read_from_bayesmdim_minimal_info(cold->bayesmdimfile, cold, o, d, o->bayesallfile_name);
    read_geofile(d, o, d->numpop);
    const long numpop = d->numpop;
    o->sticksize.assign(static_cast<size_t>(numpop * numpop + 1), 0.0);
    o->population_relabel.clear();
    for (long i = 1; i <= numpop; ++i)
        o->population_relabel.push_back(i);
    o->population_relabel_count = numpop;
    o->relabelled_numpop = numpop;
    d->locus_weights.assign(static_cast<size_t>(d->loci + 1), 1.0);
    init_world(cold, d, o);
    std::vector<std::string> names = {o->bayesallfile_name};
    read_bayes_fromfile(cold->bayesmdimfile, cold, o, names, 1);
    pdf_master_init(cold, o, d);
    credibility_of_loci(cold, d);
    return 1;
}

// After a sampling run the written bayesallfile is read back into the
// per-locus histograms.
static void reset_bayesmdimfile(world *cold, options *o, data *d)
{
    if (!o->bayes_allfile)
        return;
    const std::string name = o->bayesallfile_name;
    close_written(&cold->bayesmdimfile, name);
    const bool gz = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
    cold->bayesmdimfile = znzopen(name.c_str(), "r", gz ? 1 : 0);
    if (cold->bayesmdimfile == nullptr)
        sig_error("Could not open zipped bayesallfile", "src/main", __LINE__);
    std::vector<std::string> names = {name};
    read_bayes_fromfile(cold->bayesmdimfile, cold, o, names, 1);
    credibility_of_loci(cold, d);
}

int main(int argc, char **argv)
{
    myID = 0;
    numcpu = 1;
    simulator = 0;
    std::vector<char> generator_text(80, '\0');
    generator = generator_text.data();
    universe chains(4, nullptr);

    signalhandling(1);

    data *d = nullptr;
    create_data(&d);
    create_world(&chains[0], 1);
    options *o = nullptr;
    create_options(&o);
    init_options(o);

    bool parmfile_named = false;
    const int decision = check_parmfile(argc, argv, o->parmfile_name, &parmfile_named);
    require_parmfile(o->parmfile_name, parmfile_named, decision);
    read_options_master(o);
    o->menu = set_usemenu(decision, o->menu);
    // A recovery run needs the data, so it is never a summary run.
    if (o->recover && o->read_summary) {
        o->read_summary = 0;
        if (o->datatype == 'g')
            o->datatype = 's';
    }
    if (o->long_sample < 1)
        usererror("long-sample must be at least 1 (it is %li)\n", o->long_sample);
    // Without steps between samples every sample repeats the start values.
    if (o->long_inc < 1)
        usererror("long-inc must be at least 1 (it is %li)\n", o->long_inc);

    print_menu_title(stdout, o);
    get_menu(o, chains[0], d);

    const long nchains = number_of_chains(o);
    chains.resize(static_cast<size_t>(nchains), nullptr);

    init_files(chains[0], d, o);
    if (o->log_to_file && o->logfile_handle)
        print_menu_title(o->logfile_handle, o);

    long finish_offset = 0;
    if (o->recover) {
        checking_bayesallfile(chains[0], o, d, o->recover_counts);
        run_sampler(o, d, chains.data(), nchains, &finish_offset);
        reset_bayesmdimfile(chains[0], o, d);
    } else if (o->read_summary) {
        analyze_oldbayesdata(chains, o, d);
    } else {
        run_sampler(o, d, chains.data(), nchains, &finish_offset);
        reset_bayesmdimfile(chains[0], o, d);
    }

    // Every sample is on disk: an interrupt of the summary need not wait.
    interrupthandling(0);
    world *cold = chains[0];
    FILE *outfile = cold->outfile;
    bayes_stat(cold, d);
    get_seqerror(cold, o);
    get_assignments(cold, o);
    get_haplotypes(cold, o);
    print_haplotype_stat(cold, d);
    if (outfile)
        std::fflush(outfile);
    if (o->skyline)
        print_expected_values(cold);
    if (o->mig_histogram || o->skyline) {
        print_event_values(cold);
        pdf_histogram_legend();
    }
    if (cold->has_estimateseqerror)
        seqerror_report(cold, "seqerror");
    if (outfile) {
        print_bayesfactor(outfile, chains.data(), o);
        std::fprintf(outfile, "\n\nMCMC run characteristics\n");
        std::fprintf(outfile, "========================\n\n");
        bayes_print_hyperprior(outfile, cold);
        bayes_print_accept(outfile, cold);
    }
    pdf_bayes_print_hyperpriors(cold);
    pdf_bayes_print_accept(cold);
    const long ess_rows = cold->numpop2 + (o->mutation_estimate ? 1 : 0) + 1;
    const std::string dashes(67, '-');
    if (outfile) {
        std::fprintf(outfile, "\nAutocorrelation and Effective sample size\n");
        std::fprintf(outfile, "%s\n\n", dashes.c_str());
        print_bayes_ess(outfile, cold, ess_rows, 2, cold->auto_archive.data(), cold->ess_archive.data());
    }
    pdf_bayes_print_ess(cold);
    if (o->burn_in_kind == 'a' || o->burn_in_kind == 'e' || o->burn_in_kind == 't')
        print_burnin_stop(outfile, chains.data(), o);
    if (o->progress) {
        std::printf("\nMCMC run characteristics: Autocorrelation and Effective sample size\n");
        std::printf("%s\n\n", dashes.c_str());
        print_bayes_ess(stdout, cold, ess_rows, 2, cold->auto_archive.data(), cold->ess_archive.data());
        print_bayesfactor(stdout, chains.data(), o);
    }
    if (o->print_tree_mode != 0 && o->datatype != 'g')
        close_treefile(cold);
    // A summary of an old run has one chain and no heating sections.
    if (o->heating && o->heating_kind > 0 && !o->read_summary) {
        if (outfile)
            print_averageheat(outfile, chains.data(), nchains);
        pdf_print_averageheat(chains.data(), o);
    }
    if (!cold->warningstore.empty())
        print_stored_warnings(cold);
    pdf_print_stored_warnings(cold);
    report_unassigned(stdout, cold);
    if (outfile)
        report_unassigned(outfile, cold);
    pdf_report_unassigned(cold);
    print_finish(cold, finish_offset);
    // The text files first: a failure there is named before the PDF's.
    check_run_files(cold, o);
    pdf_print_end_time();
    pdf_write_file(o);
    // Says "Program finished" only when every file is whole on disk.
    finish_run_files(cold, d, o);

    generator = nullptr;
    destroy_data(d);
    free_universe(chains, o);
    delete d;
    destroy_options(o);
    delete o;
    return 0;
}
