#pragma once
// `TXLSForm`: view-only preview window of a spreadsheet workbook, one tab per worksheet.

#include "previews/spreadsheet/XLSRead.h"

#include <QWidget>
#include <functional>

class QMenu;
class QTabBar;
class QTableWidget;

namespace tarnwick::spreadsheet {

class TXLSForm : public QWidget {
  Q_OBJECT
public:
  static constexpr int GridCols = 64, GridRows = 256; // fixed row and column included

  explicit TXLSForm(QWidget *parent = nullptr);
  // Caption = full path; reads the first worksheet and fills the tabs.
  void LoadFile(const QString &path);
  // Reads the worksheet of tab `index` (the tabs are kept).
  void ReadSheet(int index);

  // Injectable for tests: the Save As dialog, error boxes and the shell verbs.
  std::function<QString(const QString &startPath)> askSaveName;
  std::function<void(const QString &message)> showError;
  std::function<void(const QString &path)> openFile, printFile;
  // After a successful Save As, with the new file's path.
  std::function<void(const QString &path)> savedAs;

  QTableWidget *Grid() const { return m_grid; }
  QTabBar *Tabs() const { return m_tabs; }
  QMenu *ContextMenu() const { return m_menu; }
  TXLSRead &XLSRead() { return m_read; }
  const QString &FileName() const { return m_fileName; }
  // Text and XF index of the grid cell for reader column `col`, row `row` (0-based).
  QString CellText(int col, int row) const;
  int CellXF(int col, int row) const;
  void SaveAs();

private:
  void clearGrid();
  void setCell(int col, int row, int xf, const QString *text);
  void fitSizes();

  TXLSRead m_read;
  QTabBar *m_tabs;
  QTableWidget *m_grid;
  QMenu *m_menu;
  QString m_fileName;
  bool m_fillTabs = false;
  bool m_busy = false;
};

} // namespace tarnwick::spreadsheet
