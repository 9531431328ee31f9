#include "sampler/driver.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/version.h"

#if defined(__APPLE__)
static const char *const OPERATING_SYSTEM = "Macintosh";
#elif defined(__linux__)
static const char *const OPERATING_SYSTEM = "Linux";
#elif defined(_WIN32)
static const char *const OPERATING_SYSTEM = "Windows";
#else
static const char *const OPERATING_SYSTEM = "Unix";
#endif

void print_version_text(FILE *out)
{
    std::fprintf(out, "Tolvary version: %s, subversion: %s\n", TOLVARY_VERSION, TOLVARY_VERSION_DATE);
    std::fprintf(out, "Operating System:  %s\n", OPERATING_SYSTEM);
}

void print_help_text(FILE *out)
{
    std::fprintf(out, "Tolvary version: %s, subversion: %s\n", TOLVARY_VERSION, TOLVARY_VERSION_DATE);
    std::fprintf(out, "(Tolvary developers <tolvary@example.org>)\n\n");
    std::fprintf(out, "commandline options:\n");
    std::fprintf(out, "-version  # shows the current version and exits\n");
    std::fprintf(out, "-help     # show this menu and exit\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "-nomenu   # does not display menu, use this for batch jobs\n");
    std::fprintf(out, "-menu     # forces the display of the menu\n");
    std::fprintf(out, "\n");
}

int check_parmfile(int argc, char **argv, std::string &parmfile)
{
    int decision = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            std::string name(arg);
            if (name.size() > PARMFILE_NAME_MAX) {
                std::printf("\nERROR: parmfile name is longer than %zu characters\n", PARMFILE_NAME_MAX);
                std::fflush(stdout);
                std::exit(1);
            }
            parmfile = name;
            continue;
        }
        switch (arg[1]) {
        case 'h':
            print_help_text(stdout);
            std::fflush(stdout);
            std::exit(-1);
        case 'm':
            decision = 1;
            break;
        case 'n':
            decision = 2;
            break;
        case 's':
            simulator = 1;
            break;
        case 'v':
            print_version_text(stdout);
            std::fflush(stdout);
            std::exit(-1);
        default:
            break;
        }
    }
    return decision;
}

int set_usemenu(int decision, int parmfile_menu)
{
    if (decision == 1)
        return 1;
    if (decision == 2)
        return 0;
    return parmfile_menu;
}
