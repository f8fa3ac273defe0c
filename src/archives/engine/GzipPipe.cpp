/*
 * Inflates a gzip file on a worker thread and passes the output on in 1 MB blocks. Start opens the
 * descriptor and launches Run, which reads compressed input, fills blocks obtained from Take and
 * queues them through Hand. Next, on the consuming thread, takes one ready block at a time and
 * gives the previous one back to the spent list for reuse. The queues, flags and byte count are
 * shared under one mutex and one condition variable, which both sides notify on every change.
 */
#include "archives/engine/GzipPipe.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace tarnwick::archives {

namespace {

constexpr size_t kInBlock = 1 << 20;
constexpr size_t kOutBlock = 1 << 20;
// At most four filled blocks wait in the ready queue, which bounds how far the worker runs ahead
// of the consumer.
constexpr size_t kQueued = 4;

} // namespace

TGzipPipe::TGzipPipe(const QString &path) : m_path(path) {}

TGzipPipe::~TGzipPipe() {
  {
    std::lock_guard lock(m_mutex);
    // Stop is set under the mutex so the wait in Hand sees it; without it a worker blocked on a
    // full queue would never reach the join.
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_worker.joinable())
    m_worker.join();
  if (m_fd >= 0)
    ::close(m_fd);
}

bool TGzipPipe::IsGzip(const QString &path) {
  QFile f(path);
  char magic[2] = {};
  return f.open(QIODevice::ReadOnly) && f.read(magic, 2) == 2 && uchar(magic[0]) == 0x1F && uchar(magic[1]) == 0x8B;
}

bool TGzipPipe::Start() {
  m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0)
    return false;
  m_worker = std::thread([this] { Run(); });
  return true;
}

TGzipPipe::Block TGzipPipe::Take() {
  std::lock_guard lock(m_mutex);
  if (!m_spent.empty()) {
    Block b = std::move(m_spent.front());
    m_spent.pop_front();
    return b;
  }
  return Block{std::make_unique<char[]>(kOutBlock), 0};
}

void TGzipPipe::Hand(Block &block) {
  std::unique_lock lock(m_mutex);
  // Once stopped, the block is dropped instead of queued.
  m_changed.wait(lock, [this] { return m_stop || m_ready.size() < kQueued; });
  if (!m_stop)
    m_ready.push_back(std::move(block));
  lock.unlock();
  m_changed.notify_all();
}

void TGzipPipe::Run() {
  z_stream z{};
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer, so each member's trailer is
  // checked when that member ends.
  bool ok = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK;
  std::vector<unsigned char> in(kInBlock);
  Block out;
  bool eof = false, finished = false;
  while (ok && !finished) {
    {
      std::lock_guard lock(m_mutex);
      if (m_stop)
        break;
    }
    if (z.avail_in == 0 && !eof) {
      const ssize_t n = ::read(m_fd, in.data(), in.size());
      if (n < 0) {
        ok = false;
        break;
      }
      eof = n == 0;
      z.next_in = in.data();
      z.avail_in = uInt(n);
      std::lock_guard lock(m_mutex);
      m_consumed += n;
    }
    if (!out.Data)
      out = Take();
    z.next_out = reinterpret_cast<Bytef *>(out.Data.get() + out.Size);
    z.avail_out = uInt(kOutBlock - out.Size);
    const int rc = inflate(&z, Z_NO_FLUSH);
    // Size counts what inflate has written into this block so far and carries over between passes
    // until the block fills.
    out.Size = kOutBlock - z.avail_out;
    // Full blocks go on; the last one goes when the stream ends.
    if (out.Size == kOutBlock || (rc != Z_OK && out.Size > 0)) {
      Hand(out);
      out = Block();
    }
    if (rc == Z_STREAM_END) {
      // Another member may follow; anything else after the member is ignored.
      if (z.avail_in == 0 && !eof) {
        const ssize_t n = ::read(m_fd, in.data(), in.size());
        eof = n <= 0;
        z.next_in = in.data();
        z.avail_in = uInt(std::max<ssize_t>(n, 0));
        std::lock_guard lock(m_mutex);
        m_consumed += std::max<ssize_t>(n, 0);
      }
      if (z.avail_in >= 2 && z.next_in[0] == 0x1F && z.next_in[1] == 0x8B)
        ok = inflateReset(&z) == Z_OK;
      else
        finished = true;
    } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0 && !eof)) {
      ok = false;
    } else if (eof && z.avail_in == 0 && rc != Z_OK) {
      ok = false;
    } else if (eof && z.avail_in == 0 && z.avail_out != 0) {
      ok = false; // truncated member
    }
  }
  // A partly filled block is handed on only when inflating has not failed.
  if (out.Data && out.Size > 0 && ok)
    Hand(out);
  inflateEnd(&z);
  {
    std::lock_guard lock(m_mutex);
    m_done = true;
    // A stop asked for by the destructor is not reported as a failure.
    m_failed = !ok && !m_stop;
  }
  m_changed.notify_all();
}

const char *TGzipPipe::Next(size_t &size) {
  std::unique_lock lock(m_mutex);
  // Blocks already queued are still delivered after the worker has finished.
  m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
  size = 0;
  if (m_ready.empty())
    return nullptr;
  // The previous call's block is recycled here, which is why its pointer is valid only until this
  // call.
  if (m_current.Data)
    m_spent.push_back(Block{std::move(m_current.Data), 0});
  m_current = std::move(m_ready.front());
  m_ready.pop_front();
  lock.unlock();
  m_changed.notify_all();
  size = m_current.Size;
  return m_current.Data.get();
}

bool TGzipPipe::Drain() {
  size_t size = 0;
  // Each block is discarded; Next returns null only once the worker is done, so Failed then gives
  // the final result, including the last trailer check.
  while (Next(size) && size > 0) {
  }
  return !Failed();
}

bool TGzipPipe::Failed() const {
  std::lock_guard lock(m_mutex);
  return m_failed;
}

int64_t TGzipPipe::ConsumedBytes() const {
  // Read under the mutex because the worker adds to the count as it reads.
  std::lock_guard lock(m_mutex);
  return m_consumed;
}

} // namespace tarnwick::archives
