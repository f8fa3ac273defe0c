/*
 * Implements `find` and `search` on the search tool's file walker and text scanner, printing each
 * hit as one line of raw bytes. Each command parses options by hand, stops with ExitUsage at the
 * first bad argument, and checks that DIR is a folder. It then runs the walk to the end before
 * returning. Like grep, each returns ExitOk when something matched and ExitFailure when nothing
 * did.
 */
#include "cli/SearchCommand.h"

#include "cli/CliCommands.h"
#include "settings/NameHelpers.h"
#include "tools/search/core/ContextScanner.h"
#include "tools/search/core/FileSearch.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string>

namespace tarnwick::cli {

using namespace tarnwick::tools;

namespace {

// Raw bytes to standard output (paths need not be valid UTF-8), buffered.
class RawOut {
public:
  // The stream is flushed first so that text already queued there comes before the raw bytes.
  explicit RawOut(QTextStream &out) : m_out(out) { m_out.flush(); }
  ~RawOut() { flush(); }
  void write(const QByteArray &bytes) {
    m_buffer.append(bytes.constData(), size_t(bytes.size()));
    // Writes out in chunks once the buffer passes 64 KiB.
    if (m_buffer.size() > (1 << 16))
      flush();
  }
  void flush() {
    // Any stream with a device, or with no string, gets the bytes directly on stdout. Only a
    // QString-backed stream receives them, decoded as file names.
    if (m_out.device() || m_out.string() == nullptr) {
      std::fwrite(m_buffer.data(), 1, m_buffer.size(), stdout);
      std::fflush(stdout);
    } else {
      m_out << QFile::decodeName(QByteArray::fromStdString(m_buffer));
    }
    m_buffer.clear();
  }

private:
  QTextStream &m_out;
  std::string m_buffer;
};

int Fail(QTextStream &err, const QString &why) {
  err << "tarnwick-cli: " << why << "\n";
  err.flush();
  return ExitUsage;
}

// On success `i` points at the consumed value. When the option is the last argument, `i` is left
// unchanged.
bool TakeValue(const QStringList &args, qsizetype &i, QString &value) {
  if (i + 1 >= args.size())
    return false;
  value = args[++i];
  return true;
}

// Letters in either case, with optional commas, OR their bits together: "r,H" gives
// faReadOnly|faHidden, and "" gives 0. Any other character rejects the whole text.
std::optional<int> ParseAttributes(const QString &text) {
  int bits = 0;
  for (const QChar c : text) {
    switch (c.toLower().unicode()) {
    case 'r': bits |= faReadOnly; break;
    case 'h': bits |= faHidden; break;
    case 's': bits |= faSysFile; break;
    case 'a': bits |= faArchive; break;
    case 'd': bits |= faDirectory; break;
    case ',': break;
    default: return std::nullopt;
    }
  }
  return bits;
}

bool IsFolder(const QString &path) { return QFileInfo(path).isDir(); }

class PrintSink : public TScanSink {
public:
  explicit PrintSink(RawOut &out) : m_out(out) {}
  bool ContextFound(const QByteArray &fileName, qint64, qint64 pos) override {
    m_line = fileName;
    m_line += ':';
    m_line += QByteArray::number(pos);
    m_line += '\n';
    m_out.write(m_line);
    return true;
  }

private:
  RawOut &m_out;
  QByteArray m_line;
};

} // namespace

int FindCommand(const QStringList &args, QTextStream &out, QTextStream &err) {
  // Names default to *.*. Only one DIR may be given; a second one is an error.
  QString dir, names = QStringLiteral("*.*"), value;
  TFindFilter filter;
  bool recurse = true;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QLatin1String("--name")) {
      if (!TakeValue(args, i, names) || names.isEmpty())
        return Fail(err, QStringLiteral("find: --name needs MASKS"));
    } else if (a == QLatin1String("--newer") || a == QLatin1String("--older")) {
      if (!TakeValue(args, i, value))
        return Fail(err, QStringLiteral("find: %1 needs a date").arg(a));
      const QDate day = QDate::fromString(value, Qt::ISODate);
      if (!day.isValid())
        return Fail(err, QStringLiteral("find: not a date (YYYY-MM-DD): ") + value);
      (a == QLatin1String("--newer") ? filter.firstDay : filter.lastDay) = day;
    } else if (a == QLatin1String("--min-size") || a == QLatin1String("--max-size")) {
      bool ok = false;
      // A missing value leaves ok false, so it fails the same way as a bad or negative number.
      const qint64 n = TakeValue(args, i, value) ? value.toLongLong(&ok) : 0;
      if (!ok || n < 0)
        return Fail(err, QStringLiteral("find: %1 needs a number of bytes").arg(a));
      (a == QLatin1String("--min-size") ? filter.minBytes : filter.maxBytes) = n;
    } else if (a == QLatin1String("--attr")) {
      const auto bits = TakeValue(args, i, value) ? ParseAttributes(value) : std::nullopt;
      if (!bits)
        return Fail(err, QStringLiteral("find: --attr takes letters of r, h, s, a, d"));
      filter.attributes = *bits;
    } else if (a == QLatin1String("--no-recurse")) {
      recurse = false;
    } else if (a.startsWith(QLatin1String("--")) || !dir.isEmpty()) {
      return Fail(err, QStringLiteral("find: unexpected argument ") + a);
    } else {
      dir = a;
    }
  }
  if (dir.isEmpty())
    return Fail(err, QStringLiteral("find: missing DIR"));
  if (!IsFolder(dir))
    return Fail(err, QStringLiteral("find: not a folder: ") + dir);
  const TFindCriteria criteria(names);
  RawOut raw(out);
  bool found = false;
  TFileSearch search;
  search.SearchFile = WithSlash(QFile::encodeName(dir)) + "*.*";
  search.RecurseSubFolders = recurse;
  search.PumpIntervalMs = 0;
  search.OnFileFind = [&](const QByteArray &folder, const TFindRecord &e) {
    // The walker lists everything under DIR; the name masks and the filter are applied here.
    if (!criteria.Matches(QFile::decodeName(e.name), e.IsFolder()) || !filter.Accepts(e))
      return;
    // The folder as the walker passes it is prefixed to the name, and the bytes are written
    // unchanged.
    raw.write(folder + e.name + '\n');
    found = true;
  };
  search.Execute();
  return found ? ExitOk : ExitFailure;
}

