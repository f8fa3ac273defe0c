/*
 * Keeps the Back and Forward folder lists, newest first and capped at MaxEntries. A move along a
 * list takes two steps: Begin returns the entry and sets a flag, the caller selects that folder
 * (which reaches FolderSelected), and Remove then drops the entry. FolderSelected reads the flags
 * to tell such a move from a manual one and always clears them.
 */
#include "app/FolderHistory.h"

namespace tarnwick::app {

void TFolderHistory::FolderSelected(const QString &previous, const QString &current) {
  if (!previous.isEmpty() && previous != current) {
    m_back.removeOne(previous);
    // Full: the oldest entry makes room.
    while (m_back.size() >= MaxEntries)
      m_back.removeLast();
    if (!NavigatingBack) {
      m_back.prepend(previous);
      if (!NavigatingForward)
        m_forward.clear();
    }
  }
  NavigatingBack = NavigatingForward = false;
}

QString TFolderHistory::BeginBack(int index, const QString &current) {
  if (index < 0 || index >= m_back.size())
    return {};
  if (!current.isEmpty()) {
    m_forward.removeOne(current);
    while (m_forward.size() >= MaxEntries)
      m_forward.removeLast();
    m_forward.prepend(current);
  }
  NavigatingBack = true;
  return m_back[index];
}

void TFolderHistory::RemoveBackEntry(const QString &folder) { m_back.removeOne(folder); }

QString TFolderHistory::BeginForward(int index) {
  if (index < 0 || index >= m_forward.size())
    return {};
  NavigatingForward = true;
  return m_forward[index];
}

void TFolderHistory::RemoveForwardEntry(const QString &folder) { m_forward.removeOne(folder); }

} // namespace tarnwick::app
