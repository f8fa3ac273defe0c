// Tools > Find Files and Search Text: the windows, the find-results mode of the left list,
// and opening a match at its offset.

#include "app/MainForm.h"
#include "explorer/FileListView.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/FileListModel.h"
#include "tools/search/FindFileForm.h"

#include <QLabel>

namespace tarnwick::app {

using explorer::TFileListView;

void TMainForm::InitSearch() {
  BuildToolCommand("mnuFindFiles", [this] {
    if (!m_findFileForm) {
      tools::TFindResultsTarget target;
      target.Begin = [this] {
        m_statusPanel0->setText(QStringLiteral("0 file"));
        m_statusPanel1->clear();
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
        if (!m_l->Model()->FindResultsMode())
          return;
        m_l->SetFindResultsMode(false);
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
}

} // namespace tarnwick::app
