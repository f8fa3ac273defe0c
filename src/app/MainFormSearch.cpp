// Tools > Find Files and Search Text: the windows, the find-results mode of the left list,
// and opening a match at its offset.

#include "app/MainForm.h"
#include "explorer/FileListView.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/Categories.h"
#include "explorer/core/FileListModel.h"
#include "previews/PreviewWindow.h"
#include "previews/find/FindFormDlg.h"
#include "previews/find/FindTarget.h"
#include "previews/hex/HexEditor.h"
#include "previews/hex/HexEditorForm.h"
#include "previews/source/SourceCodeEditorForm.h"
#include "tools/search/FindFileForm.h"
#include "tools/search/SearchTextForm.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QStringDecoder>
#include <QMdiSubWindow>

#include <exception>

namespace tarnwick::app {

using explorer::TFileListView;

namespace {

// The text position at or before byte `offset` of a file: UTF-8 (else Latin-1) characters of
// the bytes before it, each CR LF taken as one line break.
qint64 TextPositionBefore(const QString &path, qint64 offset) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray prefix = file.read(offset);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(prefix);
  const qint64 chars = utf8.hasError() ? prefix.size() : text.size();
  return std::max<qint64>(0, chars - prefix.count("\r\n"));
}

} // namespace

// InitSearch registers two tool commands. Each one builds its window on first use only. Later
// calls just restore the window, raise it and activate it.
void TMainForm::InitSearch() {
  BuildToolCommand("mnuFindFiles", [this] {
    if (!m_findFileForm) {
      // The find-files window drives the left list m_l through these callbacks in this order.
      // Begin is called before any rows arrive, AddRows is called for each batch of paths, and
      // ShowCount updates the count. Finish selects m_l and returns the text of status panel 1.
      // Leave gives the list back to folder listing.
      tools::TFindResultsTarget target;
      target.Begin = [this] {
        m_statusPanel0->setText(QStringLiteral("0 file"));
        m_statusPanel1->clear();
        // Find-results mode must be set before AddRows runs, so that the model receives the found
        // paths in that mode.
        m_l->SetFindResultsMode(true);
        m_activeList = m_l;
        UpdateMenuItems();
      };
      target.AddRows = [this](const QList<QByteArray> &paths) { m_l->Model()->AddFindResults(paths); };
      target.ShowCount = [this](int count) { m_statusPanel0->setText(QString::number(count) + QStringLiteral(" file(s)")); };
      target.Finish = [this] {
        lClick(m_l);
        setWindowTitle(QStringLiteral("Tarnwick - Find Files"));
        return m_statusPanel1->text();
      };
      target.Leave = [this](bool searchRun) {
        // Leave does nothing when the list has already left find-results mode, so a repeated call
        // is harmless.
        if (!m_l->Model()->FindResultsMode())
          return;
        m_l->SetFindResultsMode(false);
        // The folder of the tree m_t is listed again only after a search has run, which replaces
        // the results in the list.
        if (searchRun)
          ListFolder(m_t);
        UpdateMenuItems();
      };
      m_findFileForm = new tools::TFindFileForm(std::move(target), m_trayLaunch, this);
    }
    m_findFileForm->showNormal();
    m_findFileForm->raise();
    m_findFileForm->activateWindow();
  });

  BuildToolCommand("SearchText1", [this] {
    if (!m_searchTextForm) {
      auto *form = new tools::TSearchTextForm(m_trayLaunch, this);
      // The window for a match is chosen by file category. Source code opens in the source window
      // with the matched bytes selected. Documents open in the document window, which searches
      // from the match. Every other category opens in the hex window.
      form->OpenAtMatch = [this, form](const QString &path, qint64 offset, qint64 length) {
        const auto category = explorer::CategoryOf(explorer::ExtensionOf(QFileInfo(path).fileName()), m_filters);
        if (category == explorer::pcSourceCode) {
          // The source window holds the file's bytes: the byte offset is its position.
          auto *window = qobject_cast<source::TSourceCodeEditorForm *>(OpenSourceWindow(path));
          if (QMdiSubWindow *sub = m_mdi->activeSubWindow())
            sub->showMaximized();
          // A length of 0 opens the file with nothing selected. MarkAll makes this call with (0,
          // 0).
          if (window && length > 0)
            window->SelectBytes(offset, length);
          return;
        }
        if (category != explorer::pcDocument) {
          OpenMatchInHexWindow(path, offset, length);
          return;
        }
        // Document files: the document window, the search text found from the match on.
        previews::TPreviewWindow *window = OpenDocumentWindow(path);
        if (QMdiSubWindow *sub = m_mdi->activeSubWindow())
          sub->showMaximized();
        // A null window, or one that is not a TFindTarget, just stays open with no search.
        auto *target = dynamic_cast<find::TFindTarget *>(window);
        const tools::TContext &context = form->Scanner.Settings.Context;
        // With offset 0 no search runs. Otherwise the search starts at the match's text position.
        // For example, ASCII bytes "ab\r\ncd" with a match at byte 4 give 4 characters minus one
        // CR LF, so the search starts at position 3.
        if (target && offset > 0)
          target->FindAndSelect(QString::fromUtf8(context.Pattern()),
                                find::TSearchOptions{context.CaseSensitive(), context.WholeWord()},
                                TextPositionBefore(path, offset));
      };
      // Mark-all is offered only for document files, the one category that OpenAtMatch opens in
      // the document window.
      form->CanMarkAll = [this](const QString &path) {
        return explorer::CategoryOf(explorer::ExtensionOf(QFileInfo(path).fileName()), m_filters) == explorer::pcDocument;
      };
      form->MarkAll = [form](const QString &path, const QByteArray &text, bool caseSensitive) {
        // The file is opened at its start, and pending events are processed so that the new window
        // is shown and active. The shared find dialog then marks all matches in it.
        form->OpenAtMatch(path, 0, 0);
        QCoreApplication::processEvents();
        find::TFindFormDlg &dialog = find::FindFormDlg();
        // Driven holds the text and case setting only for this one MarkAllClick. It is reset
        // afterwards, so the user's own later use of the dialog is not driven.
        dialog.Driven = find::TFindFormDlg::TDriven{QString::fromUtf8(text), caseSensitive};
        dialog.MarkAllClick();
        dialog.Driven.reset();
      };
      // The search window's mark colour is passed on to the shared find dialog, so all marks use
      // the same colour.
      connect(form, &tools::TSearchTextForm::MarkColorChanged, this,
              [](const QColor &color) { find::FindFormDlg().SetMarkColor(color); });
      m_searchTextForm = form;
    }
    m_searchTextForm->show();
    m_searchTextForm->raise();
    m_searchTextForm->activateWindow();
  });
}

// A match opens in the hex window, maximised, with the matched bytes selected.
void TMainForm::OpenMatchInHexWindow(const QString &path, qint64 offset, qint64 length) {
  // The whole subwindow that is active after opening is maximised, even when nothing is then
  // selected.
  previews::THexEditorForm_M *window = OpenHexWindow(path);
  if (QMdiSubWindow *sub = m_mdi->activeSubWindow())
    sub->showMaximized();
  // An offset or length of zero or less opens the file without a selection.
  if (!window || !window->HexEditor1 || offset <= 0 || length <= 0)
    return;
  try {
    window->HexEditor1->SetSelStart(offset);
    // The selection end is inclusive. For example, offset 100 with length 4 selects bytes 100 to
    // 103.
    window->HexEditor1->SetSelEnd(offset + length - 1);
  } catch (const std::exception &) { // the file shrank since the search
  }
}

} // namespace tarnwick::app
