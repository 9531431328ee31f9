#pragma once
// The one place the program's version lives; every text that prints the
// version or its date reads these.
#define TOLVARY_VERSION "1.0.0"
#define TOLVARY_VERSION_DATE "2026-12-27"