int SearchCommand(const QStringList &args, QTextStream &out, QTextStream &err) {
  QStringList positional;
  QString mask = QStringLiteral("*.*");
  TScanSettings settings;
  settings.Files = QStringLiteral("*");
  settings.Context.SetBufferSizeKb(1024);
  bool recurse = true;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QLatin1String("--mask")) {
      if (!TakeValue(args, i, mask) || mask.isEmpty())
        return Fail(err, QStringLiteral("search: --mask needs MASKS"));
    } else if (a == QLatin1String("--case")) {
      settings.Context.SetCaseSensitive(true);
    } else if (a == QLatin1String("--word")) {
      settings.Context.SetWholeWord(true);
    } else if (a == QLatin1String("--first")) {
      settings.Context.SetFirstEntryOnly(true);
    } else if (a == QLatin1String("--no-recurse")) {
      recurse = false;
    } else if (a == QLatin1String("--")) {
      // Everything after "--" is positional, so a TEXT beginning with "--" can be searched.
      positional << args.mid(i + 1);
      break;
    } else if (a.startsWith(QLatin1String("--"))) {
      return Fail(err, QStringLiteral("search: unexpected argument ") + a);
    } else {
      positional << a;
    }
  }
  if (positional.size() != 2)
    return Fail(err, QStringLiteral("search needs DIR and TEXT"));
  if (positional[1].isEmpty())
    return Fail(err, QStringLiteral("search: empty TEXT"));
  if (!IsFolder(positional[0]))
    return Fail(err, QStringLiteral("search: not a folder: ") + positional[0]);
  settings.Directory = QFile::encodeName(positional[0]);
  settings.Recursive = recurse;
  settings.Context.SetContextAsString(positional[1].toUtf8());
  // *.* means every file; any other mask is split into the extensions the scanner checks.
  settings.AllFiles = mask == QLatin1String("*.*");
  settings::ParseMaskExtensions(mask, settings.Extensions);
  RawOut raw(out);
  PrintSink sink(raw);
  // Nothing sets this flag, so the scan runs to completion.
  const std::atomic_bool stop{false};
  TScanJob job(settings, sink, stop);
  const TScanTotals totals = job.Run();
  // Matches already found reach stdout before any error text.
  raw.flush();
  if (totals.error)
    return Fail(err, QStringLiteral("search: ") + totals.errorText);
  return totals.matches > 0 ? ExitOk : ExitFailure;
}

} // namespace tarnwick::cli
