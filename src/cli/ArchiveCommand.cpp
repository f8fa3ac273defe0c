/*
 * Runs the `archive` subcommands: each handler strips its own options from the argument list,
 * checks what remains, sets up one archive engine object and starts it. Engine errors reach the
 * user through an Outcome, which hooks the engine's OnError callback, prints each formatted line
 * to err and counts it. That count, together with the engine's own failure count where there is
 * one, decides between ExitOk and ExitFailure. A bad command line ends in Usage with ExitUsage
 * before any engine is made.
 */
#include "cli/ArchiveCommand.h"

#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"
#include "cli/CliCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnwick::cli {

namespace a = tarnwick::archives;

namespace {

// The OnError lambda captures this, so an Outcome must stay alive as long as the hooked engine can
// report errors.
struct Outcome {
  QTextStream &err;
  QString archive;
  int failures = 0;
  void Hook(a::TZipCommon &c) {
    // An error for which FormatErrorLine yields an empty line is neither printed nor counted.
    c.OnError = [this](a::TZipCommon &, const QString &fn, const QString &msgEx, const QString &, int code) {
      const QString line = a::FormatErrorLine(archive, fn, code, msgEx);
      if (!line.isEmpty()) {
        err << line << "\n";
        err.flush();
        ++failures;
      }
    };
  }
  int Status() const { return failures ? ExitFailure : ExitOk; }
};

int Usage(QTextStream &err, const QString &why) {
  err << "tarnwick-cli: archive: " << why << "\n";
  err.flush();
  return ExitUsage;
}

// Takes "--name VALUE" options out of `args`; false when a value is missing.
bool TakeOption(QStringList &args, const QString &name, QString &value) {
  // Only the first occurrence is taken; a repeated option stays in args and ends up among the
  // positional arguments.
  const int i = args.indexOf(name);
  if (i < 0)
    return true;
  // An option that is the last argument has no value: {"a.zip", "--password-file"} gives false.
  if (i + 1 >= args.size())
    return false;
  value = args[i + 1];
  args.remove(i, 2);
  return true;
}

bool TakeFlag(QStringList &args, const QString &name) {
  return args.removeAll(name) > 0;
}

// An empty file name means no password file was given and yields an empty password; only a file
// that cannot be opened yields nullopt. Only the first line is used, with every trailing CR and LF
// removed.
std::optional<QString> ReadPassword(const QString &file) {
  if (file.isEmpty())
    return QString();
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  QByteArray line = f.readLine();
  while (line.endsWith('\n') || line.endsWith('\r'))
    line.chop(1);
  return QString::fromUtf8(line);
}

QString EntryLine(const a::TArcEntry &e, a::TArcType type) {
  // Local wall-clock time, without the offset some backends attach.
  const QString date = e.DateTime.isValid() ? e.DateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) : QString();
  // Ten tab-separated columns in the order the help text lists them. The CRC is zero-padded
  // upper-case hex, so 0x1a2b becomes 00001A2B. The encrypted flag is 1 or 0, and an invalid date
  // leaves its column empty.
  const QStringList cols = {e.FileName, date, QString::number(e.PackedSize), QString::number(e.UnpackedSize),
                            QString::number(e.Ratio()), e.Method, a::AttrText(type, e.ExternalAttr, e.UnixHost),
                            QStringLiteral("%1").arg(e.CRC, 8, 16, QLatin1Char('0')).toUpper(),
                            QString::number(e.Offset), e.Encrypted ? QStringLiteral("1") : QStringLiteral("0")};
  return cols.join(QLatin1Char('\t'));
}

int TypeCmd(const QStringList &args, QTextStream &out, QTextStream &err) {
  if (args.size() != 1)
    return Usage(err, QStringLiteral("type needs FILE"));
  out << a::ArcTypeName(a::RecogniseFile(args[0])).trimmed() << "\n";
  return ExitOk;
}

int ListCmd(const QStringList &args, QTextStream &out, QTextStream &err) {
  if (args.size() != 1)
    return Usage(err, QStringLiteral("list needs FILE"));
  Outcome o{err, args[0]};
  a::TDarOZ lister;
  o.Hook(lister);
  lister.SetArchiveFile(args[0]);
  lister.ShowBlankDirs = true;
  lister.OnRead = [&out](a::TDarOZ &l, int64_t, int) { out << EntryLine(l.Entry(), l.ArcType) << "\n"; };
  // A false result with no error reported through OnError still counts as one failure, so the exit
  // status is ExitFailure either way.
  if (!lister.ReadArchive() && o.failures == 0)
    ++o.failures;
  return o.Status();
}

