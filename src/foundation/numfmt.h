// Numbers as text for the files written while a run samples: the same
// characters as printf's "%.*f" and "%ld" in the C locale (the program never
// sets another), built by std::to_chars without parsing a format for every
// number. Appending to a string that already has the room allocates nothing.
#pragma once

#include <string>

// Appends `value` with `decimals` digits after the point, as "%.*f" prints
// it: correctly rounded (ties of the exact binary value to even), "-0.000"
// for negative zero and for negatives that round to zero, "inf", "-inf",
// "nan" and "-nan". Negative `decimals` mean 6, as in printf.
void append_fixed(std::string &out, double value, int decimals);
// Appends `value` as "%ld" prints it.
void append_long(std::string &out, long value);
