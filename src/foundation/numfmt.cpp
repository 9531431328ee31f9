// Fixed-point and integer text through std::to_chars.
#include "foundation/numfmt.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "foundation/buffers.h"

namespace {

// Room for every double with up to 100 decimals: the largest finite double
// has 309 digits before the point, then the sign, the point and the
// decimals.
constexpr int MAX_FAST_DECIMALS = 100;
constexpr int FIXED_ROOM = 1 + 309 + 1 + MAX_FAST_DECIMALS;

}  // namespace

void append_fixed(std::string &out, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  if (decimals > MAX_FAST_DECIMALS) {
    // Far beyond what any column uses; printf handles any length.
    appendf(out, "%.*f", decimals, value);
    return;
  }
  char text[FIXED_ROOM];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) {
    appendf(out, "%.*f", decimals, value);
    return;
  }
  out.append(text, static_cast<size_t>(r.ptr - text));
}

void append_long(std::string &out, long value) {
  char text[24];  // 19 digits and the sign of the widest long
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  out.append(text, static_cast<size_t>(r.ptr - text));
}