void AnswerPassword(a::TUnBase &x) {
  // The handler leaves the password as it is and sets tryAgain to false, so a wrong or missing
  // password is never asked for interactively.
  x.OnGetPassword = [](a::TZipCommon &, const QString &, QString &, bool &tryAgain) { tryAgain = false; };
}

int ExtractCmd(QStringList args, QTextStream &err) {
  QString pwFile;
  if (!TakeOption(args, QStringLiteral("--password-file"), pwFile))
    return Usage(err, QStringLiteral("--password-file needs a file"));
  const bool overwrite = TakeFlag(args, QStringLiteral("--overwrite"));
  const bool skip = TakeFlag(args, QStringLiteral("--skip"));
  // With the options removed, args is now FILE DIR [MASK...]. --overwrite and --skip together are
  // refused, and giving neither means skip.
  if (args.size() < 2 || (overwrite && skip))
    return Usage(err, QStringLiteral("extract needs FILE DIR [--overwrite|--skip] [MASK...]"));
  const auto pw = ReadPassword(pwFile);
  if (!pw)
    return Usage(err, QStringLiteral("cannot read ") + pwFile);
  Outcome o{err, args[0]};
  a::TUnBase x;
  o.Hook(x);
  x.ArchiveFile = args[0];
  x.ExtractDir = args[1];
  x.Password = *pw;
  x.OverwriteMode = overwrite ? a::omOverwrite : a::omSkip;
  if (args.size() > 2)
    x.FileSpec = args.mid(2);
  AnswerPassword(x);
  x.ExtractFiles();
  // Failures reported through OnError and the engine's FailedCount are combined; either one makes
  // the result ExitFailure.
  return (o.failures || x.FailedCount()) ? ExitFailure : ExitOk;
}

int TestCmd(QStringList args, QTextStream &out, QTextStream &err) {
  QString pwFile;
  if (!TakeOption(args, QStringLiteral("--password-file"), pwFile))
    return Usage(err, QStringLiteral("--password-file needs a file"));
  if (args.size() != 1)
    return Usage(err, QStringLiteral("test needs FILE [--password-file F]"));
  const auto pw = ReadPassword(pwFile);
  if (!pw)
    return Usage(err, QStringLiteral("cannot read ") + pwFile);
  Outcome o{err, args[0]};
  a::TZipCheck t;
  o.Hook(t);
  t.ArchiveFile = args[0];
  t.Password = *pw;
  AnswerPassword(t);
  // Each tested entry prints one status line to out, while its errors go to err through the
  // Outcome.
  t.OnStatus = [&out](a::TZipCheck &, const QString &fn, bool pass) {
    out << fn << (pass ? " ...OK" : " ...Failed") << "\n";
  };
  t.TestArchive();
  return (o.failures || t.FailedCount()) ? ExitFailure : ExitOk;
}

std::optional<a::TArcType> ParseType(const QString &t) {
  // names and types are parallel: the index found in names picks the type, so both lists must keep
  // the same order and length.
  const QStringList names = {"zip", "jar", "lha", "lzh", "cab", "tar", "gz"};
  const a::TArcType types[] = {a::atZip, a::atJar, a::atLha, a::atLzh, a::atCab, a::atTar, a::atGZip};
  const int i = names.indexOf(t);
  return i < 0 ? std::nullopt : std::optional<a::TArcType>(types[i]);
}

std::optional<a::TCompressMethod> ParseMethod(const QString &m) {
  // Tries every method from cmStore to cmGzipTar. Only the method's name is lowered, so m matches
  // only when it is given in lower case.
  for (int i = a::cmStore; i <= a::cmGzipTar; ++i)
    if (a::CompressMethodName(a::TCompressMethod(i)).toLower() == m)
      return a::TCompressMethod(i);
  return std::nullopt;
}

