#pragma once
// A gzip file inflated on a worker thread, handed on in blocks: the reader of the archive
// inside parses one block while the next is inflated.

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwick::archives {

class TGzipPipe {
public:
  explicit TGzipPipe(const QString &path);
  ~TGzipPipe();
  TGzipPipe(const TGzipPipe &) = delete;
  TGzipPipe &operator=(const TGzipPipe &) = delete;

  // Whether `path` starts with a gzip member.
  static bool IsGzip(const QString &path);
  // Opens the file and starts inflating; false when it cannot be read.
  bool Start();
  // The next inflated block (valid until the next call); size 0 at the end or on failure.
  const char *Next(size_t &size);
  bool Failed() const;
  // Reads the rest of the stream (its check values come last); false when it is damaged.
  bool Drain();
  // Compressed bytes taken from the file so far.
  int64_t ConsumedBytes() const;

private:
  struct Block {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;
  };
  void Run();
  // A spent block to fill again, or a new one.
  Block Take();
  void Hand(Block &block);

  QString m_path;
  int m_fd = -1;
  std::thread m_worker;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Block> m_ready;
  std::deque<Block> m_spent;
  Block m_current;
  bool m_done = false;
  bool m_failed = false;
  bool m_stop = false;
  int64_t m_consumed = 0;
};

} // namespace tarnwick::archives
