#pragma once
// Local date-times for many stored Unix times: the zone is read once, not once per entry.

#include <QDateTime>
#include <ctime>

namespace tarnwick::archives {

class TLocalClock {
public:
  TLocalClock();
  // `t` as local wall-clock time (carrying its offset from UTC).
  QDateTime At(time_t t);

private:
  time_t m_last = 0;
  QDateTime m_lastDate;
};

} // namespace tarnwick::archives
