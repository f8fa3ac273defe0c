#pragma once
// Self-extracting archives: our own stubs for ZIP and LHA with the archive appended unchanged.

#include "archives/engine/ArcTypes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace tarnwick::archives {

// The stub size for `type`: 28672 (atZip), 29184 (atLha, atLzh), 27136 (atBh); 0 for other types.
int64_t SelfExtractorStubSize(TArcType type);
// The stub image for `type` padded to its size; empty when this program carries none (BH: no
// stub, its codec is not published).
QByteArray SelfExtractorStub(TArcType type);
// The archive's folder + its name without extension + ".exe".
QString SelfExtractorPath(const QString &archive);

enum TSfxResult { sfxOk, sfxNoArchive, sfxNoStub, sfxCannotCreate, sfxReadFailed, sfxCancelled };
// Writes the stub, then the archive unchanged in blocks of 8192 bytes, to `output` through a
// temporary sibling renamed over `output` at the end (an existing file is replaced only then),
// mode 0755. `step(done, max)` runs after every block (max = archive size / 8192); returning
// false cancels and leaves nothing behind.
TSfxResult MakeSelfExtractor(const QString &archive, TArcType type, const QString &output,
                             const std::function<bool(int64_t done, int64_t max)> &step = {});

} // namespace tarnwick::archives
