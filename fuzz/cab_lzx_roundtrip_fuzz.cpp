// Any bytes through the LZX folder encoder into a one-file cabinet held in memory, decoded
// by libmspack: the file must come back unchanged.
// Byte 0 picks the window (2^15..2^21); byte 1 how many times the rest is repeated, each copy
// with one byte changed, so that inputs span frames, wrap small windows and reuse offsets.
#include "archives/engine/CabEncoders.h"

#include <mspack.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tarnwick::archives;

namespace {

// In-memory files for libmspack: "cab" reads the cabinet, "out" collects the extraction.
struct TMemFile {
  QByteArray *bytes = nullptr;
  bool write = false;
  qint64 at = 0;
};

QByteArray g_cab, g_out;

mspack_file *Open(mspack_system *, const char *name, int mode) {
  const bool write = mode == MSPACK_SYS_OPEN_WRITE;
  QByteArray *bytes = std::strcmp(name, "cab") == 0 && !write ? &g_cab
                      : std::strcmp(name, "out") == 0 && write ? &g_out
                                                              : nullptr;
  if (!bytes)
    return nullptr;
  if (write)
    bytes->clear();
  return reinterpret_cast<mspack_file *>(new TMemFile{bytes, write, 0});
}
void Close(mspack_file *f) { delete reinterpret_cast<TMemFile *>(f); }
int Read(mspack_file *file, void *buffer, int bytes) {
  auto *f = reinterpret_cast<TMemFile *>(file);
  if (f->write || bytes < 0)
    return -1;
  const qint64 n = std::min<qint64>(bytes, f->bytes->size() - f->at);
  std::memcpy(buffer, f->bytes->constData() + f->at, size_t(n));
  f->at += n;
  return int(n);
}
int Write(mspack_file *file, void *buffer, int bytes) {
  auto *f = reinterpret_cast<TMemFile *>(file);
  if (!f->write || bytes < 0)
    return -1;
  f->bytes->append(static_cast<const char *>(buffer), bytes);
  return bytes;
}
int Seek(mspack_file *file, off_t offset, int mode) {
  auto *f = reinterpret_cast<TMemFile *>(file);
  const qint64 base = mode == MSPACK_SYS_SEEK_START ? 0 : mode == MSPACK_SYS_SEEK_CUR ? f->at : f->bytes->size();
  if (base + offset < 0 || base + offset > f->bytes->size())
    return -1;
  f->at = base + offset;
  return 0;
}
off_t Tell(mspack_file *file) { return off_t(reinterpret_cast<TMemFile *>(file)->at); }
void Message(mspack_file *, const char *, ...) {}
void *Alloc(mspack_system *, size_t bytes) { return std::malloc(bytes); }
void Free(void *p) { std::free(p); }
void Copy(void *src, void *dest, size_t bytes) { std::memmove(dest, src, bytes); }

mspack_system g_system = {Open, Close, Read, Write, Seek, Tell, Message, Alloc, Free, Copy, nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  const int windowBits = 15 + data[0] % 7;
  const int copies = 1 + data[1] % 64;
  const QByteArray unit(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
  QByteArray input;
  for (int i = 0; i < copies; ++i) {
    input += unit;
    if (!input.isEmpty())
      input[(qsizetype(i) * 7919) % input.size()] = char(i);
  }
  if (input.isEmpty())
    return 0;
  std::unique_ptr<TCabFolderEncoder> encoder = MakeLzxEncoder(windowBits);
  g_cab = OneFileCabinet("f", input, *encoder);
  if (g_cab.isEmpty())
    std::abort();
  g_out.clear();
  mscab_decompressor *d = mspack_create_cab_decompressor(&g_system);
  mscabd_cabinet *cab = d ? d->open(d, const_cast<char *>("cab")) : nullptr;
  const int result = cab && cab->files ? d->extract(d, cab->files, const_cast<char *>("out")) : -1;
  if (cab)
    d->close(d, cab);
  mspack_destroy_cab_decompressor(d);
  if (result != MSPACK_ERR_OK || g_out != input)
    std::abort();
  return 0;
}
