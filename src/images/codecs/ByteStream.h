#pragma once
// A byte stream in memory: the read/write/seek interface the LZW routines work on.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::images {

class TByteStream {
public:
  TByteStream() = default;
  explicit TByteStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  TByteStream(const uint8_t *data, size_t size) : m_bytes(data, data + size) {}

  size_t pos() const { return m_pos; }
  size_t size() const { return m_bytes.size(); }
  void seek(size_t pos) { m_pos = pos < m_bytes.size() ? pos : m_bytes.size(); }
  bool atEnd() const { return m_pos >= m_bytes.size(); }
  // -1 at the end.
  int readByte() { return m_pos < m_bytes.size() ? m_bytes[m_pos++] : -1; }
  // Copies up to n bytes; returns how many.
  size_t read(uint8_t *dst, size_t n);
  // Writes at the position, growing the stream as needed.
  void write(const uint8_t *src, size_t n);
  void writeByte(uint8_t b) { write(&b, 1); }

  const std::vector<uint8_t> &bytes() const { return m_bytes; }
  std::vector<uint8_t> &bytes() { return m_bytes; }

private:
  std::vector<uint8_t> m_bytes;
  size_t m_pos = 0;
};

} // namespace tarnwick::images
