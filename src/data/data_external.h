// Services of other subsystems used by the data readers.
#pragma once

#include "foundation/tools.h"
