#pragma once
// Encoders of a cabinet folder's data blocks. One encoder serves one folder: its state
// (window, models) runs on from block to block, as the decoders expect.

#include <QByteArray>
#include <cstdint>
#include <memory>

namespace tarnwick::archives {

class TCabFolderEncoder {
public:
  virtual ~TCabFolderEncoder() = default;
  // The folder's typeCompress field.
  virtual uint16_t TypeCompress() const = 0;
  // The compressed bytes of one CFDATA block of at most 32768 input bytes; every block but
  // the folder's last holds exactly 32768.
  virtual QByteArray EncodeBlock(const QByteArray &block, bool last) = 0;
};

// The largest compressed data block the readers accept.
constexpr int kCabMaxPackedBlock = 32768 + 6144;

// A cabinet in memory: one folder holding `data` as the file `name`, its blocks from
// `encoder`, checksummed; empty when a block comes out larger than kCabMaxPackedBlock.
QByteArray OneFileCabinet(const QByteArray &name, const QByteArray &data, TCabFolderEncoder &encoder);

// LZX with a window of 2^windowBits bytes (15..21).
std::unique_ptr<TCabFolderEncoder> MakeLzxEncoder(int windowBits = 21);
// Quantum with a window of 2^windowBits bytes (10..21).
std::unique_ptr<TCabFolderEncoder> MakeQuantumEncoder(int windowBits = 21);

} // namespace tarnwick::archives
