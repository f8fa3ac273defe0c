/*
 * Holds a search pattern and reports each place it occurs in a buffer through a callback; the
 * scanner builds one per file and runs it on every read buffer. Without case sensitivity, ASCII
 * letters are stored upper-cased. The constructor also keeps the first and last bytes in both
 * cases for the FindAll prefilter, and Verify decides each candidate. Bytes other than a–z compare
 * exactly in either mode.
 */
#pragma once
// Finding every start offset of a byte pattern in a buffer, overlapping ones included:
// a 16-byte filter on the pattern's first and last bytes (both cases when folding ASCII
// letters), then a full comparison of the candidates.

#include <QByteArray>

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::tools {

// Only ASCII a–z change; every other byte, including each byte of a UTF-8 sequence, passes
// unchanged.
inline unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
// Letters, digits and '_' are word bytes for whole-word checks; every byte of 0x80 or above is a
// non-word byte.
inline bool IsWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

class TBytePattern {
public:
  TBytePattern(const QByteArray &pattern, bool caseSensitive) : m_case(caseSensitive) {
    m_pattern = pattern;
    // detach gives this object its own copy before the in-place upper-casing.
    m_pattern.detach();
    if (!caseSensitive)
      for (char &c : m_pattern)
        c = char(AsciiUpper(static_cast<unsigned char>(c)));
    if (!m_pattern.isEmpty()) {
      const auto first = static_cast<unsigned char>(m_pattern.front());
      const auto last = static_cast<unsigned char>(m_pattern.back());
      m_first[0] = first;
      // When folding, 'ab' gives first {'A','a'} and last {'B','b'}; non-letters store the same
      // byte twice.
      m_first[1] = caseSensitive ? first : OtherCase(first);
      m_last[0] = last;
      m_last[1] = caseSensitive ? last : OtherCase(last);
    }
  }

  qsizetype Length() const { return m_pattern.size(); }
  const QByteArray &Pattern() const { return m_pattern; }

  // Calls onMatch(start) for every start with start + Length() <= n, ascending; stops
  // when onMatch returns false.
  template <class F> void FindAll(const unsigned char *data, size_t n, F &&onMatch) const {
    const size_t len = size_t(m_pattern.size());
    // An empty pattern or a buffer shorter than it yields no calls.
    if (len == 0 || n < len)
      return;
    const size_t lastStart = n - len;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i f0 = _mm_set1_epi8(char(m_first[0])), f1 = _mm_set1_epi8(char(m_first[1]));
    const __m128i l0 = _mm_set1_epi8(char(m_last[0])), l1 = _mm_set1_epi8(char(m_last[1]));
    // Each block tests the starts i..i+15. Example: n=40 and len=5 give lastStart=35, so blocks
    // run at 0 and 16, and the scalar loop covers starts 32..35.
    for (; i + 15 <= lastStart; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + len - 1));
      const __m128i hitA = _mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1));
      const __m128i hitB = _mm_or_si128(_mm_cmpeq_epi8(b, l0), _mm_cmpeq_epi8(b, l1));
      // Bit k set means start i+k has a fitting first and last byte; clearing the lowest bit each
      // round keeps starts ascending.
      unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(hitA, hitB)));
      while (mask) {
        const size_t at = i + size_t(__builtin_ctz(mask));
        if (Verify(data + at) && !onMatch(at))
          return;
        mask &= mask - 1;
      }
    }
#endif
    // Remaining starts, or all of them without SSE2, are filtered by the first byte only before
    // Verify.
    for (; i <= lastStart; ++i) {
      const unsigned char c = data[i];
      if ((c == m_first[0] || c == m_first[1]) && Verify(data + i) && !onMatch(i))
        return;
    }
  }

  // Compares Length() bytes at `at`; FindAll only passes starts whose full span lies inside the
  // buffer.
  bool Verify(const unsigned char *at) const {
    const auto *p = reinterpret_cast<const unsigned char *>(m_pattern.constData());
    const size_t len = size_t(m_pattern.size());
    if (m_case)
      return std::memcmp(at, p, len) == 0;
    for (size_t k = 0; k < len; ++k)
      if (AsciiUpper(at[k]) != p[k])
        return false;
    return true;
  }

private:
  static unsigned char OtherCase(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
      return c + 32;
    return c;
  }
  QByteArray m_pattern;
  bool m_case = true;
  unsigned char m_first[2] = {0, 0}, m_last[2] = {0, 0};
};

} // namespace tarnwick::tools
