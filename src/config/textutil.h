// Small text helpers of the parmfile and start-value readers.
#pragma once

#include <string>
#include <vector>

// The non-empty pieces of `text` between characters of `separators`.
std::vector<std::string> split_pieces(const char *text, const char *separators);
// `text` after its first `count` pieces and the separators that follow them.
std::string rest_after_pieces(const char *text, const char *separators, size_t count);
// Without leading and trailing white space.
std::string trimmed(const std::string &text);
// Without trailing white space.
std::string rtrimmed(const std::string &text);
