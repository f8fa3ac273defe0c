/*
 * Tests the "sheet dump" command of the command-line program in two ways: by calling its
 * formatting helpers directly, and by running the built program on fixture workbooks and parsing
 * what it prints. Each dump line has five tab-separated fields: sheet, row, column, type and text.
 * ParseDump turns that output into a map keyed by sheet, row and column, and checks the cell order
 * as it reads. Tests that need fixtures skip when the files are absent. The --values test compares
 * against a per-file ".expected.txt" listing written by an outside reader.
 */
#include "PythonRepr.h"
#include "TestSupport.h"
#include "cli/SheetCommand.h"
#include "previews/spreadsheet/ExcelMask.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <tuple>

using tarnwick::test::BuiltProgram;
using tarnwick::test::RunProgram;

namespace {
// Root of the spreadsheet fixtures; TARNWICK_FIXTURES is a string-literal macro pasted in at
// compile time, so the path is fixed when the test binary is built.
const QString kSheets = QStringLiteral(TARNWICK_FIXTURES "/spreadsheets");
}

TEST(SheetCommand, EscapesCellText) {
  // Each control character becomes a backslash plus a letter, and a backslash is doubled, so one
  // cell can never span lines or add tab fields; "a<TAB>b" becomes the four characters a\tb.
  EXPECT_EQ(tarnwick::cli::EscapeCellText(QStringLiteral("a\tb\nc\rd\\e")).toStdString(), "a\\tb\\nc\\rd\\\\e");
}

TEST(SheetCommand, DumpsEveryCellAndFailsOnEncryptedFiles) {
  const QString plain = kSheets + QStringLiteral("/freexl/simple2003.xls");
  const QString locked = kSheets + QStringLiteral("/poi/password.xls");
  // Both fixtures are needed, so the test skips instead of failing when the fixture tree is not
  // installed.
  if (!QFile::exists(plain) || !QFile::exists(locked))
    GTEST_SKIP() << "fixtures absent";
  const QString cli = BuiltProgram(QStringLiteral("src/cli/tarnwick-cli"));
  const auto ok = RunProgram(cli, {QStringLiteral("sheet"), QStringLiteral("dump"), plain});
  ASSERT_EQ(ok.exitCode, 0) << ok.err.constData();
  // trimmed() drops the final newline, so split does not yield an empty last line that would be
  // counted.
  const QList<QByteArray> lines = ok.out.trimmed().split('\n');
  EXPECT_EQ(lines.size(), 33); // the cells the outside reader lists for this file
  EXPECT_TRUE(lines.contains("simple2003_4\t0\t0\tstring\tColumn 1")) << ok.out.constData();
  for (const QByteArray &line : lines) {
    const QList<QByteArray> f = line.split('\t');
    // Exactly five fields per line means no cell text carries a raw tab, which relies on the
    // escaping tested above.
    ASSERT_EQ(f.size(), 5) << line.constData();
    EXPECT_TRUE(QList<QByteArray>({"number", "string", "boolean", "error", "date", "formula"}).contains(f[3]));
  }
  const auto bad = RunProgram(cli, {QStringLiteral("sheet"), QStringLiteral("dump"), locked});
  // Exit code 1 with empty stdout shows the encrypted file fails before any cell line is written.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(bad.out.isEmpty());
  EXPECT_TRUE(bad.err.contains("Can not read, file is encrypted")) << bad.err.constData();
}

namespace {

using tarnwick::test::Unrepr;

// Type and text fields of one dump line, stored under its (sheet, row, column) key.
struct DumpLine {
  QString type, text;
};
using DumpCells = std::map<std::tuple<QString, int, int>, DumpLine>;

// Parses dump lines, checking that each sheet's cells come in (row, column) order.
DumpCells ParseDump(const QByteArray &out) {
  DumpCells cells;
  QString sheet;
  // Previous (row, column) in the current sheet; {-1, -1} is below any real position since rows
  // and columns start at 0, so the first cell of a sheet always passes.
  std::pair<int, int> last{-1, -1};
  for (const QByteArray &line : out.split('\n')) {
    if (line.isEmpty())
      continue;
    const QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
    EXPECT_EQ(f.size(), 5) << line.constData();
    // A malformed line is already reported by the EXPECT above; skipping it keeps f[1] to f[4]
    // from being read out of range.
    if (f.size() != 5)
      continue;
    const std::pair<int, int> pos{f[1].toInt(), f[2].toInt()};
    // A new sheet name restarts the order check.
    if (f[0] != sheet)
      last = {-1, -1};
    // std::pair compares row first, then column, so (2, 5) < (3, 0); the check is strict, so a
    // repeated position also fails.
    EXPECT_LT(last, pos) << "out of order: " << line.constData();
    sheet = f[0];
    last = pos;
    cells[{f[0], pos.first, pos.second}] = {f[3], f[4]};
  }
  return cells;
}

} // namespace

