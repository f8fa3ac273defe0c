// LZX encoder for cabinet folders.
#include "archives/engine/CabEncoders.h"

namespace tarnwick::archives {

std::unique_ptr<TCabFolderEncoder> MakeLzxEncoder(int) { return nullptr; }

} // namespace tarnwick::archives
