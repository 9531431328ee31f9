/*
 * Estimates the marginal likelihood of the model for each locus and over all loci, by
 * thermodynamic integration over the heated chains and by the harmonic mean of the cold one.
 * calculate_BF runs during sampling and updates running means held in the cold chain's world; the
 * printing functions only read them, so their values cover the samples taken so far. The means and
 * heats of locus l start at l * bfchains in their arrays, one entry per chain, coldest first.
 * print_marginal_like gives the values of the current locus for a sample line, print_bayesfactor
 * the closing table with totals, warnings and the PDF part.
 */
#include "sampler/bayesfactor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "config/options.h"
#include "foundation/buffers.h"
#include "foundation/numfmt.h"
#include "sampler/driver_services.h"

namespace {

// Held to at least 1 and then to bfchains, the width of a locus's row, so that loops over the
// chains do not run into the next locus.
long chain_count(const world *cold, const options *o)
{
    long n = o->heating ? o->heated_chains : 1;
    if (n < 1)
        n = 1;
    if (n > cold->bfchains)
        n = cold->bfchains;
    return n;
}

// -FLT_MAX means that there is no likelihood yet, and calculate_BF drops such a sample of the cold
// chain. A G outside the trace falls back to the first entry.
double trace_loglike(const world *w)
{
    if (w->likelihood.empty())
        return -FLT_MAX;
    long g = w->G;
    if (g < 0 || g >= static_cast<long>(w->likelihood.size()))
        g = 0;
    return w->likelihood[g];
}

// Loci past the end of the list are not skipped, so a short or empty list keeps them.
bool skipped(const world *cold, long locus)
{
    const auto &skip = cold->wdata->skiploci;
    return locus < static_cast<long>(skip.size()) && skip[locus];
}

// Loci without an entry weigh 1.
double locus_weight(const world *cold, long locus)
{
    const auto &w = cold->wdata->locusweight;
    return locus < static_cast<long>(w.size()) ? w[locus] : 1.0;
}

// Inverse temperatures of the chains: the options' list for the summary of
// an old run, the average temperatures under adaptive heating, else the
// chains' heats.
std::vector<double> inverse_temperatures(world **universe, long n, const options *o)
{
    std::vector<double> beta(static_cast<size_t>(n), 1.0);
    for (long c = 0; c < n; ++c) {
        double t = 1.0;
        if (o->datatype == 'g' || universe[c] == nullptr) {
            // The options hold temperatures, so they are inverted: 4 becomes 0.25. A temperature
            // of 0 or less gives 0 instead of a division by zero.
            t = c < MAXHEAT ? o->heat[c] : 1.0;
            beta[c] = t > 0.0 ? 1.0 / t : 0.0;
        } else if (o->heating_kind > 0) {
            // The average over the run; the marginal likelihood of a locus
            // uses that locus's own average (locus_inverse_temperatures).
            t = universe[c]->averageheat;
            // averageheat is a temperature too, whereas heat is already an inverse one. Until the
            // average is positive, the current heat stands in.
            beta[c] = t > 0.0 ? 1.0 / t : universe[c]->heat;
        } else {
            beta[c] = universe[c]->heat;
        }
    }
    return beta;
}

// Under adaptive heating, the heats of a locus's chains averaged over the
// samples its means were taken from; the run-wide values otherwise, and
// for a locus without samples of its own.
void locus_inverse_temperatures(const world *cold, long l, long n, const options *o, std::vector<double> &beta)
{
    // Returns with beta untouched, so the caller must pass it filled with the run-wide values.
    if (o->datatype == 'g' || o->heating_kind == 0 || cold->bfheat.empty() || cold->bfcount[l] <= 0.0)
        return;
    // The row of locus l: with 4 chains, locus 2 starts at entry 8. A chain without a positive
    // average keeps its run-wide value.
    const double *H = cold->bfheat.data() + l * cold->bfchains;
    for (long c = 0; c < n; ++c)
        if (H[c] > 0.0)
            beta[c] = H[c];
}

} // namespace

// M is the smallest log-likelihood seen and A the mean of exp(M - lnL), as calculate_BF keeps
// them. For samples -10 and -12, M is -12 and A = (0.1353 + 1) / 2 = 0.5677, which gives -11.43.
double harmonic_mean_estimate(double M, double A)
{
    return M - std::log(A);
}

