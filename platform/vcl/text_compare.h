#pragma once
// The class library's comparisons of text without regard to case: ASCII letters fold,
// every other byte compares by value (so UTF-8 text compares exactly, byte for byte).

#include <cstddef>
#include <string_view>

inline char FoldAsciiCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Negative, zero or positive as A sorts before, with or after B.
inline int CompareText(std::string_view A, std::string_view B) {
  const std::size_t n = A.size() < B.size() ? A.size() : B.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(FoldAsciiCase(A[i]));
    auto y = static_cast<unsigned char>(FoldAsciiCase(B[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

inline bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && CompareText(A, B) == 0;
}
