#pragma once
// `TXLSRead`: reads BIFF2 to BIFF8 workbooks and reports one worksheet's cells through callbacks.

#include "previews/spreadsheet/ExcelMask.h"
#include "previews/spreadsheet/XLSError.h"

#include <QByteArray>
#include <QList>
#include <QLocale>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwick::spreadsheet {

class CompoundFile;

enum class TXLSErrorLevel { xelException, xelMessage, xelIgnore };

struct TXLSFont {
  QString name = QStringLiteral("Arial");
  double size = 10;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  int colorIndex = 0x7FFF;
  quint32 color = 0xFF000000;
  int charset = 0;
};

struct TXLSFormatRun {
  int position;
  int font;
};

class TXLSRead {
public:
  // Internal version codes.
  enum { Biff2 = 1, Biff3 = 2, Biff4 = 3, Biff5Plain = 4, Biff5 = 5, Biff8 = 6 };

  QString FileName;
  QString StrTRUE = QStringLiteral("TRUE");
  QString StrFALSE = QStringLiteral("FALSE");
  TXLSErrorLevel ErrorLevel = TXLSErrorLevel::xelMessage;
  QString FuncArgSeparator;
  QLocale Locale;
  // Cells beyond these (0-based, -1: no limit) are not generated from shared formulas.
  int MaxRow = -1, MaxCol = -1;

  std::function<void(int)> OnProgress;
  std::function<void(int id, int length, const uchar *data)> OnRecord, OnUnhandled;
  std::function<void(int col, int row, int xf)> OnBlankCell;
  std::function<void(int col, int row, int xf, bool value, bool isFormulaValue)> OnBoolCell;
  std::function<void(int col, int row, int xf, double value, bool isFormulaValue)> OnNumberCell, OnDateTimeCell;
  std::function<void(int col, int row, int xf, const QString &value, bool isFormulaValue)> OnStringCell;
  // An error value ("#DIV/0!"...); when unassigned it goes to OnStringCell.
  std::function<void(int col, int row, int xf, const QString &text, bool isFormulaValue)> OnErrorCell;
  std::function<void(int col, int row, int xf, const QString &value, const QList<TXLSFormatRun> &runs)> OnRichCell;
  std::function<void(int col, int row, const QString &formula)> OnFormulaCell;
  std::function<void(int col1, int col2, int xf, int width)> OnCol;
  std::function<void(int row, int col1, int col2, int xf, int height)> OnRow;
  std::function<void(const QString &name, int index, bool &readIt)> OnSheet;
  // Shown for xelException errors (the reader never opens a window itself).
  std::function<void(const QString &message)> OnError;

  TXLSRead();
  ~TXLSRead();

  // Opens FileName, reads it and closes it. Opening errors and an encrypted workbook throw XLSError.
  void ReadWorkbook();
  // The same over the bytes of a file held in memory.
  void ReadWorkbookData(const QByteArray &fileBytes);

  quint32 CellColor(int xf) const;
  TXLSFont CellFont(int xf) const;
  int CellAlignment(int xf) const;
  int CellBorder(int xf, int side) const;
  bool IsDateFormat(int xf) const;
  QString FormatValue(int xf, double value) const;
  // FormatValue(xf, v) is GeneralNumberText(v, Locale) for every v.
  bool IsGeneralFormat(int xf) const;
  QString FormulaText(const uchar *tokens, int length, int baseRow, int baseCol, const uchar *end = nullptr) const;

  int BiffVersion() const { return m_fileVersion; }
  bool Is1904() const { return m_1904; }
  QStringList SheetNames() const;
  // The sheet name shown for a plain single-sheet file.
  QString PlainSheetName() const;

  static QString ErrorText(int code);
  static double RKValue(quint32 rk);
  static QString CellName(int col, int row, bool absCol, bool absRow);

private:
  void readBytes(const QByteArray &fileBytes, const CompoundFile *storage);
  struct Impl;
  std::unique_ptr<Impl> d;
  int m_fileVersion = 0;
  bool m_1904 = false;
  bool m_reading = false;
};

} // namespace tarnwick::spreadsheet