// Trapezoid rule over the inverse temperatures, which run from cold to hot so that each difference
// is positive. For beta 1, 0.5, 0 and E -10, -12, -20 the terms are -5.5 and -8, and the sum is
// -13.5. The last term is handed out so that a caller can replace it; with one chain both are 0.
double thermodynamic_sum(const double *beta, const double *E, long n, double *last_term)
{
    double sum = 0.0;
    double term = 0.0;
    for (long c = 1; c < n; ++c) {
        term = 0.5 * (beta[c - 1] - beta[c]) * (E[c - 1] + E[c]);
        sum += term;
    }
    if (last_term)
        *last_term = term;
    return sum;
}

// When E changes steadily in one direction, the true area of an interval lies between the
// rectangles of its two ends, so the trapezoid is off by at most half their difference. The
// example of thermodynamic_sum gives 0.5 + 2 = 2.5.
double ladder_error_bound(const double *beta, const double *E, long n)
{
    double bound = 0.0;
    for (long c = 1; c < n; ++c)
        bound += 0.5 * std::fabs(beta[c - 1] - beta[c]) * std::fabs(E[c - 1] - E[c]);
    return bound;
}

namespace {

// Whether thermodynamic integration has converged on the run's ladder: the
// hottest chain near beta 0 and the error bound of the integral, summed
// over the loci, within one log unit. Said after the estimates; a ladder
// that fails draws a warning, in the report's list of potential problems
// too.
void print_ladder_verdict(FILE *out, world *cold, long n, double hottest_beta, double bound, bool to_report)
{
    const double limit = 1.0;
    // An inverse temperature of 1e-5 is a temperature of 100000.
    const bool span = hottest_beta <= 1e-5;
    if (span && bound <= limit) {
        std::fprintf(out, "Thermodynamic integration has converged on this ladder of %li temperatures: "
                          "the integral is within %.2f log units of its limit.\n",
                     n, bound);
        return;
    }
    // Only one reason is given, and a ladder that is too short comes first. In that case
    // hottest_beta is above 1e-5, so its inverse can be taken.
    char why[256];
    if (!span)
        std::snprintf(why, sizeof why, "the hottest chain's temperature %.0f is below 100000", 1.0 / hottest_beta);
    else
        std::snprintf(why, sizeof why, "the integral may be off by up to %.2f log units", bound);
    std::fprintf(out, "WARNING: thermodynamic integration has not converged on this ladder of %li temperatures: %s. "
                      "Use more temperatures, spaced geometrically from 1.0 to at least 1000000, for marginal "
                      "likelihoods.\n",
                 n, why);
    if (to_report)
        record_warnings(cold, "Marginal likelihood: thermodynamic integration has not converged (%s)", why);
}

} // namespace

// Area under a cubic Bezier curve between the two hottest chains, to put in place of the last
// trapezoid. It needs n >= 3 and different beta[n - 3] and beta[n - 2]; print_bayesfactor checks
// both before the call.
double bezier_last_interval(const double *beta, const double *E, long n)
{
    const double ba = beta[n - 3], bb = beta[n - 2], bc = beta[n - 1];
    const double Ea = E[n - 3], Eb = E[n - 2], Ec = E[n - 1];
    // The straight line through the two colder points, extended to beta 0. With E -10 at 1 and -12
    // at 0.5 it gives -14.
    const double y0 = (bb * Ea - ba * Eb) / (bb - ba);
    // The curve runs from the hottest chain (q0) to the next colder one (q3). The first three
    // points share x = bc, so x is bc + u^3 * (bb - bc): it moves slowly at first, which leaves
    // room for a steep change of E near the hot end.
    const double q0x = bc, q0y = Ec;
    const double q1x = bc, q1y = 0.8 * Ea + 0.2 * Ec;
    const double q2x = bc, q2y = y0;
    const double q3x = bb, q3y = Eb;
    double area = 0.0;
    double px = q0x, py = q0y;
    // Counted steps, so that the last one ends at u = 1 exactly.
    const int steps = 100;
    for (int k = 1; k <= steps; ++k) {
        const double u = static_cast<double>(k) / steps;
        const double v = 1.0 - u;
        const double x = v * v * v * q0x + 3 * u * v * v * q1x + 3 * u * u * v * q2x + u * u * u * q3x;
        const double y = v * v * v * q0y + 3 * u * v * v * q1y + 3 * u * u * v * q2y + u * u * u * q3y;
        // x grows from bc to bb, so the area has the same sign as the trapezoid term it replaces.
        area += 0.5 * (py + y) * (x - px);
        px = x;
        py = y;
    }
    return area;
}