int AddCmd(QStringList args, QTextStream &err) {
  QString type, method, pwFile;
  if (!TakeOption(args, QStringLiteral("--type"), type) || !TakeOption(args, QStringLiteral("--method"), method) ||
      !TakeOption(args, QStringLiteral("--password-file"), pwFile))
    return Usage(err, QStringLiteral("option without a value"));
  const bool recurse = TakeFlag(args, QStringLiteral("--recurse"));
  if (args.size() < 2)
    return Usage(err, QStringLiteral("add needs FILE PATH..."));
  // Without --type, the type is chosen from the archive's file name; a given type must be one of
  // ParseType's names.
  const auto t = type.isEmpty() ? std::optional<a::TArcType>(a::TypeForNewArchive(args[0])) : ParseType(type);
  if (!t)
    return Usage(err, QStringLiteral("unknown type ") + type);
  auto c = a::MakeCompressor(*t);
  const auto m = method.isEmpty() ? std::optional<a::TCompressMethod>(c->CompressMethod) : ParseMethod(method);
  if (!m)
    return Usage(err, QStringLiteral("unknown method ") + method);
  const auto pw = ReadPassword(pwFile);
  if (!pw)
    return Usage(err, QStringLiteral("cannot read ") + pwFile);
  Outcome o{err, args[0]};
  o.Hook(*c);
  // The archive path is made absolute, while entries are stored relative to the current folder.
  c->ArchiveFile = QFileInfo(args[0]).absoluteFilePath();
  c->CompressMethod = *m;
  c->DefaultDir = QDir::currentPath();
  c->StoredDirNames = a::sdRelative;
  c->RecurseDirs = recurse;
  c->FileSpec = args.mid(1);
  // The type is checked for password support only when a password was read; empty text counts as
  // no password.
  if (!pw->isEmpty()) {
    if (!a::SupportsPassword(*t))
      return Usage(err, QStringLiteral("this type takes no password"));
    c->Password = *pw;
  }
  c->CompressFiles();
  return o.Status();
}

int DeleteCmd(const QStringList &args, QTextStream &err) {
  if (args.size() < 2)
    return Usage(err, QStringLiteral("delete needs FILE MASK..."));
  const a::TArcType type = a::RecogniseFile(args[0]);
  auto c = a::MakeCompressor(type);
  Outcome o{err, args[0]};
  // An unrecognised or unwritable type is reported as one error line with ExitFailure, not as a
  // usage error.
  if (!c || !a::IsWritableType(type)) {
    err << a::FormatErrorLine(args[0], args[0], 25242, QString()) << "\n";
    return ExitFailure;
  }
  o.Hook(*c);
  c->ArchiveFile = args[0];
  c->Switch = a::swDelete;
  c->FileSpec = args.mid(1);
  c->CompressFiles();
  return o.Status();
}

int UUEncodeCmd(QStringList args, QTextStream &err) {
  QString kb;
  if (!TakeOption(args, QStringLiteral("--kb"), kb))
    return Usage(err, QStringLiteral("--kb needs a number"));
  const bool xx = TakeFlag(args, QStringLiteral("--xx"));
  bool ok = true;
  // Without --kb the value is 0; text that is not a whole number, or is negative, is a usage
  // error.
  const int kbytes = kb.isEmpty() ? 0 : kb.toInt(&ok);
  if (args.size() != 2 || !ok || kbytes < 0)
    return Usage(err, QStringLiteral("uuencode needs FILE [--xx] [--kb N] OUT"));
  Outcome o{err, args[0]};
  a::TUUEncode u;
  o.Hook(u);
  u.ArchiveFile = args[0];
  u.OutFilename = args[1];
  u.CompressMethod = xx ? a::cmXXEncode : a::cmUUEncode;
  u.KBytesPerVolume = kbytes;
  u.Encode();
  return o.Status();
}

} // namespace

int ArchiveCommand(const QStringList &args, QTextStream &out, QTextStream &err) {
  if (args.isEmpty())
    return Usage(err, QStringLiteral("missing subcommand"));
  const QString sub = args[0];
  const QStringList rest = args.mid(1);
  int rc = ExitUsage;
  if (sub == QLatin1String("type"))
    rc = TypeCmd(rest, out, err);
  else if (sub == QLatin1String("list"))
    rc = ListCmd(rest, out, err);
  else if (sub == QLatin1String("extract"))
    rc = ExtractCmd(rest, err);
  else if (sub == QLatin1String("test"))
    rc = TestCmd(rest, out, err);
  else if (sub == QLatin1String("add"))
    rc = AddCmd(rest, err);
  else if (sub == QLatin1String("delete"))
    rc = DeleteCmd(rest, err);
  else if (sub == QLatin1String("uuencode"))
    rc = UUEncodeCmd(rest, err);
  else
    rc = Usage(err, QStringLiteral("unknown subcommand ") + sub);
  // Both streams are flushed after every subcommand, usage errors included.
  out.flush();
  err.flush();
  return rc;
}

} // namespace tarnwick::cli