TEST(SheetCommand, GeneralNumberTextMatchesTheReaders) {
  // Hand-picked edge values: both signed zeros, repeating fractions, large and tiny magnitudes,
  // the smallest denormal, the largest finite double, 0.1 + 0.2, infinity and NaN.
  std::vector<double> values = {0, -0.0, 1, -1, 0.5, 1.0 / 3, 2.0 / 3, 1e15, 1e16, 123456789012345678.0, 1e-4, 1e-5,
                                1.5e20, 1e100, 1e-100, 4.9e-324, 1.7976931348623157e308, 0.1 + 0.2, 21, 99999999999999.9,
                                std::numeric_limits<double>::infinity(), std::nan("")};
  // A fixed seed gives the same random values on every run, so a failure can be reproduced.
  std::mt19937_64 rng(20261214);
  for (int i = 0; i < 20000; ++i) {
    quint64 bits = rng();
    double v;
    // Reinterpreting 64 random bits as a double can reach any exponent, including denormals,
    // infinities and NaNs.
    std::memcpy(&v, &bits, 8);
    values.push_back(v);
    // An integer in [-1000000, 1000000] divided by 100 gives two-decimal values; rng() % 2000001
    // == 1234567 yields 234567 / 100 = 2345.67.
    values.push_back(double(qint64(rng() % 2000001) - 1000000) / 100);
  }
  for (const double v : values) {
    std::string got;
    tarnwick::cli::AppendGeneralNumber(v, got);
    // ASSERT ends the test at the first mismatch, so up to 40000 failures are never printed; the C
    // locale fixes the decimal point.
    ASSERT_EQ(got, tarnwick::spreadsheet::GeneralNumberText(v, QLocale::c()).toStdString()) << v;
  }
}

TEST(SheetCommand, DatesInIso8601) {
  // The whole part counts days and the fraction is the time of day. 39392.686111111114 has a
  // fraction of 59280 seconds, i.e. 16:28:00. A fraction alone prints only a time, and 0.25/86400
  // adds a quarter second, shown as ".250". Serials with no valid date (60, above 2958465,
  // negative) print as the number itself.
  const struct {
    double serial;
    const char *iso;
  } cases[] = {{39164, "2007-03-23"},
               {39392.686111111114, "2007-11-06T16:28:00"},
               {0.4157986111111111, "09:58:45"},
               {0.9999999999, "1900-01-01"}, // rounds up to the next day
               {45351.5 + 0.25 / 86400, "2024-02-29T12:00:00.250"},
               {1, "1900-01-01"},
               {59, "1900-02-28"},
               {60, "60"}, // 29 February 1900 does not exist
               {61, "1900-03-01"},
               {2958465, "9999-12-31"},
               {2958466, "2958466"},
               {-1, "-1"}};
  for (const auto &c : cases)
    EXPECT_EQ(tarnwick::cli::IsoDateText(c.serial).toStdString(), c.iso) << c.serial;
}