// Adds the current sample to the means of the cold chain's locus. To be called once per sample,
// after the chains' likelihoods are stored, since it reads the entry at G.
void calculate_BF(world **universe, options *o)
{
    world *cold = universe[0];
    const long l = cold->locus;
    if (cold->bf.empty() || l < 0 || l >= cold->loci || skipped(cold, l))
        return;
    const double lnL = trace_loglike(cold);
    // Returns before anything is counted, so the count and the means stay in step.
    if (lnL <= -FLT_MAX)
        return;
    // References into the locus's entries, so the updates below last beyond the call.
    double &n = cold->bfcount[l];
    double &M = cold->hmscale[l];
    double &A = cold->hm[l];
    // Raised first because the running means below divide by the count that includes this sample;
    // at n = 1 the old mean drops out completely.
    n += 1.0;
    // Scaling by the smallest lnL keeps each exponential at or below 1, where exp(-lnL) itself
    // would overflow for usual log-likelihoods.
    if (lnL > M) {
        A += (std::exp(M - lnL) - A) / n;
    } else {
        // A new smallest value: the old mean is first rescaled from M to lnL, and the sample then
        // adds exp(0) = 1. After -10, a sample of -12 turns A = 1 into 0.1353 and then into
        // 0.5677. Changing M before the rescaling would lose the factor.
        A *= std::exp(lnL - M);
        M = lnL;
        A += (1.0 - A) / n;
    }
    if (o->heating) {
        const long chains = chain_count(cold, o);
        double *E = cold->bfmeans + l * cold->bfchains;
        double *H = cold->bfheat.empty() ? nullptr : cold->bfheat.data() + l * cold->bfchains;
        for (long c = 0; c < chains; ++c)
            if (universe[c]) {
                // The chains share the count n of the cold one, so their means belong to the same
                // samples.
                E[c] += (trace_loglike(universe[c]) - E[c]) / n;
                // The heats the means were taken at: under adaptive heating
                // they move, and the integral needs their average over the
                // same samples.
                if (H)
                    H[c] += (universe[c]->heat - H[c]) / n;
            }
    }
}

