// Any bytes through the Quantum folder encoder into a one-file cabinet, decoded again by
// libmspack in memory: the file must come back unchanged.
// Byte 0 picks the window (2^10..2^21), byte 1 how often the rest is repeated, so that inputs
// reach across frames and window wraps.
#include "archives/engine/CabEncoders.h"

#include <mspack.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tarnwick::archives;

namespace {

// Exactly one of in and out is set, depending on the name and mode given to MemOpen.
struct MemFile {
  const QByteArray *in = nullptr;
  QByteArray *out = nullptr;
  qint64 at = 0;
};

// These are global because libmspack passes the callbacks only a name.
QByteArray g_cab, g_out;

// Only "in" opened for reading and "out" opened for writing are accepted; any other name or mode
// fails the open.
mspack_file *MemOpen(mspack_system *, const char *name, int mode) {
  auto *f = new MemFile;
  if (mode == MSPACK_SYS_OPEN_READ && std::strcmp(name, "in") == 0)
    f->in = &g_cab;
  else if (mode == MSPACK_SYS_OPEN_WRITE && std::strcmp(name, "out") == 0)
    f->out = &g_out;
  else {
    delete f;
    return nullptr;
  }
  return reinterpret_cast<mspack_file *>(f);
}
void MemClose(mspack_file *file) { delete reinterpret_cast<MemFile *>(file); }
// The read is clamped to the bytes left; at the end it returns 0.
int MemRead(mspack_file *file, void *buf, int n) {
  auto *f = reinterpret_cast<MemFile *>(file);
  if (!f->in || n < 0)
    return -1;
  const qint64 got = std::min<qint64>(n, f->in->size() - f->at);
  std::memcpy(buf, f->in->constData() + f->at, size_t(got));
  f->at += got;
  return int(got);
}
int MemWrite(mspack_file *file, void *buf, int n) {
  auto *f = reinterpret_cast<MemFile *>(file);
  // Writing is refused on the input file.
  if (!f->out)
    return -1;
  f->out->append(static_cast<const char *>(buf), n);
  return n;
}
int MemSeek(mspack_file *file, off_t off, int mode) {
  auto *f = reinterpret_cast<MemFile *>(file);
  // MemOpen sets in or out, so one of them is always present here.
  const qint64 size = f->in ? f->in->size() : f->out->size();
  const qint64 to = mode == MSPACK_SYS_SEEK_START ? off : mode == MSPACK_SYS_SEEK_CUR ? f->at + off : size + off;
  // The target may be the end itself, but neither before the start nor past the end.
  if (to < 0 || to > size)
    return -1;
  f->at = to;
  return 0;
}
off_t MemTell(mspack_file *file) { return off_t(reinterpret_cast<MemFile *>(file)->at); }
void MemMessage(mspack_file *, const char *, ...) {}
void *MemAlloc(mspack_system *, size_t n) { return std::malloc(n); }
void MemFree(void *p) { std::free(p); }
void MemCopy(void *src, void *dst, size_t n) { std::memmove(dst, src, n); }

// The callbacks follow the field order of mspack_system, and the trailing nullptr fills its last
// field.
mspack_system g_system = {MemOpen, MemClose, MemRead, MemWrite, MemSeek, MemTell, MemMessage,
                          MemAlloc, MemFree, MemCopy, nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // At least one byte must follow the two control bytes, so the input is never empty.
  if (size < 3)
    return 0;
  // For example, data[0]=25 gives 25 % 12 = 1, so an 11-bit window.
  const int windowBits = 10 + data[0] % 12;
  const QByteArray unit(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
  // For example, data[1]=40 gives 40 % 32 = 8, so 9 copies.
  const QByteArray input = unit.repeated(1 + data[1] % 32);
  const std::unique_ptr<TCabFolderEncoder> encoder = MakeQuantumEncoder(windowBits);
  // Every window from 10 to 21 bits must yield an encoder.
  if (!encoder)
    std::abort();
  g_cab = OneFileCabinet("f", input, *encoder);
  // An empty cabinet means encoding failed.
  if (g_cab.isEmpty())
    std::abort();
  // MemOpen does not clear g_out, so it is cleared here before extraction.
  g_out.clear();
  mscab_decompressor *d = mspack_create_cab_decompressor(&g_system);
  mscabd_cabinet *cab = d ? d->open(d, const_cast<char *>("in")) : nullptr;
  // Only the first file is extracted; the cabinet holds one.
  const int err = cab ? d->extract(d, cab->files, const_cast<char *>("out")) : -1;
  if (cab)
    d->close(d, cab);
  if (d)
    mspack_destroy_cab_decompressor(d);
  // A decoder error or any difference from the input ends the run.
  if (err != MSPACK_ERR_OK || g_out != input)
    std::abort();
  return 0;
}
