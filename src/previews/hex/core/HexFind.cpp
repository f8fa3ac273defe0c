/*
 * Searches the byte store forward, block by block, and runs such searches on a worker thread.
 * FindBytes reads overlapping windows into one buffer and passes each window to Matcher. Matcher
 * uses memmem for exact matches, and for case-insensitive ones it scans with memchr for one anchor
 * byte and then compares the whole pattern. THexSearchJob runs a search function through
 * std::async and gives it a control whose keepGoing records the offset reached and reads the
 * cancel flag.
 */
#include "previews/hex/core/HexFind.h"

#include "previews/hex/core/HexStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarnwick::previews {

namespace {

constexpr qint64 kBlock = 4 << 20;

inline uchar fold(uchar c) { return c >= 'A' && c <= 'Z' ? uchar(c + 32) : c; }
// Only ASCII letters fold, so every other byte must match exactly even when case is ignored.
inline bool isLetter(uchar c) { return fold(c) >= 'a' && fold(c) <= 'z'; }

bool equalFolded(const uchar *a, const uchar *b, qsizetype n) {
  for (qsizetype i = 0; i < n; ++i)
    if (fold(a[i]) != fold(b[i]))
      return false;
  return true;
}

// Searches buf[0, n) for the pattern; returns the offset or -1.
class Matcher {
public:
  Matcher(const QByteArray &pattern, bool ignoreCase) : m_pattern(pattern), m_ignoreCase(ignoreCase) {
    const auto *p = reinterpret_cast<const uchar *>(m_pattern.constData());
    m_key = 0;
    // The key is the first non-letter byte of the pattern, or index 0 when every byte is a letter;
    // a non-letter key needs one memchr stream instead of two. For "ab1" the key is index 2.
    if (ignoreCase) { // anchor on a byte without case variants when there is one
      for (qsizetype i = 0; i < m_pattern.size(); ++i)
        if (!isLetter(p[i])) {
          m_key = i;
          break;
        }
      m_keyLetter = isLetter(p[m_key]);
    }
  }

  qint64 find(const uchar *buf, qint64 n) const {
    const qsizetype m = m_pattern.size();
    if (n < m)
      return -1;
    if (!m_ignoreCase) {
      const void *hit = ::memmem(buf, std::size_t(n), m_pattern.constData(), std::size_t(m));
      return hit ? static_cast<const uchar *>(hit) - buf : -1;
    }
    const auto *p = reinterpret_cast<const uchar *>(m_pattern.constData());
    const uchar lo = fold(p[m_key]);
    // A letter key is scanned in both cases; for example, the key 'q' scans for 'q' (113) and 'Q'
    // (81).
    const uchar up = m_keyLetter ? uchar(lo - 32) : lo;
    // candidates for the key byte lie in [key, n - m + key]
    const uchar *from = buf + m_key;
    // The end pointer bounds the key byte so that the candidate's pattern start still leaves m
    // bytes in the buffer. With n 10, m 3 and key 1, the key ranges over [1, 8] and the start over
    // [0, 7].
    const uchar *end = buf + (n - m + m_key + 1);
    const uchar *nextLo = static_cast<const uchar *>(std::memchr(from, lo, std::size_t(end - from)));
    const uchar *nextUp = m_keyLetter ? static_cast<const uchar *>(std::memchr(from, up, std::size_t(end - from))) : nullptr;
    while (nextLo || nextUp) {
      // Taking the earlier of the two pending hits keeps candidates in offset order, and only the
      // stream that supplied the candidate moves on.
      const uchar *c = !nextUp || (nextLo && nextLo < nextUp) ? nextLo : nextUp;
      const uchar *start = c - m_key;
      if (equalFolded(start, p, m))
        return start - buf;
      const uchar *after = c + 1;
      if (c == nextLo)
        nextLo = after < end ? static_cast<const uchar *>(std::memchr(after, lo, std::size_t(end - after))) : nullptr;
      else
        nextUp = after < end ? static_cast<const uchar *>(std::memchr(after, up, std::size_t(end - after))) : nullptr;
    }
    return -1;
  }

private:
  QByteArray m_pattern;
  bool m_ignoreCase;
  qsizetype m_key = 0;
  bool m_keyLetter = false;
};

} // namespace

qint64 FindBytes(const THexStore &store, const QByteArray &pattern, bool ignoreCase, qint64 start, qint64 last,
                 const THexSearchControl &control) {
  const qint64 m = pattern.size();
  // last is cut to the store's end; an empty pattern, or a range shorter than the pattern, returns
  // -1 at once.
  last = std::min(last, store.Size() - 1);
  start = std::max<qint64>(start, 0);
  if (m <= 0 || last + 1 < start + m)
    return -1;
  const qint64 block = std::max<qint64>(control.blockSize, 1);
  const Matcher matcher(pattern, ignoreCase);
  std::vector<uchar> buffer(std::size_t(block + m));
  for (qint64 pos = start; pos + m <= last + 1; pos += block) {
    // keepGoing is not asked before the first block; it gets the offset reached, and false ends
    // the search with -1.
    if (control.keepGoing && pos != start && !control.keepGoing(pos))
      return -1;
    // Each window holds block + m - 1 bytes while windows start block bytes apart, so they overlap
    // by m - 1 and a match across a block boundary still lies wholly in one window. With block 4
    // and m 3, the windows are [0,6) and [4,10).
    const qint64 want = std::min(block + m - 1, last + 1 - pos);
    const qint64 got = store.Read(pos, want, reinterpret_cast<char *>(buffer.data()));
    // A read too short to hold the pattern ends the search.
    if (got < m)
      return -1;
    const qint64 hit = matcher.find(buffer.data(), got);
    if (hit >= 0)
      return pos + hit;
  }
  return -1;
}

THexSearchJob::THexSearchJob(TSearch search) {
  // The task captures this, so the atomics must outlive the worker; the destructor cancels and
  // waits for it for that reason.
  m_result = std::async(std::launch::async, [this, search = std::move(search)] {
    THexSearchControl control;
    control.keepGoing = [this](qint64 reached) {
      m_reached = reached;
      return !m_cancel.load();
    };
    return search(control);
  });
}

THexSearchJob::~THexSearchJob() {
  Cancel();
  if (m_result.valid())
    m_result.wait();
}

bool THexSearchJob::WaitFor(int ms) const {
  return !m_result.valid() || m_result.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

std::optional<qint64> THexSearchJob::Result() {
  if (!m_result.valid())
    return std::nullopt;
  // get() can be called only once: after it the future is no longer valid, so a second Result
  // returns nothing.
  const qint64 found = m_result.get();
  // A cancelled search that found nothing reports no result, but a match found before the cancel
  // took effect is still returned.
  if (m_cancel && found < 0)
    return std::nullopt;
  return found;
}

} // namespace tarnwick::previews
