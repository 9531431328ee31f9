// The foundation services the genealogy code calls, gathered in one place.
#pragma once

#include "foundation/errors.h"
#include "foundation/numerics.h"
#include "foundation/random.h"

// "Never" of the waiting times, the largest float value.
constexpr double GENEALOGY_NEVER = 3.4028234663852886e38;

#define GENEALOGY_FAIL(msg) SIG_ERROR(msg)