void print_bayesfactor(FILE *out, world **universe, options *o)
{
    world *cold = universe[0];
    if (out == nullptr || cold->bf.empty())
        return;
    // The PDF, the bayesfile line and the stored warning go only with the print to the outfile; a
    // second print elsewhere must not repeat them.
    const bool to_report = out == cold->outfile;
    const long loci = cold->loci;
    const long n = chain_count(cold, o);
    // With a single chain there is no interval to integrate, and the report is the one for a run
    // without heating.
    const bool heating = o->heating && n > 1;
    const std::vector<double> run_beta = inverse_temperatures(universe, n, o);

    // Scaling factor of the posteriors combined over loci.
    double F = 0.0;
    bool F_known = true;
    if (loci > 1 && cold->bayes) {
        bayes *b = cold->bayes;
        // Several entries may map to one target; the set makes its scaling term count once.
        std::set<long> seen;
        for (long i = 0; i < cold->numpop2 && i < static_cast<long>(b->map.size()); ++i) {
            const long t = b->map[i].target;
            if (t == BAYES_FIXED || t < 0 || !seen.insert(t).second)
                continue;
            if (t >= static_cast<long>(b->hist_work_a.size()))
                continue;
            // Loci whose posteriors of a parameter share no bin leave no
            // combined normaliser (a -FLT_MAX stand-in); the totals then
            // have no value.
            const double a = b->hist_work_a[t];
            if (!std::isfinite(a) || a <= -FLT_MAX)
                F_known = false;
            else
                F += a;
        }
        // NaN carries through each sum that includes F, so the totals given to the PDF have no
        // value either.
        if (!F_known)
            F = std::nan("");
        // The report is printed for the outfile and again for the terminal;
        // the bayesfile takes the line once, with the outfile's print.
        if (to_report && o->bayes_file && cold->bayesfile) {
            if (F_known)
                std::fprintf(cold->bayesfile, "# Scaling factor %20.20f\n", F);
            else
                std::fprintf(cold->bayesfile, "# Scaling factor n/a\n");
        }
    }
    const char *no_combined = "[Scaling factor = n/a: the loci's posteriors of a parameter do not overlap]\n";

    std::fprintf(out, "\n\n\nLog-Probability of the data given the model (marginal likelihood = log(P(D|thisModel))\n");
    std::fprintf(out, "--------------------------------------------------------------------\n"
                      "[Use this value for Bayes factor calculations:\n"
                      "BF = Exp[log(P(D|thisModel) - log(P(D|otherModel)]\n"
                      "shows the support for thisModel]\n\n");
    if (to_report)
        pdf_bayes_factor_header();
    const std::string dash90(90, '-'), dash87(87, '-');
    if (loci > 1) {
        std::fprintf(out, "\n\nLocus      Raw Thermodynamic score(1a)  Bezier approximated score(1b)     %s\n",
                     " Harmonic mean(2)");
        std::fprintf(out, "%s\n", dash90.c_str());
        if (to_report)
            pdf_bayes_factor_rawscores_header();
    }
    double TI = 0.0, B = 0.0, HM = 0.0;
    double ladder_bound = 0.0, hottest_beta = 0.0;
    std::vector<double> E(static_cast<size_t>(n));
    for (long l = 0; l < loci; ++l) {
        if (skipped(cold, l))
            continue;
        const double w = locus_weight(cold, l);
        const double H = harmonic_mean_estimate(cold->hmscale[l], cold->hm[l]);
        HM += w * H;
        if (heating) {
            // The weight is put on E, so that the integral, its correction and its error bound are
            // all scaled by it.
            for (long c = 0; c < n; ++c)
                E[c] = w * cold->bfmeans[l * cold->bfchains + c];
            // A fresh copy for each locus: the next call may replace only some entries, and the
            // others must not keep values of the previous locus.
            std::vector<double> beta = run_beta;
            locus_inverse_temperatures(cold, l, n, o, beta);
            double last = 0.0;
            const double T = thermodynamic_sum(beta.data(), E.data(), n, &last);
            // The correction needs a third point from the end; with two
            // chains the plain trapezoid stands.
            // Two equal inverse temperatures leave the curve through the last
            // three points undefined; the plain trapezoid stands then too.
            const bool bezier = n >= 3 && beta[n - 2] != beta[n - 3];
            // Swaps the last trapezoid for the Bezier area. With T = -13.5 and a last term of -8,
            // -5.5 remains for the colder intervals and the curve's area is added to it.
            const double corrected = bezier ? T - last + bezier_last_interval(beta.data(), E.data(), n) : T;
            TI += T;
            B += corrected;
            ladder_bound += ladder_error_bound(beta.data(), E.data(), n);
            // The largest value belongs to the locus whose ladder reaches least far, so the
            // verdict rests on the worst one.
            hottest_beta = std::max(hottest_beta, beta[n - 1]);
            if (loci > 1) {
                std::fprintf(out, "  %5li%22.2f        %22.2f           %12.2f\n", l + 1, T, corrected, H);
                if (to_report)
                    pdf_bayes_factor_rawscores(l, T, corrected, H);
            }
        } else if (loci > 1) {
            std::fprintf(out, "    %5li           ------                           ------            %12.2f\n", l + 1, H);
            if (to_report)
                pdf_bayes_factor_rawscores_harmo(l, H);
        }
    }
    if (heating) {
        // F joins the totals only with several loci; the rows above show each locus without it.
        // The PDF functions receive -1 as the locus for the row of all loci.
        if (loci > 1) {
            TI += F;
            B += F;
            HM += F;
            std::fprintf(out, "%s\n", dash87.c_str());
            if (F_known) {
                std::fprintf(out, "  All  %22.2f        %22.2f           %12.2f\n[Scaling factor = %f]\n", TI, B, HM, F);
                if (to_report)
                    pdf_bayes_factor_rawscores(-1, TI, B, HM);
            } else {
                std::fprintf(out, "  All  %22s        %22s           %12s\n%s", "n/a", "n/a", "n/a", no_combined);
            }
            std::fprintf(out, "(2) The harmonic mean overestimates the marginal likelihood and is unreliable: "
                              "do not use it for Bayes factors.\n");
        } else {
            std::fprintf(out, "\n\n(1a) Thermodynamic integration: log(Prob(D|Model))=%f (%f with Bezier-approximation[1b]) %s\n",
                         TI, B, o->heating_kind > 0 ? "(adaptive heating -> value may most likely be wrong)" : "");
            std::fprintf(out, "(2) Harmonic mean:             log(Prob(D|Model))=%f\n", HM);
            std::fprintf(out, "(1) and (2) should give a similar result, in principle.\n"
                              "But (2) is overestimating the likelihood, it and is presented for historical reasons and should not be used. "
                              "But (1) needs heating with chains that span a temperature range of 1.0 to at least 100,000.\n\n");
        }
        print_ladder_verdict(out, cold, n, hottest_beta, ladder_bound, to_report);
    } else {
        if (loci > 1) {
            std::fprintf(out, "%s\n", dash87.c_str());
            if (F_known) {
                // F is added in the print because HM itself takes it only at the end of this
                // branch, in time for the PDF call below. Adding it earlier would count it twice
                // here.
                std::fprintf(out, "      All           ------                           ------            %12.2f\n", HM + F);
                if (to_report)
                    pdf_bayes_factor_rawscores_harmo(-1, HM + F);
            } else {
                std::fprintf(out, "      All           ------                           ------            %12s\n%s", "n/a",
                             no_combined);
            }
        } else {
            std::fprintf(out, "\n\n(1) Thermodynamic integration: log(Prob(D|Model))= UNAVAILABLE because no heating was used\n");
            std::fprintf(out, "(2) Harmonic mean:             log(Prob(D|Model))=%f\n", HM);
            std::fprintf(out, "(1) is giving good results whereas (2) is overestimating the likelihood,(2) is presented for historical reasons and should not be used. "
                              "But (1) needs heating with chains that span a temperature range of 1.0 to at least 100,000.\n\n");
        }
        if (loci > 1)
            HM += F;
    }
    // Without heating TI and B are still 0 here; only the harmonic mean carries an estimate.
    if (to_report)
        pdf_bayes_factor(cold, TI, B, HM, loci > 1 ? F : 0.0);
}

