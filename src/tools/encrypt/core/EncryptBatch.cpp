/*
 * Runs the Encrypt/Decrypt action over a list of names relative to a folder, one file at a time
 * through EncryptFile or DecryptFile, and turns each result into prompts and a TBatchReport.
 * NotComplete is reset when each file is handled, so it reflects the last one, while AnyFailed
 * accumulates over the run. Encrypting goes on past failures. Decrypting stops the run only after
 * a wrong password in a multi-file run that the user chooses not to continue.
 */
#include "tools/encrypt/core/EncryptBatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnwick::encrypt {

const char kContinueQuestion[] = "Incorrect Password!\n\nContinue with other file(s)?";

QString OverwriteQuestion(const QString &path) {
  return QStringLiteral("File: \"") + path + QStringLiteral("\" exist!\n\nOverwrite it?");
}

namespace {

// An empty message, as from a cancelled operation, marks the failure without showing anything.
void Fail(TBatchReport &report, const TBatchPrompts &prompts, const QString &message) {
  report.NotComplete = true;
  report.AnyFailed = true;
  if (!message.isEmpty() && prompts.Error)
    prompts.Error(message);
}

// Asks before an existing file is replaced; the old file stays until the new one is complete.
bool MayWrite(const QString &path, const TBatchPrompts &prompts) {
  // A dangling symbolic link is not reported by exists, yet it would be replaced, so it is asked
  // about as well. Without a Confirm prompt, an existing file is never overwritten.
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
    return true;
  return prompts.Confirm && prompts.Confirm(OverwriteQuestion(path));
}

} // namespace

TBatchReport TEncryptBatch::Run(const QStringList &names, const TBatchOptions &options, const TBatchPrompts &prompts) {
  TBatchReport report;
  for (int row = 0; row < names.size(); ++row) {
    if (OnRow)
      OnRow(row, names[row]);
    if (options.Mode == TCryptMode::Encrypt) {
      EncryptOne(names[row], options, prompts, report);
    } else if (!DecryptOne(names[row], int(names.size()), options, prompts, report)) {
      report.NotComplete = true;
      break;
    }
  }
  return report;
}

void TEncryptBatch::EncryptOne(const QString &name, const TBatchOptions &options, const TBatchPrompts &prompts,
                               TBatchReport &report) {
  const QString source = QDir(options.Folder).filePath(name);
  report.NotComplete = false;
  if (!QFileInfo(source).isFile())
    return Fail(report, prompts, CantOpenMessage(source));
  const QString target = source + QLatin1String(".encr");
  if (!MayWrite(target, prompts)) {
    report.NotComplete = true;
    return;
  }
  if (OnRow && options.Compress)
    OnRow(-1, QFileInfo(source).fileName() + QLatin1String(" -> Compressing.."));
  TEncryptRequest request{source, target, options.Password, options.Compress, options.Level, options.Cost};
  const TCryptResult result = EncryptFile(request, OnProgress);
  if (!result.Ok())
    return Fail(report, prompts, result.Message);
  report.Produced << result.Output;
  // EncryptFile checked the written file's first chunk before this point.
  if (options.DeleteAfter && !QFile::remove(source))
    Fail(report, prompts, QStringLiteral("Can't delete file \"") + source + QLatin1Char('"'));
}

bool TEncryptBatch::DecryptOne(const QString &name, int rows, const TBatchOptions &options,
                               const TBatchPrompts &prompts, TBatchReport &report) {
  const QString encrypted = QDir(options.Folder).filePath(name);
  // Names without ".encr" are passed over and leave the report untouched.
  if (!name.endsWith(QLatin1String(".encr"), Qt::CaseInsensitive))
    return true;
  report.NotComplete = false;
  if (!QFileInfo(encrypted).isFile()) {
    Fail(report, prompts, CantOpenMessage(encrypted));
    return true;
  }
  TDecryptRequest request{encrypted, options.Password, options.OutputFolder, options.Legacy, {}};
  // Called from the sink's Begin. For version-2 files that runs only after the first chunk
  // authenticated, so "Decompressing" is not shown for a wrong password.
  request.Verified = [this, &encrypted] {
    if (OnRow && StatesCompressed(encrypted))
      OnRow(-1, QFileInfo(encrypted).fileName() + QLatin1String(" -> Decompressing.."));
  };
  const TCryptResult result =
      DecryptFile(request, [&prompts](const QString &path) { return MayWrite(path, prompts); }, OnProgress);
  if (result.Status == TCryptStatus::WrongPassword) {
    report.NotComplete = true;
    report.AnyFailed = true;
    // With a single file a plain error is shown and the run simply ends. Without an ErrorYesNo
    // prompt, a multi-file run stops.
    if (rows == 1) {
      if (prompts.Error)
        prompts.Error(result.Message);
      return true;
    }
    return prompts.ErrorYesNo && prompts.ErrorYesNo(QLatin1String(kContinueQuestion));
  }
  if (result.Status == TCryptStatus::Skipped) {
    report.NotComplete = true;
    return true;
  }
  if (!result.Ok()) {
    Fail(report, prompts, result.Message);
    return true;
  }
  report.Produced << result.Output;
  if (options.DeleteAfter && !QFile::remove(encrypted))
    Fail(report, prompts, QStringLiteral("Can't delete file \"") + encrypted + QLatin1Char('"'));
  return true;
}

} // namespace tarnwick::encrypt
