#pragma once
// The archive manager's settings under the key "Archive".

#include <QString>

namespace tarnwick::archives {

struct TArchiveSettings {
  int ListView = 3;          // 0 large icons, 1 small icons, 2 list, 3 details
  bool Preview = true;
  bool BlankDirs = true;
  bool ElapsedTime = false;
  int CurrentSort = 0;
  int PreviousSort = 32767;
  QString DeleteFilesMask, ExtractFilesMask;
  QString ZipCodePage = QStringLiteral("IBM437");  // code page of ZIP names without the UTF-8 flag

  static TArchiveSettings Read();
  void Write() const;
  // Writes only "CurrentSort" and "PreviousSort".
  void WriteSort() const;
  // Hands ZipCodePage to the engine's ZIP name decoder.
  void ApplyZipCodePage() const;
};

} // namespace tarnwick::archives
