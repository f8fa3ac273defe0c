/*
 * Runs encrypt and decrypt from the command line. Each command checks its arguments, reads the
 * password from a file, fills TBatchOptions and hands the file list to one TEncryptBatch run.
 * Questions the batch asks are answered without input through Prompts. The exit status depends on
 * how many outputs the run produced.
 */
#include "cli/EncryptCommand.h"

#include "cli/CliCommands.h"
#include "tools/encrypt/core/EncryptBatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace tarnwick::cli {

namespace e = tarnwick::encrypt;

namespace {

int Usage(QTextStream &err, const QString &command, const QString &why) {
  err << "tarnwick-cli: " << command << ": " << why << "\n";
  err.flush();
  return ExitUsage;
}

// Takes "--name VALUE" out of `args`; false when the value is missing.
bool TakeOption(QStringList &args, const QString &name, std::optional<QString> &value) {
  const int i = args.indexOf(name);
  if (i < 0)
    return true;
  if (i + 1 >= args.size())
    return false;
  value = args[i + 1];
  args.remove(i, 2);
  return true;
}

// The whole file as UTF-8 without its trailing line break.
std::optional<QString> ReadPasswordFile(const QString &path) {
  QFile f(path);
  // Anything that is not a regular file, such as a folder, is refused as unreadable.
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
    return std::nullopt;
  QByteArray bytes = f.readAll();
  // At most one LF and then one CR are removed, so "pw\r\n" becomes "pw" but "pw\n\n" keeps one
  // LF.
  if (bytes.endsWith('\n'))
    bytes.chop(1);
  if (bytes.endsWith('\r'))
    bytes.chop(1);
  const QString password = QString::fromUtf8(bytes);
  // The raw bytes are overwritten once they have been converted; the returned QString holds its
  // own converted text.
  bytes.fill('\0');
  return password;
}

std::optional<e::TCompressionLevel> ParseLevel(const QString &text) {
  if (text == QLatin1String("1"))
    return e::TCompressionLevel::clFastest;
  if (text == QLatin1String("0"))
    return e::TCompressionLevel::clNone;
  if (text == QLatin1String("default"))
    return e::TCompressionLevel::clDefault;
  if (text == QLatin1String("9"))
    return e::TCompressionLevel::clMax;
  return std::nullopt;
}

// Questions are answered No (an existing output is never replaced from the command line).
e::TBatchPrompts Prompts(QTextStream &err) {
  // Double line breaks in a message collapse to a single space, so each message stays on one line
  // of err.
  auto say = [&err](const QString &text) {
    err << "tarnwick-cli: " << QString(text).replace(QLatin1String("\n\n"), QLatin1String(" ")) << "\n";
    err.flush();
  };
  // The first callback answers No and says so, the second only reports, and the third reports and
  // answers true.
  return {[say](const QString &text) { say(text + QLatin1String(" No: skipped")); return false; },
          [say](const QString &text) { say(text); },
          [say](const QString &text) { say(text); return true; }};
}

int Run(const QStringList &files, const e::TBatchOptions &options, QTextStream &out, QTextStream &err) {
  e::TEncryptBatch batch;
  int written = 0;
  const auto report = batch.Run(files, options, Prompts(err));
  for (const QString &path : report.Produced) {
    out << path << "\n";
    ++written;
  }
  out.flush();
  // Success needs one produced path for each input file and no reported failure, so 3 files with 2
  // produced give ExitFailure.
  return written == files.size() && !report.AnyFailed ? ExitOk : ExitFailure;
}

} // namespace

int EncryptCommand(const QStringList &arguments, QTextStream &out, QTextStream &err) {
  const QString cmd = QStringLiteral("encrypt");
  QStringList args = arguments;
  std::optional<QString> passwordFile, level;
  // The password file is required: a missing option and a missing value both end in usage.
  if (!TakeOption(args, QStringLiteral("--password-file"), passwordFile) || !passwordFile)
    return Usage(err, cmd, QStringLiteral("--password-file F is needed"));
  if (!TakeOption(args, QStringLiteral("--level"), level))
    return Usage(err, cmd, QStringLiteral("--level needs 1, 0, default or 9"));
  e::TBatchOptions options;
  options.Mode = e::TCryptMode::Encrypt;
  options.DeleteAfter = args.removeAll(QStringLiteral("--delete-source")) > 0;
  // Without --level, Compress and Level keep their TBatchOptions defaults; any accepted level
  // turns compression on.
  if (level) {
    const auto parsed = ParseLevel(*level);
    if (!parsed)
      return Usage(err, cmd, QStringLiteral("--level needs 1, 0, default or 9"));
    options.Compress = true;
    options.Level = *parsed;
  }
  if (args.isEmpty())
    return Usage(err, cmd, QStringLiteral("missing FILE"));
  // The password file is read only after every argument has been checked.
  const auto password = ReadPasswordFile(*passwordFile);
  if (!password)
    return Usage(err, cmd, QStringLiteral("cannot read the password file"));
  options.Password = *password;
  options.Folder = QDir::currentPath();
  return Run(args, options, out, err);
}

int DecryptCommand(const QStringList &arguments, QTextStream &out, QTextStream &err) {
  const QString cmd = QStringLiteral("decrypt");
  QStringList args = arguments;
  std::optional<QString> passwordFile, outDir;
  if (!TakeOption(args, QStringLiteral("--password-file"), passwordFile) || !passwordFile)
    return Usage(err, cmd, QStringLiteral("--password-file F is needed"));
  if (!TakeOption(args, QStringLiteral("--out"), outDir))
    return Usage(err, cmd, QStringLiteral("--out needs a folder"));
  if (args.isEmpty())
    return Usage(err, cmd, QStringLiteral("missing FILE.encr"));
  if (outDir && !QFileInfo(*outDir).isDir())
    return Usage(err, cmd, QStringLiteral("not a folder: ") + *outDir);
  // Every input must end in .encr, in any letter case, before the password file is read.
  for (const QString &file : args)
    if (!file.endsWith(QLatin1String(".encr"), Qt::CaseInsensitive))
      return Usage(err, cmd, QStringLiteral("not a .encr file: ") + file);
  const auto password = ReadPasswordFile(*passwordFile);
  if (!password)
    return Usage(err, cmd, QStringLiteral("cannot read the password file"));
  e::TBatchOptions options;
  options.Mode = e::TCryptMode::Decrypt;
  options.Password = *password;
  options.Folder = QDir::currentPath();
  // Without --out, OutputFolder stays empty; a given folder is made absolute.
  options.OutputFolder = outDir ? QFileInfo(*outDir).absoluteFilePath() : QString();
  options.Legacy = e::LoadLegacyConstants();
  return Run(args, options, out, err);
}

} // namespace tarnwick::cli
