#pragma once
// The self-extractor stubs compiled into the program, each padded to its fixed size.

namespace tarnwick::archives::sfx {

extern const unsigned char tarnwick_zipsfx[28672];
extern const long long tarnwick_zipsfx_used; // bytes before the padding
extern const unsigned char tarnwick_lhasfx[29184];
extern const long long tarnwick_lhasfx_used;

} // namespace tarnwick::archives::sfx
