/*
 * Cuts and trims text by moving a pointer or index over it, so the input is left unchanged and the
 * results are copies.
 */
#include "config/textutil.h"

#include <cctype>
#include <cstring>

std::vector<std::string> split_pieces(const char *text, const char *separators) {
  std::vector<std::string> pieces;
  const char *p = text;
  while (*p != '\0') {
    p += std::strspn(p, separators);
    const size_t n = std::strcspn(p, separators);
    // Trailing separators leave an empty piece at the end, which is dropped: " a  b " gives just
    // "a" and "b".
    if (n > 0)
      pieces.emplace_back(p, n);
    p += n;
  }
  return pieces;
}

std::string rest_after_pieces(const char *text, const char *separators, size_t count) {
  const char *p = text;
  for (size_t k = 0; k < count; ++k) {
    p += std::strspn(p, separators);
    p += std::strcspn(p, separators);
  }
  // With fewer than count pieces, p already stands at the terminating NUL and the result is empty.
  p += std::strspn(p, separators);
  return p;
}

std::string rtrimmed(const std::string &text) {
  size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  return text.substr(0, end);
}

std::string trimmed(const std::string &text) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
    ++start;
  return rtrimmed(text.substr(start));
}
