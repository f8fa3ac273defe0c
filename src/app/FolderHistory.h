#pragma once
// The Back and Forward folder histories of the main window, newest first.

#include <QString>
#include <QStringList>

namespace tarnwick::app {

class TFolderHistory {
public:
  static constexpr int MaxEntries = 20;

  const QStringList &Back() const { return m_back; }
  const QStringList &Forward() const { return m_forward; }
  void SetBack(const QStringList &entries) { m_back = entries.mid(0, MaxEntries); }

  bool NavigatingBack = false;
  bool NavigatingForward = false;

  // After a folder was selected: `previous` is the folder left, `current` the selection of
  // the left tree. A manual move (neither flag set) empties Forward.
  void FolderSelected(const QString &previous, const QString &current);

  // Following Back entry `index` from folder `current`: `current` moves to the top of
  // Forward (replacing an equal entry) and the entry's folder is returned for selection.
  // RemoveBackEntry must be called with the same folder once it has been selected.
  QString BeginBack(int index, const QString &current);
  void RemoveBackEntry(const QString &folder);
  QString BeginForward(int index);
  void RemoveForwardEntry(const QString &folder);

private:
  QStringList m_back, m_forward;
};

} // namespace tarnwick::app
