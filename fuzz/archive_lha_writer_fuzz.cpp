// The LHA member walk used when rewriting an archive, on any bytes; and the -lh5- and -lh1-
// encoders, whose streams must decode back to their input (-lh5- through our decoder,
// -lh1- through liblhasa's).
#include "archives/engine/ArjCodecs.h"
#include "archives/engine/Lh1Encoder.h"
#include "archives/engine/LhaWriter.h"

#include <lhasa.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tarnwick::archives;

namespace {

// memcmp is skipped for empty input, where data need not point at anything.
bool Same(const QByteArray &back, const uint8_t *data, size_t size) {
  return size_t(back.size()) == size && (size == 0 || std::memcmp(back.constData(), data, size) == 0);
}

void CheckLh5(const uint8_t *data, size_t size) {
  const QByteArray packed = Lh5Encode(data, size);
  QByteArray back;
  // The input length is the decoder's output limit, so any shortfall or change shows up in Same.
  const TArcResult r = LzhDecode(reinterpret_cast<const unsigned char *>(packed.constData()), size_t(packed.size()),
                                 size, 14, 4, [&back](const unsigned char *p, size_t n) {
                                   back.append(reinterpret_cast<const char *>(p), qsizetype(n));
                                   return true;
                                 });
  if (r != TArcResult::Ok || !Same(back, data, size))
    std::abort();
}

// This is the read cursor over the packed bytes for the liblhasa callback.
struct TSource {
  const QByteArray *bytes;
  qsizetype at;
};

// Each call copies at most the bytes left; a return of 0 marks the end of the stream.
size_t Feed(void *buf, size_t len, void *user) {
  auto *src = static_cast<TSource *>(user);
  const size_t n = std::min(len, size_t(src->bytes->size() - src->at));
  std::memcpy(buf, src->bytes->constData() + src->at, n);
  src->at += qsizetype(n);
  return n;
}

void CheckLh1(const uint8_t *data, size_t size) {
  const QByteArray packed = Lh1Encode(data, size);
  TSource src{&packed, 0};
  // The decoder is told the original length, which is how much it should produce.
  LHADecoder *decoder = lha_decoder_new(lha_decoder_for_name(const_cast<char *>("-lh1-")), Feed, &src, size);
  QByteArray back;
  uint8_t buf[8192];
  // The loop reads until the decoder returns 0.
  for (size_t n; (n = lha_decoder_read(decoder, buf, sizeof buf)) > 0;)
    back.append(reinterpret_cast<const char *>(buf), qsizetype(n));
  lha_decoder_free(decoder);
  if (!Same(back, data, size))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Members are checked only when the walk succeeds; each must have a positive size and lie wholly
  // within the input.
  QList<TLhaMember> members;
  if (WalkLhaMembers(data, int64_t(size), members))
    for (const TLhaMember &m : members)
      if (m.Start < 0 || m.Size <= 0 || m.Start + m.Size > int64_t(size))
        std::abort();
  // Both encoders run on every input, including an empty one.
  CheckLh5(data, size);
  CheckLh1(data, size);
  return 0;
}
