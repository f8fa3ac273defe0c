// Document window figures, each against its budget or outside tool in the same run:
//  - opening a 40 MB plain text file until the editor's first paint (budget 0.5 s);
//  - Replace All of 20,000 hits in a 5 MB text against `sed s/.../.../g` on the same file
//    (budget 3x sed).

#include "BenchSupport.h"
#include "previews/document/RichEditForm.h"
#include "previews/document/ScintillaInclude.h"
#include "previews/find/FindFormDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace tarnwick;

namespace {

// Records only that a paint reached the watched object. Returning false lets every event go on to
// its target as usual.
class PaintWatch : public QObject {
public:
  bool painted = false;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint)
      painted = true;
    return false;
  }
};

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

// Holds the load part of the latest opening, so main can print the load time of whichever run was
// fastest.
double g_loadMs = 0;

// Times from creating the window to its editor's first paint, so construction, loading and showing
// all count.
double openToFirstPaint(const QString &path) {
  QElapsedTimer t;
  t.start();
  auto *w = new document::TRichEditForm_M;
  w->resize(1000, 700);
  w->OpenFile(path, false);
  g_loadMs = bench::Milliseconds(t);
  PaintWatch watch;
  w->PlainEditor()->viewport()->installEventFilter(&watch);
  w->show();
  // Processes events in slices of up to 5 ms until the viewport reports a paint; a window that
  // never paints keeps this loop running.
  while (!watch.painted)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double ms = bench::Milliseconds(t);
  w->SetModified(false);
  delete w;
  return ms;
}

double sedMilliseconds(const QString &sed, const QString &path) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  // sed writes the edited text to stdout, which goes to the null device. The file itself is not
  // changed, so all three runs see the same text.
  p.start(sed, {QStringLiteral("s/needle/thread/g"), path});
  p.waitForFinished(-1);
  return bench::Milliseconds(t);
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;

  // 1. A 40 MB text file to the first paint.
  QByteArray big;
  big.reserve(40 * 1000 * 1000 + 100);
  // Appends numbered lines until the buffer holds 40,000,000 bytes. The last line can pass that a
  // little, so the printed size is taken from the buffer.
  for (int i = 0; big.size() < 40 * 1000 * 1000; ++i)
    big += "Line " + QByteArray::number(i) + ": the quick brown fox jumps over the lazy dog, caf\xc3\xa9 na\xc3\xafve.\n";
  const QString bigPath = dir.filePath(QStringLiteral("big.txt"));
  writeFile(bigPath, big);
  double best = 1e9, bestLoad = 0;
  for (int run = 0; run < 3; ++run) {
    const double ms = openToFirstPaint(bigPath);
    // Keeps the load time of the fastest run, so both printed figures come from the same opening.
    if (ms < best) {
      best = ms;
      bestLoad = g_loadMs;
    }
  }
  std::printf("open %.1f MB text to first paint: %.0f ms, of which loading %.0f ms (budget 500 ms, %.2fx of budget)\n",
              big.size() / 1e6, best, bestLoad, best / 500.0);

  // 2. Replace All, 20,000 hits in 5 MB, against sed.
  QByteArray text;
  // Builds 20,000 lines of "needle ", 243 x's and a newline, 251 bytes each: 5,020,000 bytes with
  // exactly one hit per line.
  for (int i = 0; i < 20000; ++i) {
    text += "needle ";
    text += QByteArray(243, 'x');
    text += '\n';
  }
  const QString path = dir.filePath(QStringLiteral("replace.txt"));
  writeFile(path, text);
  const QString sed = QStandardPaths::findExecutable(QStringLiteral("sed"));
  double sedBest = 1e9, oursBest = 1e9;
  QString report;
  // Routes the information prompt to this lambda, which stores its text for the printed line.
  previews::PreviewPrompts().Information = [&report](QWidget *, const QString &text) { report = text; };
  for (int run = 0; run < 3; ++run) {
    if (!sed.isEmpty())
      sedBest = std::min(sedBest, sedMilliseconds(sed, path));
    // Each run opens a new window on the file, which is not saved here, so every run replaces the
    // same 20,000 hits.
    document::TRichEditForm_M w;
    w.OpenFile(path, false);
    find::TFindFormDlg dlg;
    dlg.ShowFor(&w);
    dlg.FindBox()->setEditText(QStringLiteral("needle"));
    dlg.ReplaceBox()->setEditText(QStringLiteral("thread"));
    dlg.MatchCaseBox()->setChecked(true); // as sed without the I flag
    QElapsedTimer t;
    // Times only the Replace All click; opening the file and setting up the dialog fall outside
    // the timing.
    t.start();
    dlg.ReplaceAllClick();
    oursBest = std::min(oursBest, bench::Milliseconds(t));
    w.SetModified(false);
  }
  std::printf("replace all in %.1f MB (\"%s\"): %.1f ms; sed %.1f ms; ratio %.2f (budget 3)\n", text.size() / 1e6,
              qPrintable(report),
              oursBest, sedBest, sed.isEmpty() ? 0.0 : oursBest / sedBest);
  return 0;
}
