// Archive bytes from anywhere listed into the manager's model, sorted by every column and
// totalled; UU text decoded into a private folder never writes outside it.
// The first byte chooses: even lists the rest as an archive, odd decodes it as UU text.
#include "archives/engine/ZipCommon.h"
#include "archives/manager/core/ArchiveListModel.h"
#include "archives/manager/core/ArchiveListing.h"
#include "archives/manager/core/ArchiveOperations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

using namespace tarnwick::archives;

namespace {

QTemporaryDir &Scratch() {
  static QTemporaryDir dir;
  return dir;
}

void ListAndSort(const QString &path) {
  TDarOZ lister;
  lister.ShowBlankDirs = true;
  lister.SetArchiveFile(path);
  TArchiveListModel model;
  ListArchive(lister, model);
  QList<int> all;
  for (int column = 0; column < acColumnCount; ++column) {
    model.Sort(column, column % 2);
    for (int row = 0; row < model.Count(); ++row)
      model.CellText(row, column);
  }
  for (int row = 0; row < model.Count(); ++row)
    all << row;
  model.Totals(all, lister.ArcType).PanelTexts();
  QStringList parsed;
  model.RowsMatchingMask(QStringLiteral("*.txt;*.c"), parsed);
}

void DecodeInside(const QString &path) {
  const QString temp = Scratch().filePath(QStringLiteral("temp"));
  QDir().mkpath(temp);
  const QString decoded = DecodeUueToTemp(path, temp);
  if (!decoded.isEmpty() && QFileInfo(QFileInfo(decoded).path()).path() != temp)
    std::abort();
  QDir(temp).removeRecursively();
  if (!QDir(Scratch().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).contains(QStringLiteral("in")))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  const QString path = Scratch().filePath(QStringLiteral("in"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return 0;
    f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
  }
  if (data[0] % 2 == 0)
    ListAndSort(path);
  else
    DecodeInside(path);
  return 0;
}
