// Small services shared by the data reader and the sampler.
#include "foundation/tools.h"

long number_genomes(int type) {
  switch (type) {
    case '@':
    case 'f':
    case 'h':
    case 'n':
    case 's':
    case 'u':
      return 1;
    case 'a':
    case 'b':
    case 'm':
      return 2;
    default:
      SIG_ERROR("Wrong data type");
  }
}
