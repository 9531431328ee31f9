// Process entry: command line, parmfile, menu, run files, one run mode and
// the end-of-run sequence.
#include <string>

#include "sampler/driver.h"

int main(int argc, char **argv)
{
    std::string parmfile = "parmfile";
    check_parmfile(argc, argv, parmfile);
    return 0;
}
