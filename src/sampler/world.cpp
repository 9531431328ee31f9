// Creation, set-up, migration tables and release of a chain.
#include "sampler/world.h"

#include <cfloat>

int myID = 0;
int numcpu = 1;
int simulator = 0;
char *generator = nullptr;

world *create_world(world **slot, long loci)
{
    world *w = new world{};
    w->loci = loci;
    w->probg = -DBL_MAX;
    *slot = w;
    return w;
}

int is_same(long a, long b)
{
    return a == b ? 1 : 0;
}

// Rebuilds row j of the migration tables from the current parameters: the
// sum of the immigration rates into j and the cumulative, normalised
// probabilities of the source populations.
static void precalc_row(world *w, long j)
{
    const long numpop = w->numpop;
    auto &prob = w->migproblist[j];
    auto &design = w->design0list[j];
    w->mig0list[j] = 0.0;
    w->nzero[j] = 0;
    const bool have_geo = !w->wdata->geo.empty();
    const long lo = w->mstartlist[j];
    const long hi = w->mendlist[j];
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
    for (long k = 1; k < numpop - 1; ++k)
        prob[k] += prob[k - 1];
    if (numpop > 1) {
        double last = prob[numpop - 2];
        for (long k = 0; k < numpop - 1; ++k)
            prob[k] = last == 0.0 ? 0.0 : prob[k] / last;
    }
}

// Sizes the migration tables of a chain for its population count.
static void size_migration_tables(world *w)
{
    const size_t n = static_cast<size_t>(w->numpop);
    if (w->mig0list.size() != n) {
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

void reprecalc_world(world *w, long index)
{
    const long numpop = w->numpop;
    if (index < numpop || index >= w->numpop2)
        return;
    size_migration_tables(w);
    precalc_row(w, (index - numpop) / (numpop - 1));
}
