#pragma once
// The Encrypt/Decrypt action over a list of files: overwrite questions, wrong passwords,
// deleting the source only after a complete and checked output.

#include "tools/encrypt/core/EncryptFiles.h"

#include <QStringList>
#include <functional>

namespace tarnwick::encrypt {

enum class TCryptMode { Encrypt = 1, Decrypt = 2 };

// The questions and messages of the action (tests and the command line replace them).
struct TBatchPrompts {
  std::function<bool(const QString &text)> Confirm;    // confirmation, Yes and No
  std::function<void(const QString &text)> Error;      // error, OK
  std::function<bool(const QString &text)> ErrorYesNo; // error, Yes and No
};

struct TBatchOptions {
  TCryptMode Mode = TCryptMode::Encrypt;
  QString Folder; // names are relative to it (absolute names stay as they are)
  QString Password;
  bool Compress = false;
  TCompressionLevel Level = TCompressionLevel::clFastest;
  bool DeleteAfter = false; // the source after encrypt, the encrypted file after decrypt
  QString OutputFolder;     // decrypt: "" = beside the encrypted file
  TKdfCost Cost;
  TLegacyConstants Legacy;
};

struct TBatchReport {
  bool NotComplete = false;  // about the last file handled
  bool AnyFailed = false;    // about every file
  QStringList Produced;      // the files written, in order
};

QString OverwriteQuestion(const QString &path);
extern const char kContinueQuestion[];

class TEncryptBatch {
public:
  // A row is about to be handled (select it, show its name).
  std::function<void(int row, const QString &label)> OnRow;
  TProgress OnProgress;

  TBatchReport Run(const QStringList &names, const TBatchOptions &options, const TBatchPrompts &prompts);

private:
  void EncryptOne(const QString &name, const TBatchOptions &options, const TBatchPrompts &prompts, TBatchReport &report);
  bool DecryptOne(const QString &name, int rows, const TBatchOptions &options, const TBatchPrompts &prompts,
                  TBatchReport &report);
};

} // namespace tarnwick::encrypt
