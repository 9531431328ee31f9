#include "sampler/progress.h"

#include <ctime>
#include <string>

#include "config/options.h"
#include "data/data.h"

std::string time_text(const char *format)
{
    char buf[1024];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
        return std::string();
    size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

void print_menu_locus(FILE *stream, world *w, long locus)
{
    char line[255];
    const std::string now = time_text("%H:%M:%S");
    if (w->wopt->replicate)
        std::snprintf(line, sizeof line, "%s   Locus %li: Replicate %li\n", now.c_str(), locus + 1,
                      w->curreplicate + 1);
    else
        std::snprintf(line, sizeof line, "%s   Locus %li:\n", now.c_str(), locus + 1);
    std::fputs(line, stream);
}

void print_menu_equilib(world *w)
{
    worldoptions *wopt = w->wopt;
    if (!(wopt->progress || wopt->writelog) || !w->cold)
        return;
    const std::string now = time_text("%H:%M:%S");
    const long n = wopt->burn_in * w->increment;
    const char *format = "%s   Burn-in: %li steps are not used (samples * increment; trees and parameters)\n";
    if (wopt->progress)
        std::printf(format, now.c_str(), n);
    if (wopt->writelog && wopt->logfile)
        std::fprintf(wopt->logfile, format, now.c_str(), n);
}

void prognose_time(char *text, world *w)
{
    if (!(w->wopt->progress || w->wopt->writelog))
        return;
    if (w->treesdone <= 0) {
        std::snprintf(text, 255, "indeterminate");
        return;
    }
    const std::time_t now = std::time(nullptr);
    const double elapsed = static_cast<double>(now - w->starttime);
    const std::time_t end = w->starttime + static_cast<std::time_t>(static_cast<double>(w->treestotal) * elapsed /
                                                                    static_cast<double>(w->treesdone));
    std::tm local{};
    if (localtime_r(&end, &local) == nullptr) {
        text[0] = '\0';
        return;
    }
    std::strftime(text, 255, "%H:%M %B %d %Y", &local);
}

void print_result_header(const char *title, world *w)
{
    FILE *out = w->outfile;
    const std::string rule(78, '=');
    std::fprintf(out, "%s\n%s\n%s\n", rule.c_str(), title, rule.c_str());
    if (w->wopt->usem)
        std::fprintf(out, "Population [x] Loc.  Ln(L)   Theta    M [m/mu] [+=receiving population]  \n"
                          "                             [xN mu]   ");
    else
        std::fprintf(out, "Population [x] Loc.  Ln(L)   Theta    xNm [+=receiving population]\n"
                          "                             [xN mu] ");
    long column = 38;
    for (long i = 1; i <= w->numpop; ++i) {
        column += 7;
        if (column >= 80) {
            std::fprintf(out, "\n%38s", "");
            column = 38;
        }
        std::fprintf(out, "%2li,+    ", i);
    }
    std::fprintf(out, "\n%s\n", "-------------- ---- -------- -------- ----------------------------------------");
}

void print_result_param(FILE *out, const double *values, long numpop, long i, int usem)
{
    const double theta = values[i];
    if (theta <= -1.0)
        std::fprintf(out, "     -    ");
    else if (theta > 0.0 && theta < 1e-4)
        std::fprintf(out, "%3.2e ", theta);
    else
        std::fprintf(out, "%8.5f ", theta);
    const long first = numpop + i * (numpop - 1);
    long column = 0;
    for (long k = 0; k < numpop - 1; ++k) {
        if (k == i) {
            std::fprintf(out, "------- ");
            ++column;
        }
        if (column > 4) {
            std::fprintf(out, "\n%38s", "");
            column = 0;
        }
        const double entry = values[first + k];
        const double v = usem ? entry : entry * theta;
        if (entry <= -1.0 || theta <= -1.0)
            std::fprintf(out, "    -    ");
        else if (v < 1e-5)
            std::fprintf(out, " 0.0000 ");
        else
            std::fprintf(out, "%7.4f ", v);
        ++column;
    }
    if (i == numpop - 1)
        std::fprintf(out, "-------");
    std::fprintf(out, "\n");
}

void print_result_fst(long i, world *w, data *d)
{
    FILE *out = w->outfile;
    const std::string name = i < static_cast<long>(d->popnames.size()) ? d->popnames[i] : std::string();
    std::fprintf(out, "%2li: ", i + 1);
    std::fprintf(out, "%14.14s ", name.c_str());
    long used = 0;
    for (long k = 0; k < w->loci; ++k) {
        if (k < static_cast<long>(w->wdata->skiploci.size()) && w->wdata->skiploci[k])
            continue;
        std::fprintf(out, "%s%4li ", k == 0 ? "" : "               ", k + 1);
        std::fprintf(out, "   -    ");
        print_result_param(out, w->fstparam[k].data(), w->numpop, i, w->wopt->usem);
        ++used;
    }
    if (used >= 2 && static_cast<long>(w->fstparam.size()) > w->loci) {
        std::fprintf(out, "                All ");
        std::fprintf(out, "   -    ");
        print_result_param(out, w->fstparam[w->loci].data(), w->numpop, i, w->wopt->usem);
    }
}

void print_fst(world *w, options *o, data *d)
{
    if (w->fstparam.empty() || w->outfile == nullptr)
        return;
    if (w->loci < 40)
        std::fprintf(w->outfile, "\n\f\n");
    if (o->fst_type == 'T')
        print_result_header("FST estimates (Thetas are variable)\n   [Only used as start values for MCMC run!!!!!]", w);
    else
        print_result_header("FST estimates (Migration rates are variable)\n  [Only used as start values for MCMC run!!!]", w);
    for (long i = 0; i < w->numpop; ++i)
        print_result_fst(i, w, d);
    std::fprintf(w->outfile, "\nComments:\n");
    std::fprintf(w->outfile, "(-) can not be estimated\n");
    std::fprintf(w->outfile, "(0/0 or x/0) Divisions by zero\n");
    std::fprintf(w->outfile, "FST start values follow the island-model relation between\n");
    std::fprintf(w->outfile, "FST, Theta and M:\n");
    std::fprintf(w->outfile, "   Hudson, R. R., M. Slatkin and W. P. Maddison 1992,\n");
    std::fprintf(w->outfile, "   Estimation of levels of gene flow from DNA sequence data.\n");
    std::fprintf(w->outfile, "   Genetics 132: 583-589\n");
}