TEST(SheetCommand, ValuesGiveFormulaResultsAndIsoDatesAsAnOutsideReaderDoes) {
  const char *const files[] = {"xlrd/formula_test_sjmachin.xls", "freexl/datetime2003.xls", "freexl/simple2003_4WB.xlw",
                               "freexl/simple2003_5WB.xls", "poi/1904DateWindowing.xls", "poi/DateFormats.xls"};
  const QString cli = BuiltProgram(QStringLiteral("src/cli/tarnwick-cli"));
  // Counts compared cells across all files; zero means no fixture and listing pair was found, and
  // the test skips at the end.
  int checked = 0;
  for (const char *name : files) {
    SCOPED_TRACE(name);
    const QString file = kSheets + QLatin1Char('/') + QLatin1String(name);
    QFile expected(file + QStringLiteral(".expected.txt"));
    if (!QFile::exists(file) || !expected.open(QIODevice::ReadOnly))
      continue;
    const auto run = RunProgram(cli, {QStringLiteral("sheet"), QStringLiteral("dump"), QStringLiteral("--values"), file});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const DumpCells got = ParseDump(run.out);
    const QString all = QString::fromUtf8(expected.readAll());
    // The listing marks a workbook that uses the 1904 date system with "datemode=1".
    const bool mode1904 = all.contains(QLatin1String("datemode=1"));
    size_t want = 0;
    for (const QString &line : all.split(QLatin1Char('\n'))) {
      // Blank lines and '#' lines in the listing are not cells.
      if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        continue;
      const QStringList p = line.split(QLatin1Char('\t'));
      // Fields: sheet, row, column, type, value, plus a sixth rendered field that the error and
      // date branches read as p[5].
      ASSERT_GE(p.size(), 5);
      if (p[3] == QLatin1String("text") && Unrepr(p[4]).isEmpty())
        continue; // empty texts are not listed
      ++want;
      SCOPED_TRACE(line.toStdString());
      // Every cell in the listing must appear in the dump at the same sheet and position.
      const auto it = got.find({p[0], p[1].toInt(), p[2].toInt()});
      ASSERT_NE(it, got.end()) << "cell missing";
      const DumpLine &cell = it->second;
      ++checked;
      if (p[3] == QLatin1String("text")) {
        EXPECT_EQ(cell.type, QLatin1String("string"));
        // The listing's text is a Python repr literal; Unrepr restores the raw string, which is
        // then escaped the way the dump escapes it.
        EXPECT_EQ(cell.text, tarnwick::cli::EscapeCellText(Unrepr(p[4])));
      } else if (p[3] == QLatin1String("number")) {
        EXPECT_EQ(cell.type, QLatin1String("number"));
        // The tolerance is relative above 1 and absolute below it; an expected 12345.0 allows a
        // difference of 1.2345e-10.
        EXPECT_NEAR(cell.text.toDouble(), p[4].toDouble(), 1e-14 * std::max(1.0, std::fabs(p[4].toDouble())));
      } else if (p[3] == QLatin1String("bool")) {
        EXPECT_EQ(cell.type, QLatin1String("boolean"));
        // The listing gives 1 or 0, and the dump prints TRUE or FALSE.
        EXPECT_EQ(cell.text, p[4] == QLatin1String("1") ? QLatin1String("TRUE") : QLatin1String("FALSE"));
      } else if (p[3] == QLatin1String("error")) {
        EXPECT_EQ(cell.type, QLatin1String("error"));
        // The first two characters of the rendered field are dropped before it is compared with
        // the dump's error text.
        EXPECT_EQ(cell.text, p[5].mid(2));
      } else if (p[3] == QLatin1String("xldate")) {
        EXPECT_EQ(cell.type, QLatin1String("date"));
        // "= (y, m, d, h, mi, s)"; a time of day alone has year 0
        const QStringList t = p[5].mid(3, p[5].size() - 4).split(QStringLiteral(", "));
        ASSERT_EQ(t.size(), 6);
        const QString time = QStringLiteral("%1:%2:%3").arg(t[3].toInt(), 2, 10, QLatin1Char('0'))
                                 .arg(t[4].toInt(), 2, 10, QLatin1Char('0')).arg(t[5].toInt(), 2, 10, QLatin1Char('0'));
        const QString date = QStringLiteral("%1-%2-%3").arg(t[0].toInt(), 4, 10, QLatin1Char('0'))
                                 .arg(t[1].toInt(), 2, 10, QLatin1Char('0')).arg(t[2].toInt(), 2, 10, QLatin1Char('0'));
        // In the 1900 system, year 0 means a bare time of day, and the dump prints only the time.
        if (t[0] == QLatin1String("0")) {
          if (!mode1904) { // the 1904 system counts that day as 1 January 1904
            EXPECT_EQ(cell.text, time);
          }
        } else {
          // Midnight prints the date alone; (2007, 11, 6, 16, 28, 0) gives 2007-11-06T16:28:00,
          // matching IsoDateText.
          EXPECT_EQ(cell.text, time == QLatin1String("00:00:00") ? date : date + QLatin1Char('T') + time);
        }
      } else {
        ADD_FAILURE() << "unknown type";
      }
    }
    // The equal count means the dump lists no cell the listing lacks, including empty text cells,
    // which both leave out.
    EXPECT_EQ(got.size(), want);
  }
  if (checked == 0)
    GTEST_SKIP() << "fixtures absent";
}

TEST(SheetCommand, WithoutValuesFormulaCellsShowTheirFormula) {
  const QString file = kSheets + QStringLiteral("/xlrd/formula_test_sjmachin.xls");
  if (!QFile::exists(file))
    GTEST_SKIP() << "fixture absent";
  const auto run = RunProgram(BuiltProgram(QStringLiteral("src/cli/tarnwick-cli")), {QStringLiteral("sheet"), QStringLiteral("dump"), file});
  ASSERT_EQ(run.exitCode, 0) << run.err.constData();
  const DumpCells cells = ParseDump(run.out);
  // Without --values, column 1 of rows 2 to 7 in Sheet1 must show its formula text, starting with
  // '=', instead of a computed value.
  for (int row = 2; row <= 7; ++row) {
    const auto it = cells.find({QStringLiteral("Sheet1"), row, 1});
    ASSERT_NE(it, cells.end()) << row;
    EXPECT_EQ(it->second.type, QLatin1String("formula")) << row;
    EXPECT_TRUE(it->second.text.startsWith(QLatin1Char('='))) << row;
  }
}
