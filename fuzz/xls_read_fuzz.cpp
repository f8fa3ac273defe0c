// Workbook files are outside bytes: plain BIFF streams and compound files alike.
#include "previews/spreadsheet/XLSRead.h"

#include <QByteArray>
#include <cstdint>

using namespace tarnwick::spreadsheet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  // Each pass reads one of the first three sheets, because OnSheet marks only that sheet for
  // reading.
  for (int sheet = 0; sheet < 3; ++sheet) {
    TXLSRead r;
    r.FuncArgSeparator = QStringLiteral(",");
    r.MaxRow = 255;
    r.MaxCol = 63;
    r.OnSheet = [&](const QString &, int i, bool &readIt) { readIt = i == sheet; };
    // Number cells drive the format, colour, font and border look-ups with the cell's format
    // index; an XLSError from them is swallowed so that the read goes on.
    r.OnNumberCell = [&](int, int, int xf, double v, bool) {
      try {
        r.FormatValue(xf, v);
        r.CellColor(xf);
        r.CellFont(xf);
        r.CellBorder(xf, 4);
      } catch (const XLSError &) {
      }
    };
    r.OnFormulaCell = [](int, int, const QString &) {};
    try {
      r.ReadWorkbookData(bytes);
    } catch (const XLSError &) {
      // A workbook that throws ends all remaining passes.
      return 0;
    }
  }
  return 0;
}
