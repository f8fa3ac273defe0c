/*
 * Turns trash, copy and move arguments into calls on the explorer's file operations, and their
 * results into error lines and an exit status. ParseOptions keeps operands as the caller's raw
 * bytes, so names that are not valid UTF-8 survive. Transfer either puts all sources into an
 * existing folder or renames a single source to DEST. Every name conflict gets one fixed answer.
 */
#include "cli/FileCommands.h"

#include "cli/CliCommands.h"
#include "explorer/core/FileOperation.h"

#include <QFile>

#include <sys/stat.h>

namespace tarnwick::cli {

namespace ex = tarnwick::explorer;

namespace {

// The arguments as the bytes the caller passed: names that are not valid UTF-8 do not
// survive QString, so they are taken from the process's own command line when it matches.
QList<QByteArray> ArgumentBytes(const QStringList &args) {
  QList<QByteArray> bytes;
  for (const QString &a : args)
    bytes.append(QFile::encodeName(a));
  // /proc/self/cmdline holds the arguments NUL-separated with a trailing NUL; if it cannot be
  // read, the re-encoded QStrings are used.
  QFile cmdline(QStringLiteral("/proc/self/cmdline"));
  if (!cmdline.open(QIODevice::ReadOnly))
    return bytes;
  QList<QByteArray> raw = cmdline.readAll().split('\0');
  if (!raw.isEmpty() && raw.last().isEmpty())
    raw.removeLast();
  if (raw.size() < args.size())
    return bytes;
  // Earlier entries, such as the program and subcommand names, are dropped. With 5 raw entries and
  // 3 args, raw[2..4] are compared, and any mismatch falls back to the re-encoded names.
  raw = raw.mid(raw.size() - args.size());
  for (qsizetype i = 0; i < args.size(); ++i)
    if (QFile::decodeName(raw[i]) != args[i])
      return bytes;
  return raw;
}

QByteArray WithoutTrailingSlashes(QByteArray path) {
  // The size check keeps "/" intact while "a//" becomes "a".
  while (path.size() > 1 && path.endsWith('/'))
    path.chop(1);
  return path;
}

bool IsFolder(const QByteArray &path) {
  struct stat st {};
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct TParsed {
  QList<QByteArray> operands;
  bool overwrite = false;
  QString bad;
};

// After "--" every argument is an operand, and a lone "-" is always one. For --skip and
// --overwrite the last one given wins. Parsing goes on past unknown options, so `bad` names the
// last one.
TParsed ParseOptions(const QStringList &args, bool conflictOptions) {
  TParsed parsed;
  const QList<QByteArray> bytes = ArgumentBytes(args);
  bool options = true;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (options && a == QLatin1String("--"))
      options = false;
    else if (options && conflictOptions && a == QLatin1String("--skip"))
      parsed.overwrite = false;
    else if (options && conflictOptions && a == QLatin1String("--overwrite"))
      parsed.overwrite = true;
    else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1)
      parsed.bad = QStringLiteral("unknown option ") + a;
    else
      parsed.operands.append(bytes[i]);
  }
  return parsed;
}

// A skip fails only when skipsFail is set. A skip that does not fail stays silent if its message
// ends in "exists, skipped".
int Report(const ex::TFileOpResult &result, QTextStream &err, bool skipsFail) {
  bool failed = false;
  for (const ex::TItemResult &item : result.items) {
    if (item.outcome == ex::TItemOutcome::Done)
      continue;
    const bool isFailure = item.outcome == ex::TItemOutcome::Failed || skipsFail;
    failed = failed || isFailure;
    if (isFailure || !item.message.endsWith(QLatin1String("exists, skipped")))
      err << "tarnwick-cli: " << item.message << "\n";
  }
  return failed ? ExitFailure : ExitOk;
}

int Transfer(ex::TTransfer kind, const QString &name, const QStringList &args, QTextStream &err) {
  const TParsed parsed = ParseOptions(args, true);
  if (!parsed.bad.isEmpty() || parsed.operands.size() < 2) {
    err << "tarnwick-cli: " << name << ": "
        << (parsed.bad.isEmpty() ? QStringLiteral("needs SRC... DEST") : parsed.bad) << "\n";
    return ExitUsage;
  }
  ex::TFileOpCallbacks callbacks;
  const bool overwrite = parsed.overwrite;
  callbacks.askConflict = [overwrite](const QByteArray &, const QByteArray &) {
    return overwrite ? ex::TConflictChoice::Overwrite : ex::TConflictChoice::Skip;
  };
  const QByteArray dest = WithoutTrailingSlashes(parsed.operands.last());
  std::vector<QByteArray> sources;
  for (qsizetype i = 0; i + 1 < parsed.operands.size(); ++i)
    sources.push_back(WithoutTrailingSlashes(parsed.operands[i]));
  ex::TFileOpResult result;
  // `copy a b` where b is no folder makes b a copy of a; several sources need an existing folder.
  if (IsFolder(dest)) {
    result = ex::TransferItems(kind, sources, dest, callbacks);
  } else if (sources.size() == 1) {
    result = ex::TransferItemTo(kind, sources.front(), dest, callbacks);
  } else {
    err << "tarnwick-cli: " << name << ": " << QFile::decodeName(dest) << ": not a folder\n";
    return ExitFailure;
  }
  return Report(result, err, false);
}

} // namespace

int TrashCommand(const QStringList &args, QTextStream &, QTextStream &err) {
  const TParsed parsed = ParseOptions(args, false);
  if (!parsed.bad.isEmpty() || parsed.operands.isEmpty()) {
    err << "tarnwick-cli: trash: " << (parsed.bad.isEmpty() ? QStringLiteral("needs PATH...") : parsed.bad) << "\n";
    return ExitUsage;
  }
  std::vector<QByteArray> paths;
  for (const QByteArray &p : parsed.operands)
    paths.push_back(WithoutTrailingSlashes(p));
  // Unlike copy and move, trash counts any item that is not Done as a failure.
  return Report(ex::TrashItems(paths), err, true);
}

int CopyCommand(const QStringList &args, QTextStream &, QTextStream &err) {
  return Transfer(ex::TTransfer::Copy, QStringLiteral("copy"), args, err);
}

int MoveCommand(const QStringList &args, QTextStream &, QTextStream &err) {
  return Transfer(ex::TTransfer::Move, QStringLiteral("move"), args, err);
}

} // namespace tarnwick::cli
