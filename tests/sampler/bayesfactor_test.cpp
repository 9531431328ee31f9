#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "config/options.h"
#include "sampler/bayesfactor.h"
#include "sampler/tree.h"

namespace {

// `chains` chains of `loci` loci; chain c has heat heats[c].
struct run {
    options o{};
    std::vector<worldoptions> wopts;
    std::vector<worlddata> wdatas;
    std::vector<world *> u;
    run(long loci, const std::vector<double> &heats) : wopts(heats.size()), wdatas(heats.size())
    {
        o.heating = heats.size() > 1;
        o.heated_chains = static_cast<long>(heats.size());
        for (size_t c = 0; c < heats.size(); ++c) {
            o.heat[c] = 1.0 / heats[c];
            world *w = nullptr;
            create_world(&w, loci);
            w->wopt = &wopts[c];
            w->wdata = &wdatas[c];
            w->heat = heats[c];
            w->likelihood.assign(1, 0.0);
            wdatas[c].skiploci.assign(static_cast<size_t>(loci + 1), 0);
            wdatas[c].locusweight.assign(static_cast<size_t>(loci + 1), 1.0);
            u.push_back(w);
        }
        setup_marginal_block(u[0], static_cast<long>(heats.size()));
    }
    ~run()
    {
        for (world *w : u) {
            delete w->treetimes;
            delete w;
        }
    }
    // One sampling step with these current log likelihoods, one per chain.
    void step(const std::vector<double> &lnL)
    {
        for (size_t c = 0; c < lnL.size(); ++c)
            u[c]->likelihood[0] = lnL[c];
        calculate_BF(u.data(), &o);
    }
    std::string report()
    {
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        print_bayesfactor(f, u.data(), &o);
        std::fclose(f);
        std::string s(buf, len);
        std::free(buf);
        return s;
    }
};

TEST(CalculateBF, HarmonicMeanKeepsTheSmallestLikelihoodAsReference)
{
    run r(1, {1.0});
    for (double l : {-10.0, -12.0, -11.0})
        r.step({l});
    world *c = r.u[0];
    EXPECT_DOUBLE_EQ(c->bfcount[0], 3.0);
    EXPECT_DOUBLE_EQ(c->hmscale[0], -12.0);
    EXPECT_NEAR(c->hm[0], (std::exp(-2.0) + 1.0 + std::exp(-1.0)) / 3.0, 1e-15);
    // an impossible genealogy leaves the sums alone, as does a skipped locus
    r.step({-3.4028234663852886e38});
    EXPECT_DOUBLE_EQ(c->bfcount[0], 3.0);
    r.wdatas[0].skiploci[0] = 1;
    r.step({-5.0});
    EXPECT_DOUBLE_EQ(c->bfcount[0], 3.0);
}

TEST(ThermodynamicIntegration, TrapezoidOverTheChains)
{
    const double beta[] = {1.0, 1e-6};
    const double E[] = {-100.0, -300.0};
    double last = 0.0;
    EXPECT_DOUBLE_EQ(thermodynamic_sum(beta, E, 2, &last), 0.5 * (1 - 1e-6) * -400.0);
    EXPECT_DOUBLE_EQ(last, 0.5 * (1 - 1e-6) * -400.0);
}

// The correction covers the whole last interval: its area equals the
// integral of the cubic curve, (bb - bc) (y0/20 + 3 y1/20 + 3 y2/10 + y3/2)
// for control heights y0..y3, as its x runs from bc to bb as u^3. The
// polyline once stopped at u = 0.99 and lost 3% of the interval.
TEST(ThermodynamicIntegration, BezierAreaCoversTheWholeLastInterval)
{
    struct bezier_case {
        double beta[3], E[3];
    };
    const bezier_case cases[] = {
        {{1.0, 0.5, 0.0}, {-100.0, -100.0, -100.0}},            // flat
        {{1.0, 0.1, 1e-6}, {-120.0, -180.0, -900.0}},           // steep towards beta 0
        {{0.3, 0.01, 1e-5}, {-50.0, -75.0, -400.0}},            // the end of a longer ladder
    };
    for (const bezier_case &c : cases) {
        const double ba = c.beta[0], bb = c.beta[1], bc = c.beta[2];
        const double Ea = c.E[0], Eb = c.E[1], Ec = c.E[2];
        const double y0 = Ec, y1 = 0.8 * Ea + 0.2 * Ec, y2 = (bb * Ea - ba * Eb) / (bb - ba), y3 = Eb;
        const double exact = (bb - bc) * (y0 / 20 + 3 * y1 / 20 + 3 * y2 / 10 + y3 / 2);
        EXPECT_NEAR(bezier_last_interval(c.beta, c.E, 3), exact, 1e-3 * std::fabs(exact)) << Ec;
    }
}

TEST(PrintBayesfactor, OneLocusWithoutHeatingHasOnlyTheHarmonicMean)
{
    run r(1, {1.0});
    r.step({-10.0});
    std::string s = r.report();
    EXPECT_NE(s.find("log(Prob(D|Model))= UNAVAILABLE because no heating was used\n"), std::string::npos) << s;
    EXPECT_NE(s.find("(2) Harmonic mean:             log(Prob(D|Model))=-10.000000\n"), std::string::npos) << s;
}

TEST(PrintBayesfactor, TwoLociWithHeatingHaveRowsAndAnAllRow)
{
    run r(2, {1.0, 0.5, 1e-6});
    for (long locus = 0; locus < 2; ++locus) {
        r.u[0]->locus = locus;
        r.step({-100.0, -150.0, -300.0});
    }
    std::string s = r.report();
    EXPECT_NE(s.find("Locus      Raw Thermodynamic score(1a)  Bezier approximated score(1b)      Harmonic mean(2)\n"
                     + std::string(90, '-') + "\n"),
              std::string::npos)
        << s;
    const double T = 0.5 * 0.5 * -250.0 + 0.5 * (0.5 - 1e-6) * -450.0;
    char row[256];
    std::snprintf(row, sizeof row, "      1%22.2f", T);
    EXPECT_NE(s.find(row), std::string::npos) << s;
    std::snprintf(row, sizeof row, "      2%22.2f", T);
    EXPECT_NE(s.find(row), std::string::npos) << s;
    std::snprintf(row, sizeof row, "  All  %22.2f", 2 * T);
    EXPECT_NE(s.find(std::string(87, '-') + "\n" + row), std::string::npos) << s;
    EXPECT_NE(s.find("[Scaling factor = 0.000000]\n"), std::string::npos) << s;
}

// The "All" row adds the log normalisers of the loci-combined posteriors.
// A parameter whose loci share no posterior bin has none (the combiner
// leaves -FLT_MAX there); its sentinel must not reach the totals, with or
// without heating.
TEST(PrintBayesfactor, AllRowWithoutACombinedNormaliserIsNotANumber)
{
    for (const std::vector<double> &heats : {std::vector<double>{1.0, 0.5, 1e-6}, std::vector<double>{1.0}}) {
        run r(2, heats);
        bayes b{};
        b.map.assign(4, bayes_map{});
        for (long i = 0; i < 4; ++i)
            b.map[i].target = i;
        b.hist_work_a = {-2.0, -3.4028234663852886e38, -1.5, -0.5};
        r.u[0]->bayes = &b;
        r.u[0]->numpop2 = 4;
        for (long locus = 0; locus < 2; ++locus) {
            r.u[0]->locus = locus;
            r.step(std::vector<double>(heats.size(), -100.0));
        }
        const std::string s = r.report();
        r.u[0]->bayes = nullptr;
        EXPECT_EQ(s.find("e+38"), std::string::npos) << s;
        EXPECT_EQ(s.find("340282"), std::string::npos) << s;
        EXPECT_NE(s.find("  All  "), std::string::npos) << s;
        EXPECT_NE(s.find("n/a"), std::string::npos) << s;
        // With every normaliser known the totals carry their sum.
        b.hist_work_a[1] = -1.0;
        r.u[0]->bayes = &b;
        const std::string t = r.report();
        r.u[0]->bayes = nullptr;
        if (heats.size() > 1)
            EXPECT_NE(t.find("[Scaling factor = -5.000000]\n"), std::string::npos) << t;
        else  // two harmonic means of -100 and the scaling factor
            EXPECT_NE(t.find(" -205.00\n"), std::string::npos) << t;
    }
}

TEST(PrintMarginalLike, ChainMeansThenRunningValueThenHarmonicMean)
{
    run r(1, {1.0, 0.5});
    r.step({-10.0, -20.0});
    std::string text;
    print_marginal_like(text, r.u[0], &r.o);
    EXPECT_EQ(text, "\t-10.000000\t-20.000000\t-7.500000\t-10.000000");
    std::string head;
    print_marginal_order(head, r.u[0], &r.o);
    EXPECT_EQ(head, "# --  Thermodynamic temperature = 1.000000\n# --  Thermodynamic temperature = 2.000000\n"
                    "# --  Marginal log(likelihood) [Thermodynamic integration]\n"
                    "# --  Marginal log(likelihood) [Harmonic mean]\n");
}

} // namespace

