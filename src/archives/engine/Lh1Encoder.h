#pragma once
// Encoder of the LHA -lh1- method: LZSS over a 4 KB window with match lengths 3 to 60;
// characters and lengths in an adaptive Huffman code, match positions with a fixed code
// for their upper 6 bits followed by the lower 6 bits as they are.

#include <QByteArray>
#include <cstddef>

namespace tarnwick::archives {

// The -lh1- stream of `size` bytes at `data`.
QByteArray Lh1Encode(const unsigned char *data, size_t size);

} // namespace tarnwick::archives
