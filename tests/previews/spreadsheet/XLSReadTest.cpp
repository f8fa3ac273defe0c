/*
 * Tests the BIFF workbook reader and its number format masks. The main test reads every fixture
 * workbook one sheet at a time through the reader's callbacks. It compares each reported cell with
 * an ".expected.txt" file made by an outside reader, which LoadExpected parses. Other tests cover
 * RK values, formula token text, cell names, format masks, opening errors, and small streams built
 * in memory with Record and Words, which exercise sheet selection, BIFF4W sheet names and
 * encryption. Failures come out as XLSError exceptions whose message() the tests compare exactly.
 */
#include "PythonRepr.h"
#include "previews/spreadsheet/ExcelMask.h"
#include "previews/spreadsheet/XLSRead.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <limits>

#include <cmath>
#include <map>

using namespace tarnwick::spreadsheet;

namespace {

const QString kFixtures = QStringLiteral(TARNWICK_FIXTURES "/spreadsheets");

// One reported cell. For "bool", `number` holds 1 or 0. For an expected "error", `number` holds
// the error code, which is later turned into text with TXLSRead::ErrorText.
struct Value {
  QString type; // text, number, date, bool, error
  QString text;
  double number = 0;
};
using Cells = std::map<std::tuple<int, int, int>, Value>; // sheet, row, col

using tarnwick::test::Unrepr;

// When `readable` is false, data rows are skipped, and `cannotRead` keeps the marker line so the
// caller can tell an encrypted file from a corrupt one.
struct Expected {
  bool readable = true;
  QString cannotRead;
  int biff = 0;
  bool mode1904 = false;
  QStringList sheets;
  Cells cells;
};

// A file that cannot be opened gives a default Expected: readable, with no sheets and no cells.
Expected LoadExpected(const QString &path) {
  Expected e;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return e;
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  // Turns true at the first comment line of an unreadable file that mentions "decrypt"; after
  // that, header lines no longer change biff or the date mode.
  bool decryptedPart = false;
  for (const QString &line : lines) {
    if (line.startsWith(QLatin1String("# XLRD-CANNOT-READ"))) {
      e.readable = false;
      e.cannotRead = line;
    }
    if (!e.readable && line.startsWith(QLatin1Char('#')))
      decryptedPart = decryptedPart || line.contains(QLatin1String("decrypt"), Qt::CaseInsensitive);
    static const QRegularExpression head(QStringLiteral("biff_version=(\\d+) datemode=(\\d)"));
    // Only a header seen before any such decrypt line sets the BIFF version and the date mode;
    // datemode "1" means the 1904 base.
    if (const auto m = head.match(line); m.hasMatch() && !decryptedPart) {
      e.biff = m.captured(1).toInt();
      e.mode1904 = m.captured(2) == QLatin1String("1");
    }
    // Only the first sheets line counts. mid(9) drops "# sheets=", so matching starts at the "[".
    if (line.startsWith(QLatin1String("# sheets=[")) && e.sheets.isEmpty()) {
      // Items are either single-quoted, with backslash escapes, or double-quoted, without escapes.
      // Single-quoted items are wrapped in quotes again and passed through Unrepr to resolve their
      // escapes; double-quoted ones are taken as they stand.
      static const QRegularExpression item(QStringLiteral("'((?:[^'\\\\]|\\\\.)*)'|\"([^\"]*)\""));
      for (auto it = item.globalMatch(line.mid(9)); it.hasNext();) {
        const auto m = it.next();
        e.sheets << (m.captured(1).isNull() ? m.captured(2) : Unrepr(QLatin1Char('\'') + m.captured(1) + QLatin1Char('\'')));
      }
    }
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || !e.readable)
      continue;
    // A data row is sheet name, row, column, type and value, separated by tabs; rows with fewer
    // fields are ignored.
    const QStringList p = line.split(QLatin1Char('\t'));
    if (p.size() < 5)
      continue;
    // A sheet name not in the list gives index -1, and no cell the reader reports has that key.
    const int sheet = e.sheets.indexOf(p[0]);
    Value v;
    v.type = p[3];
    if (v.type == QLatin1String("text"))
      v.text = Unrepr(p[4]);
    else
      v.number = p[4].toDouble();
    // The key order is sheet, row, column; ReadAll builds its keys the same way, so both maps can
    // be compared entry by entry.
    e.cells[{sheet, p[1].toInt(), p[2].toInt()}] = v;
  }
  return e;
}

