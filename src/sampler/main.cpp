#include <cstdio>
#include <cstring>

#include "foundation/version.h"

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "-version") == 0) {
        std::printf("Tolvary %s (%s)\n", TOLVARY_VERSION, TOLVARY_VERSION_DATE);
        return 255;
    }
    std::printf("Tolvary %s\n", TOLVARY_VERSION);
    return 0;
}