// The report is printed twice at the end of a run, into the outfile and on
// the terminal; the bayesfile gets its scaling-factor line once, from the
// outfile's print.
TEST(PrintBayesfactor, TheBayesfileGetsOneScalingFactorLine)
{
    run r(2, {1.0});
    bayes b{};
    b.map.assign(4, bayes_map{});
    for (long i = 0; i < 4; ++i)
        b.map[i].target = i;
    b.hist_work_a = {-2.0, -1.0, -1.5, -0.5};
    r.u[0]->bayes = &b;
    r.u[0]->numpop2 = 4;
    for (long locus = 0; locus < 2; ++locus) {
        r.u[0]->locus = locus;
        r.step({-100.0});
    }
    char *report = nullptr, *screen = nullptr, *bayesfile = nullptr;
    size_t report_len = 0, screen_len = 0, bayesfile_len = 0;
    r.u[0]->outfile = open_memstream(&report, &report_len);
    FILE *terminal = open_memstream(&screen, &screen_len);
    r.u[0]->bayesfile = open_memstream(&bayesfile, &bayesfile_len);
    r.o.bayes_file = 1;
    print_bayesfactor(r.u[0]->outfile, r.u.data(), &r.o);
    print_bayesfactor(terminal, r.u.data(), &r.o);
    std::fclose(r.u[0]->outfile);
    std::fclose(terminal);
    std::fclose(r.u[0]->bayesfile);
    r.u[0]->outfile = r.u[0]->bayesfile = nullptr;
    r.u[0]->bayes = nullptr;
    const std::string text(bayesfile, bayesfile_len);
    std::free(report);
    std::free(screen);
    std::free(bayesfile);
    EXPECT_EQ(text, "# Scaling factor -5.00000000000000000000\n");
}