// Every value the reader reports, cached formula results included, for every worksheet.
Cells ReadAll(const QString &path, QStringList *names = nullptr, int *version = nullptr) {
  Cells cells;
  // Each pass uses a fresh reader whose OnSheet accepts only index `sheet`. The loop ends after
  // the first pass in which no sheet had that index, so a workbook with n sheets is read n+1
  // times. An XLSError from any pass leaves ReadAll.
  for (int sheet = 0;; ++sheet) {
    TXLSRead r;
    r.FileName = path;
    bool found = false;
    r.OnSheet = [&](const QString &n, int i, bool &readIt) {
      readIt = i == sheet;
      found = found || readIt;
      if (readIt && names)
        *names << n;
    };
    // The callbacks get the column first and the row second. A later report for the same cell
    // overwrites the earlier one.
    r.OnNumberCell = [&](int c, int row, int, double v, bool) { cells[{sheet, row, c}] = {QStringLiteral("number"), {}, v}; };
    r.OnDateTimeCell = [&](int c, int row, int, double v, bool) { cells[{sheet, row, c}] = {QStringLiteral("date"), {}, v}; };
    r.OnStringCell = [&](int c, int row, int, const QString &s, bool) { cells[{sheet, row, c}] = {QStringLiteral("text"), s, 0}; };
    r.OnErrorCell = [&](int c, int row, int, const QString &s, bool) { cells[{sheet, row, c}] = {QStringLiteral("error"), s, 0}; };
    r.OnBoolCell = [&](int c, int row, int, bool v, bool) { cells[{sheet, row, c}] = {QStringLiteral("bool"), {}, v ? 1.0 : 0.0}; };
    r.ReadWorkbook();
    // `version` ends up with the value from the last pass, the one that found no sheet.
    if (version)
      *version = r.BiffVersion();
    if (!found)
      break;
  }
  return cells;
}

// Sorted so that the files are read in the same order on every run.
QStringList FixtureFiles() {
  QStringList files;
  for (QDirIterator it(kFixtures, {QStringLiteral("*.xls"), QStringLiteral("*.xlw")}, QDir::Files,
                       QDirIterator::Subdirectories);
       it.hasNext();)
    files << it.next();
  files.sort();
  return files;
}

} // namespace

