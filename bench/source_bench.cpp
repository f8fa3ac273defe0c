// The source code window against QScintilla itself and sed, in one run:
//  - a 40 MB C source opened and fully highlighted by the window, against a bare
//    QsciScintilla with the C++ lexer styling the same text;
//  - Replace All of 20,000 hits in a 5 MB text, against `sed -i s/needle/pin/g` on a copy.
// Usage: bench_source [WORKDIR]

#include "BenchSupport.h"
#include "previews/document/ScintillaInclude.h"
#include "previews/source/SourceCodeEditorForm.h"
#include "settings/Filters.h"

// Qt's signals and slots keywords may be turned off in this build, and the QScintilla header uses
// them. They are defined only around that include and undefined right after it.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexercpp.h>
#undef signals
#undef slots

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using tarnwick::bench::Milliseconds;
using S = QsciScintillaBase;

namespace {

// About `size` bytes of real C from the system headers.
QByteArray CSource(qint64 size) {
  // Concatenates headers until size is reached; the last file can push the total past it. If
  // headers run out, the text is extended with copies of its own start. For example, 15 MB grows
  // to 30 MB, then left(10 MB) brings it to 40 MB. If no header can be read, the result stays
  // empty.
  QByteArray out;
  QDirIterator it(QStringLiteral("/usr/include"), {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
  while (out.size() < size && it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly))
      out += f.readAll();
  }
  while (out.size() < size && !out.isEmpty())
    out += out.left(size - out.size());
  return out;
}

// Editor and lexer setup happen before the timer starts. 65001 selects UTF-8 in Scintilla, and
// COLOURISE from 0 to -1 styles the whole document.
double BareLexing(const QByteArray &text) {
  QsciScintilla editor;
  QsciLexerCPP lexer;
  editor.setLexer(&lexer);
  QElapsedTimer t;
  t.start();
  editor.SendScintilla(S::SCI_SETCODEPAGE, 65001);
  editor.SendScintilla(S::SCI_APPENDTEXT, static_cast<unsigned long>(text.size()), text.constData());
  editor.SendScintilla(S::SCI_COLOURISE, 0UL, -1L);
  return Milliseconds(t);
}

// Building the window is outside the timer. Colourising after LoadFile forces full highlighting,
// so this does the same work as BareLexing.
double WindowOpen(const QString &path) {
  tarnwick::source::TSourceCodeEditorForm window(tarnwick::settings::DefaultFilters());
  QElapsedTimer t;
  t.start();
  window.LoadFile(path);
  window.RAHLEditor1()->SendScintilla(S::SCI_COLOURISE, 0UL, -1L);
  return Milliseconds(t);
}

// Takes the fastest of the runs that f measures itself.
double Best(int runs, const std::function<double()> &f) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i)
    best = std::min(best, f());
  return best;
}

} // namespace

int main(int argc, char **argv) {
  // Keeps any platform already set and falls back to offscreen otherwise.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QTemporaryDir scratch;
  const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();

  // 40 << 20 is 40 MiB.
  const QByteArray c = CSource(40LL << 20);
  const QString cPath = work + QStringLiteral("/big.c");
  {
    QFile f(cPath);
    f.open(QIODevice::WriteOnly);
    f.write(c);
  }
  const double bare = Best(3, [&] { return BareLexing(c); });
  const double window = Best(3, [&] { return WindowOpen(cPath); });
  std::printf("open+highlight %.1f MB C: window %.0f ms, QScintilla alone %.0f ms, ratio %.2f (goal <= 2)\n",
              c.size() / 1048576.0, window, bare, window / bare);

  // 5 MB with 20,000 hits.
  QByteArray text;
  const QByteArray filler(240, 'x');
  // The first 20,000 lines are "needle " plus 240 x's plus a newline, 248 bytes each, 4,960,000
  // bytes in all. After that come 61-byte lines until 5 MiB (5,242,880 bytes), which is about
  // 4,638 more. This gives exactly one hit per line in the first part.
  for (int i = 0; text.size() < (5 << 20); ++i)
    text += (i < 20000 ? QByteArray("needle ") : QByteArray()) + filler.left(i < 20000 ? 240 : 60) + '\n';
  const QString tPath = work + QStringLiteral("/replace.txt");
  auto writeText = [&] {
    QFile f(tPath);
    f.open(QIODevice::WriteOnly);
    f.write(text);
  };
  // The file is rewritten before every run because sed -i changes it in place. Writing is outside
  // the timer, while sed's process start-up is inside it.
  const double sed = Best(3, [&] {
    writeText();
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("sed"), {QStringLiteral("-i"), QStringLiteral("s/needle/pin/g"), tPath});
    return Milliseconds(t);
  });
  int hits = 0;
  // A fresh window loads a fresh copy each run, and only the ReplaceAllFrom call is timed. hits
  // keeps the count from the last run.
  const double replace = Best(3, [&] {
    writeText();
    tarnwick::source::TSourceCodeEditorForm w(tarnwick::settings::DefaultFilters());
    w.LoadFile(tPath);
    QElapsedTimer t;
    t.start();
    hits = w.ReplaceAllFrom(QStringLiteral("needle"), QStringLiteral("pin"), {true, false}, 0);
    return Milliseconds(t);
  });
  std::printf("replace all %d hits in %.1f MB: window %.0f ms, sed %.0f ms, ratio %.2f (goal <= 3)\n", hits,
              text.size() / 1048576.0, replace, sed, replace / sed);
  return 0;
}
