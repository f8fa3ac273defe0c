#pragma once
// Forward search in the hex editor's byte store, in blocks, and its run on a worker thread.

#include <QByteArray>

#include <atomic>
#include <functional>
#include <future>
#include <optional>

namespace tarnwick::previews {

class THexStore;

// How a search walks the store: the block read at a time and the question asked between
// blocks with the offset reached (false stops the search).
struct THexSearchControl {
  static constexpr qint64 kDefaultBlock = qint64(4) << 20;
  qint64 blockSize = kDefaultBlock;
  std::function<bool(qint64 reached)> keepGoing;
};

// The index of the first occurrence of `pattern` that lies wholly within [start, last]
// (last cut to the store's end), or -1 (also when stopped). With `ignoreCase` ASCII letters
// match either case. `pattern` is never changed.
qint64 FindBytes(const THexStore &store, const QByteArray &pattern, bool ignoreCase, qint64 start, qint64 last,
                 const THexSearchControl &control = {});

// One search run on a worker thread. What it searches must stay unchanged until it ends; the
// destructor cancels and waits.
class THexSearchJob {
public:
  using TSearch = std::function<qint64(const THexSearchControl &control)>;
  explicit THexSearchJob(TSearch search);
  ~THexSearchJob();
  THexSearchJob(const THexSearchJob &) = delete;
  THexSearchJob &operator=(const THexSearchJob &) = delete;

  // Asks the search to stop at its next block.
  void Cancel() { m_cancel = true; }
  // Waits up to `ms` milliseconds; true when the search has ended.
  bool WaitFor(int ms) const;
  bool Finished() const { return WaitFor(0); }
  // The offset the search has reached.
  qint64 Reached() const { return m_reached; }
  // Waits for the end: the match or -1; nothing when cancelled.
  std::optional<qint64> Result();

private:
  std::atomic<bool> m_cancel{false};
  std::atomic<qint64> m_reached{0};
  std::future<qint64> m_result;
};

} // namespace tarnwick::previews
