#pragma once
// Enciphering one file into a ".encr" file and deciphering one back, through temporary
// files in the target folder that replace the target only when complete.

#include "tools/encrypt/core/EncrFormat.h"
#include "tools/encrypt/core/LegacyEncr.h"

#include <QString>
#include <functional>

namespace tarnwick::encrypt {

enum class TCompressionLevel { clFastest, clNone, clDefault, clMax };
// zlib levels 1, 0, the library default and 9.
int ZlibLevel(TCompressionLevel level);

enum class TCryptStatus { Ok, CantOpen, CantCreate, WrongPassword, Newer, Damaged, Skipped, Cancelled };

struct TCryptResult {
  TCryptStatus Status = TCryptStatus::Ok;
  QString Message; // the text to show (empty for Ok, Skipped and Cancelled)
  QString Output;  // the file written
  bool Ok() const { return Status == TCryptStatus::Ok; }
};

struct TEncryptRequest {
  QString Source;
  QString Target;
  QString Password;
  bool Compress = false;
  TCompressionLevel Level = TCompressionLevel::clFastest;
  TKdfCost Cost;
};

// Writes `Target` (replacing it only when complete) and checks it by opening its first chunk.
TCryptResult EncryptFile(const TEncryptRequest &request, const TProgress &progress = {});

// Decides the output of a decipher: receives the proposed path; false skips the file.
using TConfirmOutput = std::function<bool(const QString &path)>;

struct TDecryptRequest {
  QString Encrypted;
  QString Password;
  QString OutputFolder; // "" = the folder of the encrypted file
  TLegacyConstants Legacy;
  // Called once the password has been verified, before the output is named or written.
  std::function<void()> Verified;
};

// The output name: the stored name reduced to a base name, or the encrypted file's name
// without ".encr" when the file stores none or the stored one is not usable.
QString RestoredName(const QString &storedName, const QString &encryptedPath);

// Checks the password before anything is written; writes the output through a temporary
// file and keeps its stored date.
TCryptResult DecryptFile(const TDecryptRequest &request, const TConfirmOutput &confirm,
                         const TProgress &progress = {});

// The file's compression flag as its header states it (not yet authenticated).
bool StatesCompressed(const QString &encryptedPath);

QString CantOpenMessage(const QString &path);
QString CantCreateMessage(const QString &path);
extern const char kIncorrectPassword[];

} // namespace tarnwick::encrypt