namespace {

// The verdict on the ladder, after the estimates: converged when the
// hottest chain reaches beta 1e-5 and the integral's error bound is within
// one log unit; a warning otherwise.
TEST(PrintBayesfactor, SaysWhetherTheLadderHasConverged)
{
    struct ladder_case {
        const char *name;
        std::vector<double> beta;
        double (*mean)(double);  // E[ln L] at beta
        const char *expected;
    };
    const ladder_case cases[] = {
        {"gentle curve on a ladder to 1e-6", {1.0, 0.5, 0.25, 0.1, 0.01, 1e-6},
         [](double b) { return -100.0 - 2.0 * (1.0 - b); }, "Thermodynamic integration has converged on this ladder of 6"},
        // the gap that adaptive heating can open next to the cold chain
        {"wide first interval", {1.0, 0.02, 0.005, 0.001, 1e-6},
         [](double b) { return -80.0 + 4.0 * std::log10(b + 1e-3) / 3.0; }, "may be off by up to"},
        {"ladder that stops at temperature 10", {1.0, 0.5, 0.25, 0.1},
         [](double b) { return -100.0 - 0.1 * (1.0 - b); }, "the hottest chain's temperature 10 is below 100000"},
        {"two temperatures", {1.0, 1e-6}, [](double b) { return -100.0 + 50.0 * b; }, "may be off by up to 25.00"},
    };
    for (const ladder_case &c : cases) {
        SCOPED_TRACE(c.name);
        run r(1, c.beta);
        std::vector<double> lnL;
        for (double b : c.beta)
            lnL.push_back(c.mean(b));
        r.step(lnL);
        const std::string s = r.report();
        EXPECT_NE(s.find(c.expected), std::string::npos) << s;
        const bool converged = std::string(c.expected).rfind("Thermodynamic", 0) == 0;
        EXPECT_EQ(s.find("WARNING: thermodynamic integration has not converged") == std::string::npos, converged) << s;
    }
}

TEST(LadderErrorBound, HalfTheGapBetweenTheRiemannSums)
{
    const double beta[] = {1.0, 0.5, 0.25, 0.0};
    const double E[] = {-10.0, -12.0, -20.0, -100.0};
    const double lower = 0.5 * -12.0 + 0.25 * -20.0 + 0.25 * -100.0;
    const double upper = 0.5 * -10.0 + 0.25 * -12.0 + 0.25 * -20.0;
    EXPECT_NEAR(ladder_error_bound(beta, E, 4), 0.5 * (upper - lower), 1e-12);
    // the exact integral of a monotone curve lies within the bound of the trapezoid
    auto curve = [](double b) { return -50.0 + 40.0 * std::sqrt(b); };
    std::vector<double> bs = {1.0, 0.6, 0.3, 0.1, 0.0}, es;
    for (double b : bs)
        es.push_back(curve(b));
    const double exact = -50.0 + 40.0 * 2.0 / 3.0;
    const double T = thermodynamic_sum(bs.data(), es.data(), 5, nullptr);
    EXPECT_LE(std::fabs(T - exact), ladder_error_bound(bs.data(), es.data(), 5));
}

} // namespace
