#pragma once
// Small helpers shared by the benchmark programs.

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnwick::bench {

// A "VmRSS:"-style field of /proc/self/status, in KiB (0 when absent).
inline long StatusKiB(const char *field) {
  FILE *f = std::fopen("/proc/self/status", "r");
  long kib = 0;
  char line[256];
  while (f && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, std::strlen(field)) == 0)
      kib = std::atol(line + std::strlen(field));
  if (f)
    std::fclose(f);
  return kib;
}

inline double Milliseconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace tarnwick::bench
