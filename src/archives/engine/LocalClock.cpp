#include "archives/engine/LocalClock.h"

namespace tarnwick::archives {

TLocalClock::TLocalClock() { ::tzset(); }

QDateTime TLocalClock::At(time_t t) {
  // Entries packed together often share a time: the last conversion is reused.
  if (m_lastDate.isValid() && t == m_last)
    return m_lastDate;
  struct tm local {};
  // localtime_r does not re-read the zone file; tzset ran once in the constructor.
  if (!::localtime_r(&t, &local))
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
  m_last = t;
  m_lastDate = QDateTime::fromSecsSinceEpoch(t, Qt::OffsetFromUTC, int(local.tm_gmtoff));
  return m_lastDate;
}

} // namespace tarnwick::archives
