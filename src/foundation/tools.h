// The foundation services in one include: reporting and allocation, line
// readers and strings, vectors, matrices and growable texts, run files, the
// parameter-vector maps, random numbers, numerics, sorting, the gzip-or-plain
// file handle and Watterson's estimator.
#pragma once

#include "foundation/buffers.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/lines.h"
#include "foundation/numerics.h"
#include "foundation/paramvector.h"
#include "foundation/random.h"
#include "foundation/sorting.h"
#include "foundation/version.h"
#include "foundation/watterson.h"
#include "foundation/znzlib.h"

// Gene copies per individual of a data-type letter: 1 for '@', f, h, n, s, u;
// 2 for a, b, m; any other letter is the internal error "Wrong data type".
long number_genomes(int type);