// Unreadable files only have to fail in the expected way. For readable ones, the sheet names must
// match for BIFF4W and later, the cell counts must be equal, and each expected cell must be
// reported with its type and value.
TEST(XLSRead, EveryFixtureReadsWithTheValuesOfAnOutsideReader) {
  const QStringList files = FixtureFiles();
  if (files.isEmpty())
    GTEST_SKIP() << "no spreadsheet fixtures at " << kFixtures.toStdString();
  // Files whose reading is known to differ still; kept out so that every other file is held exact.
  const QStringList knownGaps;
  for (const QString &file : files) {
    SCOPED_TRACE(file.toStdString());
    if (knownGaps.contains(QFileInfo(file).fileName()))
      continue;
    const Expected e = LoadExpected(file + QStringLiteral(".expected.txt"));
    // An encrypted workbook must throw with exactly the encrypted message. Any other unreadable
    // file only has to finish without a crash.
    if (!e.readable) {
      if (e.cannotRead.contains(QLatin1String("encrypted"))) {
        try {
          ReadAll(file);
          ADD_FAILURE() << "encrypted workbook read without error";
        } catch (const XLSError &err) {
          EXPECT_EQ(err.message().toStdString(), "Can not read, file is encrypted");
        }
      } else {
        try { // corrupt: an error or whatever could be read, never a crash
          ReadAll(file);
        } catch (const XLSError &) {
        }
      }
      continue;
    }
    QStringList names;
    Cells got;
    ASSERT_NO_THROW(got = ReadAll(file, &names));
    if (e.biff >= 45) { // workbooks: BIFF4W and later name their sheets
      EXPECT_EQ(names, e.sheets);
    }
    // Equal counts make extra reported cells fail too, not only missing ones.
    EXPECT_EQ(got.size(), e.cells.size());
    for (const auto &[key, want] : e.cells) {
      const auto [sheet, row, col] = key;
      SCOPED_TRACE(testing::Message() << "sheet " << sheet << " row " << row << " col " << col);
      const auto it = got.find(key);
      if (it == got.end()) {
        ADD_FAILURE() << "cell missing";
        continue;
      }
      const Value &v = it->second;
      if (want.type == QLatin1String("text")) {
        EXPECT_EQ(v.type.toStdString(), "text");
        EXPECT_EQ(v.text.toStdString(), want.text.toStdString());
      } else if (want.type == QLatin1String("bool")) {
        EXPECT_EQ(v.type.toStdString(), "bool");
        EXPECT_EQ(v.number, want.number);
      } else if (want.type == QLatin1String("error")) {
        EXPECT_EQ(v.type.toStdString(), "error");
        // The expected error code is turned into text by the reader's own table before the
        // comparison.
        EXPECT_EQ(v.text, TXLSRead::ErrorText(int(want.number)));
      } else {
        // Cells that are neither text, bool nor error must agree on being dates: the outside
        // reader's "xldate" matches the reader's "date", and anything else must be a plain number.
        EXPECT_EQ(v.type == QLatin1String("date"), want.type == QLatin1String("xldate"));
        // In a 1904-mode workbook, the reader's date is expected to be 1462 larger, the gap in
        // days between the two Excel date bases.
        const double expected = want.number + (v.type == QLatin1String("date") && e.mode1904 ? 1462 : 0);
        // The tolerance is relative: for an expected 36526 it is about 3.7e-5, and for values
        // below 1 it stays at 1e-9.
        EXPECT_NEAR(v.number, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
      }
    }
  }
}

// In 0x192, the value 100 is shifted left by two with 2 in the low bits. That is the form the
// hand-built streams below use for their cells. Setting the lowest bit as well turns the value
// into hundredths: 0x193 gives 1, and 0x3FF00001 gives 0.01 against 1.0 for 0x3FF00000.
TEST(XLSRead, RKValues) {
  const struct {
    quint32 rk;
    double value;
  } cases[] = {{0x3FF00000, 1.0}, {0x3FF00001, 0.01}, {0x00000192, 100}, {0x00000193, 1},
               {0xFFFFFFFE, -1}, {0xFFFFFF9F, -0.25}};
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(TXLSRead::RKValue(c.rk), c.value) << std::hex << c.rk;
}

// The cases show that binary operators come out in written order with precedence kept, and an
// explicit parenthesis token. Operands with no value show as "<Val missing>". An unknown token
// byte makes the whole text "Unknown ptg[" plus its hex, and an empty token list gives "[ERROR]".
// The last byte of a reference decides whether it is written relative (AB10) or absolute ($AB$10).
TEST(XLSRead, FormulaText) {
  TXLSRead r;
  // The separator is set to ";" so that the SUM case shows it in place of a comma.
  r.FuncArgSeparator = QStringLiteral(";");
  const struct {
    std::vector<uchar> tokens;
    const char *text;
  } cases[] = {
      {{0x1E, 1, 0, 0x1E, 2, 0, 0x1E, 3, 0, 0x05, 0x03}, "1+2*3"},
      {{0x1E, 1, 0, 0x1E, 2, 0, 0x03, 0x15, 0x1E, 3, 0, 0x05}, "(1+2)*3"},
      // SUM(A1:B2;C3): area, ref, SUM with two arguments
      {{0x25, 0, 0, 1, 0, 0, 0xC0, 1, 0xC0, 0x24, 2, 0, 2, 0xC0, 0x22, 2, 4, 0}, "SUM(A1:B2;C3)"},
      {{0x24, 9, 0, 27, 0xC0}, "AB10"},
      {{0x24, 9, 0, 27, 0x00}, "$AB$10"},
      {{0x03}, "<Val missing>+<Val missing>"},
      {{0x1E, 5, 0, 0xFF}, "Unknown ptg[FF]"},
      {{}, "[ERROR]"},
      {{0x17, 2, 0, 'h', 'i', 0x1D, 1, 0x0B}, "\"hi\"=TRUE"},
      {{0x1C, 7, 0x14}, "#DIV/0!%"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(r.FormulaText(c.tokens.data(), int(c.tokens.size()), 0, 0).toStdString(), c.text);
}

// Column and row are zero-based. Column 27 is AB and row 9 is 10, and each flag adds a "$" before
// its part.
TEST(XLSRead, CellNames) {
  EXPECT_EQ(TXLSRead::CellName(27, 9, false, false).toStdString(), "AB10");
  EXPECT_EQ(TXLSRead::CellName(27, 9, true, true).toStdString(), "$AB$10");
  EXPECT_EQ(TXLSRead::CellName(0, 0, true, false).toStdString(), "$A1");
}

// Worked cases: 2.5 with "0" rounds to 3. Serial 36526.75 is 2000-01-01, and three quarters of a
// day is 18:00. "[h]" counts past 24, so 1.5 days shows 36 hours. 61.5 seconds shows as 01:01.5.
// "_)" leaves a space in place of the bracket. A three-part mask picks its part by sign and drops
// the minus sign.
TEST(ExcelMask, FormatsValues) {
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  const struct {
    const char *mask;
    double value;
    const char *text;
  } cases[] = {
      {"0.00%", 0.125, "12.50%"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"0", 2.5, "3"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"\"pos \"0;\"neg \"0;\"zero\"", -3, "neg 3"},
      {"\"pos \"0;\"neg \"0;\"zero\"", 0, "zero"},
      {"[Red]0.0_)", 1.25, "1.3 "},
      {"\\(0\\)", 4, "(4)"},
      {"yyyy-mm-dd hh:mm:ss", 36526.75, "2000-01-01 18:00:00"},
      {"d-mmm-yy", 24746, "1-Oct-67"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"mm:ss.0", 61.5 / 86400, "01:01.5"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TExcelMask(QString::fromLatin1(c.mask)).Format(c.value, en).toStdString(), c.text) << c.mask;
  EXPECT_TRUE(TExcelMask(QStringLiteral("mm:ss.0")).IsDateTime());
  EXPECT_FALSE(TExcelMask(QStringLiteral("0.00")).IsDateTime());
  try {
    // A mask of 256 characters, one over the 255 limit, must throw with this exact message.
    TExcelMask(QString(256, QLatin1Char('0')));
    ADD_FAILURE();
  } catch (const XLSError &e) {
    EXPECT_EQ(e.message().toStdString(), "Format string more than 255 characthers");
  }
}

// Up to 15 significant digits are printed, so 0.1+0.2 shows as 0.3 and a 15-digit integer stays
// whole, while 1e20 and 1.5e-10 switch to exponent form.
TEST(ExcelMask, GeneralNumberText) {
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  const struct {
    double v;
    const char *text;
  } cases[] = {{0, "0"}, {3.14, "3.14"}, {-56.3089, "-56.3089"}, {1e20, "1E+20"}, {1.5e-10, "1.5E-10"},
               {123456789012345.0, "123456789012345"}, {0.1 + 0.2, "0.3"}};
  for (const auto &c : cases)
    EXPECT_EQ(GeneralNumberText(c.v, en).toStdString(), c.text);
}

// An empty name and a name of blanks give the same message. A file that exists but is plain text
// is rejected as not an Excel file.
TEST(XLSRead, OpeningErrors) {
  QTemporaryDir dir;
  const QString plain = dir.filePath(QStringLiteral("plain.xls"));
  QFile f(plain);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a workbook");
  f.close();
  const struct {
    QString file;
    const char *message;
  } cases[] = {{QString(), "Filename is missing"}, {QStringLiteral("  "), "Filename is missing"},
               {plain, "File is not a Excel file"}};
  for (const auto &c : cases) {
    TXLSRead r;
    r.FileName = c.file;
    try {
      r.ReadWorkbook();
      ADD_FAILURE() << c.message;
    } catch (const XLSError &e) {
      EXPECT_EQ(e.message().toStdString(), c.message);
    }
  }
}

// A plain BIFF5 stream built record by record.
namespace {
// The record header is a two-byte id then a two-byte body length, each low byte first, followed by
// the body.
QByteArray Record(int id, const QByteArray &body) {
  QByteArray r;
  r.append(char(id & 0xFF)).append(char(id >> 8)).append(char(body.size() & 0xFF)).append(char(body.size() >> 8));
  return r + body;
}
// Writes each value as a 16-bit little-endian word.
QByteArray Words(std::initializer_list<int> words) {
  QByteArray b;
  for (int w : words)
    b.append(char(w & 0xFF)).append(char((w >> 8) & 0xFF));
  return b;
}
} // namespace

// Each worksheet stream is 12+14+4 = 30 bytes. The globals are the 32-byte opening records, three
// name records of 4+7+2 = 13 bytes each, and a 4-byte end record, so globalsSize = 32+39+4 = 75.
// S1 then starts at 75 and S2 at 105.
TEST(XLSRead, SheetSelectionAndBackwardPositions) {
  // globals with three BOUNDSHEETs, then three worksheets holding the number 10, 20, 30
  QByteArray sheets[3];
  // Each worksheet starts with the record that opens the globals, holds one cell at row 0, column
  // 0 in the RK form with value 10, 20 or 30, and ends with an empty 0x000A record, as the globals
  // do.
  for (int i = 0; i < 3; ++i)
    sheets[i] = Record(0x0809, Words({0x0500, 0x0010, 0, 0})) +
                Record(0x027E, Words({0, 0, 0}) + Words({(10 * (i + 1)) << 2 | 2, 0})) + Record(0x000A, {});
  // The record body is a four-byte little-endian stream position, a zero word, a one-byte name
  // length, then the name.
  auto bound = [](quint32 pos, const char *name) {
    QByteArray b;
    for (int k = 0; k < 4; ++k)
      b.append(char((pos >> (8 * k)) & 0xFF));
    b += Words({0});
    b.append(char(strlen(name))).append(name);
    return Record(0x0085, b);
  };
  const QByteArray bof = Record(0x0809, Words({0x0500, 0x0005, 0, 0})) + Record(0x00E0, QByteArray(16, '\0'));
  const int globalsSize = bof.size() + 3 * (4 + 7 + 2) + 4;
  QByteArray file = bof;
  file += bound(globalsSize, "S1");
  file += bound(globalsSize + sheets[0].size(), "S2");
  file += bound(0, "S3"); // points backwards, at the globals
  file += Record(0x000A, {});
  // Confirms the size arithmetic, so that the positions written into S1 and S2 really point at
  // their worksheets.
  ASSERT_EQ(file.size(), globalsSize);
  file += sheets[0] + sheets[1] + sheets[2];
  // For each pick, exactly that sheet's number must come back. For pick 2 the stored position is
  // 0, yet the test expects 30, the third worksheet in the stream.
  for (int pick = 0; pick < 3; ++pick) {
    TXLSRead r;
    std::vector<double> got;
    QStringList offered;
    r.OnSheet = [&](const QString &n, int i, bool &readIt) {
      offered << n;
      readIt = i == pick;
    };
    r.OnNumberCell = [&](int, int, int, double v, bool) { got.push_back(v); };
    r.ReadWorkbookData(file);
    ASSERT_EQ(got.size(), 1u) << pick;
    EXPECT_EQ(got[0], 10 * (pick + 1));
    // The reader may stop offering names once the picked sheet has been read, but it never offers
    // more than the three declared.
    EXPECT_LE(offered.size(), 3);
  }
}

TEST(XLSRead, Biff4WorkbookSheetsKeepTheNamesOfTheirHeaders) {
  // BIFF4W: globals holding each worksheet behind a header that names it
  auto header = [](const char *name) {
    QByteArray b = Words({0, 0});
    b.append(char(strlen(name))).append(name);
    return Record(0x008F, b);
  };
  // A BIFF4 worksheet: its own opening record, one RK cell and an end record, with no name of its
  // own.
  auto sheet = [](int value) {
    return Record(0x0409, Words({0, 0x0010, 0})) +
           Record(0x027E, Words({0, 0, 0}) + Words({value << 2 | 2, 0})) + Record(0x000A, {});
  };
  // A workbook header, then each worksheet behind a header record that names it, then the
  // workbook's end record.
  const QByteArray file = Record(0x0409, Words({0, 0x0100, 0})) + header("Costs 1994") + sheet(10) +
                          header("Notes") + sheet(20) + Record(0x000A, {});
  TXLSRead r;
  QStringList names;
  std::vector<double> got;
  // Every sheet is accepted, so the names must come from the headers and the values must arrive in
  // stream order.
  r.OnSheet = [&](const QString &n, int, bool &readIt) {
    names << n;
    readIt = true;
  };
  r.OnNumberCell = [&](int, int, int, double v, bool) { got.push_back(v); };
  r.ReadWorkbookData(file);
  EXPECT_EQ(names, (QStringList{QStringLiteral("Costs 1994"), QStringLiteral("Notes")}));
  EXPECT_EQ(got, (std::vector<double>{10, 20}));
}

TEST(XLSRead, GeneralFormatsAreTheGeneralNumberText) {
  const QStringList files = FixtureFiles();
  if (files.isEmpty())
    GTEST_SKIP() << "no spreadsheet fixtures";
  int general = 0, other = 0;
  for (const QString &file : files) {
    SCOPED_TRACE(file.toStdString());
    TXLSRead r;
    r.FileName = file;
    // The C locale is used by both sides of the comparison, because GeneralNumberText also gets
    // r.Locale.
    r.Locale = QLocale::c();
    r.OnSheet = [](const QString &, int, bool &readIt) { readIt = true; };
    r.OnNumberCell = [&](int, int, int xf, double v, bool) {
      // Each number cell's format is tried with five values: its own, a large negated one, a
      // repeating fraction, a small one and a mixed one. A format counts as different if any of
      // them shows text other than the general number text.
      for (const double x : {v, -v * 1e17, 1 / 3.0, 1e-7, 123456.75}) {
        if (r.IsGeneralFormat(xf)) {
          ++general;
          EXPECT_EQ(r.FormatValue(xf, x), GeneralNumberText(x, r.Locale)) << "xf " << xf;
        } else if (r.FormatValue(xf, x) != GeneralNumberText(x, r.Locale)) {
          ++other;
        }
      }
    };
    // Read errors are ignored here; only the counts collected up to that point matter.
    try {
      r.ReadWorkbook();
    } catch (const XLSError &) {
    }
  }
  // Both counts must be positive: general formats must occur in the fixtures, and some other
  // format must give text that differs from the general text.
  EXPECT_GT(general, 0);
  EXPECT_GT(other, 0);
}

// A globals part with one extra record after its opening record, then a worksheet with one cell.
// At every error level, reading must throw and report no cell, so the stream has to stop before
// the worksheet's cell is reached.
TEST(XLSRead, EncryptedStopsWhateverTheErrorLevel) {
  const QByteArray file = Record(0x0809, Words({0x0500, 0x0005, 0, 0})) + Record(0x002F, Words({0, 0})) +
                          Record(0x000A, {}) + Record(0x0809, Words({0x0500, 0x0010, 0, 0})) +
                          Record(0x0203, Words({0, 0, 0, 0, 0, 0, 0})) + Record(0x000A, {});
  for (auto level : {TXLSErrorLevel::xelException, TXLSErrorLevel::xelMessage, TXLSErrorLevel::xelIgnore}) {
    TXLSRead r;
    r.ErrorLevel = level;
    int cells = 0;
    r.OnNumberCell = [&](int, int, int, double, bool) { ++cells; };
    EXPECT_THROW(r.ReadWorkbookData(file), XLSError);
    EXPECT_EQ(cells, 0);
  }
}

// Per the test's name, this workbook has no format list, so index 15 must give the defaults:
// colour 0xFFFFFFFF, alignment and border 0, no date format and the Arial font.
TEST(XLSRead, FormatQueriesWithoutAFormatListGiveDefaults) {
  const QString file = kFixtures + QStringLiteral("/freexl/simple2003_3.xls");
  if (!QFile::exists(file))
    GTEST_SKIP();
  TXLSRead r;
  r.FileName = file;
  r.ReadWorkbook();
  EXPECT_EQ(r.CellColor(15), 0xFFFFFFFFu);
  EXPECT_EQ(r.CellAlignment(15), 0);
  EXPECT_EQ(r.CellBorder(15, 2), 0);
  EXPECT_FALSE(r.IsDateFormat(15));
  EXPECT_EQ(r.CellFont(15).name.toStdString(), "Arial");
}

TEST(XLSRead, BuiltInFormats) {
  const QString file = kFixtures + QStringLiteral("/freexl/simple2003.xls");
  if (!QFile::exists(file))
    GTEST_SKIP();
  TXLSRead r;
  r.FileName = file;
  r.Locale = QLocale(QLocale::English, QLocale::UnitedStates);
  r.ReadWorkbook();
  // the built-in XFs 0..15 use format 0; look for XFs by their format index
  EXPECT_THROW(r.FormatValue(100000, 1), XLSError);
  EXPECT_THROW(r.CellColor(100000), XLSError);
  try {
    r.CellColor(100000);
  } catch (const XLSError &e) {
    EXPECT_EQ(e.message().toStdString(), "Format index out of range (100000)");
  }
}

// For each case, the reported cell must arrive through the date or the number callback as listed.
// The reader must agree that its format is a date, and FormatValue must show the written text;
// cases whose file is absent are passed over.
TEST(XLSRead, PlainOldFilesShowCellsInTheirWrittenFormats) {
  const struct {
    const char *file;
    int row, col;
    bool date;
    const char *shown;
  } cases[] = {{"freexl/simple2003_21.xls", 1, 5, true, "23:34:04"},
               {"freexl/simple2003_21.xls", 3, 3, true, "1-Oct-67"},
               {"freexl/simple2003_3.xls", 3, 2, false, "67%"},
               {"freexl/simple2003_3.xls", 3, 3, true, "1-Oct-67"},
               {"freexl/simple2003_4.xls", 3, 3, true, "1-Oct-67"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const QString file = kFixtures + QLatin1Char('/') + QLatin1String(c.file);
    if (!QFile::exists(file))
      continue;
    TXLSRead r;
    r.FileName = file;
    r.Locale = QLocale(QLocale::English, QLocale::UnitedStates);
    int xf = -1;
    double value = 0;
    bool date = false;
    // Returns a callback that captures isDate by value and the rest by reference, so one helper
    // serves both callbacks; the last report for the wanted cell wins.
    auto take = [&](bool isDate) {
      return [&, isDate](int col, int row, int x, double v, bool) {
        if (row == c.row && col == c.col) {
          xf = x;
          value = v;
          date = isDate;
        }
      };
    };
    r.OnNumberCell = take(false);
    r.OnDateTimeCell = take(true);
    r.ReadWorkbook();
    // A negative xf means the wanted cell was never reported, so the checks after it would be
    // meaningless.
    ASSERT_GE(xf, 0);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(r.IsDateFormat(xf), c.date);
    EXPECT_EQ(r.FormatValue(xf, value).toStdString(), c.shown);
  }
}

// Values outside the range of calendar dates, infinities and NaN fall back to the general number
// text under a date mask, while an ordinary serial such as 24746 still shows as a date.
TEST(ExcelMask, DateFormatsOfNumbersBeyondTheCalendarShowTheNumber) {
  const QLocale c = QLocale::c();
  for (const double v : {1e300, -1e300, 1e9, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(TExcelMask(QStringLiteral("d-mmm-yy")).Format(v, c), GeneralNumberText(v, c));
  }
  EXPECT_EQ(TExcelMask(QStringLiteral("d-mmm-yy")).Format(24746, c).toStdString(), "1-Oct-67");
}

// Scientific and percent masks given an infinity or NaN must put the general number text first, in
// place of digits.
TEST(ExcelMask, NumberFormatsOfInfiniteValuesShowTheNumber) {
  const QLocale c = QLocale::c();
  for (const double v : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    for (const char *mask : {"0.00E+00", "##0.0E+0", "0.00%"}) {
      SCOPED_TRACE(mask);
      // The mask's literal text (here "%") stays around the number.
      EXPECT_TRUE(TExcelMask(QLatin1String(mask)).Format(v, c).startsWith(GeneralNumberText(v, c)));
    }
}
