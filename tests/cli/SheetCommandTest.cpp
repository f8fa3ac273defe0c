#include "TestSupport.h"
#include "cli/SheetCommand.h"

#include <QFile>
#include <gtest/gtest.h>

using tarnwick::test::BuiltProgram;
using tarnwick::test::RunProgram;

namespace {
const QString kSheets = QStringLiteral(TARNWICK_FIXTURES "/spreadsheets");
}

TEST(SheetCommand, EscapesCellText) {
  EXPECT_EQ(tarnwick::cli::EscapeCellText(QStringLiteral("a\tb\nc\rd\\e")).toStdString(), "a\\tb\\nc\\rd\\\\e");
}

TEST(SheetCommand, DumpsEveryCellAndFailsOnEncryptedFiles) {
  const QString plain = kSheets + QStringLiteral("/freexl/simple2003.xls");
  const QString locked = kSheets + QStringLiteral("/poi/password.xls");
  if (!QFile::exists(plain) || !QFile::exists(locked))
    GTEST_SKIP() << "fixtures absent";
  const QString cli = BuiltProgram(QStringLiteral("src/cli/tarnwick-cli"));
  const auto ok = RunProgram(cli, {QStringLiteral("sheet"), QStringLiteral("dump"), plain});
  ASSERT_EQ(ok.exitCode, 0) << ok.err.constData();
  const QList<QByteArray> lines = ok.out.trimmed().split('\n');
  EXPECT_EQ(lines.size(), 33); // the cells the outside reader lists for this file
  EXPECT_TRUE(lines.contains("simple2003_4\t0\t0\tstring\tColumn 1")) << ok.out.constData();
  for (const QByteArray &line : lines) {
    const QList<QByteArray> f = line.split('\t');
    ASSERT_EQ(f.size(), 5) << line.constData();
    EXPECT_TRUE(QList<QByteArray>({"number", "string", "boolean", "error", "date", "formula"}).contains(f[3]));
  }
  const auto bad = RunProgram(cli, {QStringLiteral("sheet"), QStringLiteral("dump"), locked});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(bad.out.isEmpty());
  EXPECT_TRUE(bad.err.contains("Can not read, file is encrypted")) << bad.err.constData();
}