// Header lines for the columns of print_marginal_like. With heating on they come in the same
// order: one per chain, then the integral, then the harmonic mean. A change to one function must
// be made in the other.
void print_marginal_order(std::string &text, world *cold, options *o)
{
    const long n = chain_count(cold, o);
    char line[1024];
    for (long c = 0; c < n; ++c) {
        // Chains past the options' list are shown with temperature 1.0, the value
        // print_marginal_like also uses for them.
        std::snprintf(line, sizeof line, "# --  %s = %f\n", "Thermodynamic temperature", c < MAXHEAT ? o->heat[c] : 1.0);
        text += line;
    }
    text += "# --  Marginal log(likelihood) [Thermodynamic integration]\n";
    text += "# --  Marginal log(likelihood) [Harmonic mean]\n";
}

void print_marginal_like(std::string &text, world *cold, options *o)
{
    const long l = cold->locus;
    // Nothing is appended in these cases, not even tabs, so the sample line then has fewer
    // columns.
    if (cold->bf.empty() || l < 0 || l >= cold->loci)
        return;
    if (o->heating) {
        const long n = chain_count(cold, o);
        const double *E = cold->bfmeans + l * cold->bfchains;
        // The stored means are printed without the locus weight, which only print_bayesfactor
        // applies.
        for (long c = 0; c < n; ++c) {
            text += '\t';
            append_fixed(text, E[c], 6);
        }
        // The running value uses the temperatures of the options' list, under
        // adaptive heating too: a sample line sees only the cold chain.
        double sum = 0.0;
        // The same trapezoid rule as thermodynamic_sum, with each temperature inverted on the way:
        // 1 and 2 give the difference 1 - 0.5 = 0.5.
        for (long c = 1; c < n; ++c) {
            const double tp = c - 1 < MAXHEAT ? o->heat[c - 1] : 1.0;
            const double tc = c < MAXHEAT ? o->heat[c] : 1.0;
            const double bp = tp > 0.0 ? 1.0 / tp : 0.0;
            const double bc = tc > 0.0 ? 1.0 / tc : 0.0;
            sum += 0.5 * (E[c - 1] + E[c]) * (bp - bc);
        }
        text += '\t';
        // A single chain has no interval, so the column is filled with 0 to keep its place.
        append_fixed(text, n > 1 ? sum : 0.0, 6);
    }
    text += '\t';
    // Written with or without heating, as it needs only the cold chain.
    append_fixed(text, harmonic_mean_estimate(cold->hmscale[l], cold->hm[l]), 6);
}
