/*
 * Exercises the file encryption core. It covers EncryptFile and DecryptFile round trips of
 * content, name and modification time, the header bytes and per-file salt, and the rejection of
 * changed, truncated or extended files. It also covers stored-name restoring, the TEncryptBatch
 * runner with recorded prompts, and the older layout built by the LegacyWriter helpers. Each
 * EncryptTest has its own temporary folder. Encrypt writes next to the source with ".encr"
 * appended, and Decrypt answers every callback with true, so only the content decides each result.
 */
#include "tools/encrypt/core/EncryptBatch.h"
#include "tools/encrypt/core/EncryptFiles.h"

#include "settings/Registry.h"

#include "LegacyWriter.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick::encrypt;
using tarnwick::test::ReadFile;
using tarnwick::test::WriteFile;

namespace {

// A fixed seed means the same size and seed always give the same bytes, so failures repeat. Random
// bytes hardly compress.
QByteArray Noise(qsizetype size, quint32 seed = 7) {
  QByteArray b(size, '\0');
  QRandomGenerator rng(seed);
  for (auto &c : b)
    c = char(rng.generate() & 0xFF);
  return b;
}

// Numbered repeating lines, cut to exactly size bytes, make input that compresses well.
QByteArray Text(qsizetype size) {
  QByteArray b;
  while (b.size() < size)
    b += "The quick brown fox jumps over the lazy dog; line " + QByteArray::number(b.size()) + "\n";
  b.truncate(size);
  return b;
}

// Records every question and message; answers the questions with `yes`.
struct Prompts {
  QStringList asked, errors;
  bool yes = true;
  // The first and third callbacks record their text in asked and return yes, and the second
  // records an error. All three capture this, so the Prompts object must outlive the run.
  TBatchPrompts make() {
    return {[this](const QString &t) { asked << t; return yes; }, [this](const QString &t) { errors << t; },
            [this](const QString &t) { asked << t; return yes; }};
  }
};

class EncryptTest : public ::testing::Test {
protected:
  QString Path(const QString &name) const { return m_dir.filePath(name); }
  TCryptResult Encrypt(const QString &source, const QString &password, bool compress = false,
                       TCompressionLevel level = TCompressionLevel::clFastest) {
    return EncryptFile({source, source + ".encr", password, compress, level, {}});
  }
  TCryptResult Decrypt(const QString &encrypted, const QString &password, const QString &outFolder) {
    // The callback answers true to whatever it is given. The two {} leave the remaining options at
    // their defaults, including the legacy constants.
    return DecryptFile({encrypted, password, outFolder, {}, {}}, [](const QString &) { return true; });
  }
  QTemporaryDir m_dir;
};

struct RoundTripCase {
  qsizetype size;
  bool text;
  bool compress;
  TCompressionLevel level;
};

class RoundTrip : public EncryptTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, RestoresBytesNameAndDate) {
  const auto c = GetParam();
  const QByteArray data = c.text ? Text(c.size) : Noise(c.size);
  const QString source = Path("Report Ü.bin");
  WriteFile(source, data);
  const QDateTime when = QDateTime::fromSecsSinceEpoch(1600000000);
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  }
  // A non-ASCII password and file name with a space check that both survive encoding.
  const auto enc = Encrypt(source, QStringLiteral("pässwörd"), c.compress, c.level);
  ASSERT_TRUE(enc.Ok()) << enc.Message.toStdString();
  QDir(m_dir.path()).mkdir("out");
  const auto dec = Decrypt(source + ".encr", QStringLiteral("pässwörd"), Path("out"));
  ASSERT_TRUE(dec.Ok()) << dec.Message.toStdString();
  EXPECT_EQ(dec.Output, Path("out/Report Ü.bin"));
  EXPECT_EQ(ReadFile(dec.Output), data);
  // The modification time set before encryption must come back on the decrypted file.
  EXPECT_EQ(QFileInfo(dec.Output).lastModified(), when);
  // Only large text gets the size check: 300000 bytes of repeated lines must shrink below 150000
  // encrypted bytes.
  if (c.compress && c.text && c.size > 100000) {
    EXPECT_LT(QFileInfo(source + ".encr").size(), c.size / 2);
  }
}

// Sizes sit around the 64 KiB chunk size, with empty and one-byte inputs as well. The clNone level
// with compression on must still round-trip noise.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundTrip,
    ::testing::Values(RoundTripCase{0, false, false, TCompressionLevel::clFastest},
                      RoundTripCase{1, false, false, TCompressionLevel::clFastest},
                      RoundTripCase{65536, false, false, TCompressionLevel::clFastest},
                      RoundTripCase{65537, false, false, TCompressionLevel::clFastest},
                      RoundTripCase{0, true, true, TCompressionLevel::clFastest},
                      RoundTripCase{300000, true, true, TCompressionLevel::clFastest},
                      RoundTripCase{300000, false, true, TCompressionLevel::clNone},
                      RoundTripCase{300000, true, true, TCompressionLevel::clDefault},
                      RoundTripCase{300000, true, true, TCompressionLevel::clMax}));

TEST_F(EncryptTest, HeaderCarriesMagicCostAndFlags) {
  WriteFile(Path("a"), "abc");
  ASSERT_TRUE(Encrypt(Path("a"), "pw", true).Ok());
  const QByteArray file = ReadFile(Path("a.encr"));
  // The first eight bytes are the fixed magic, and bytes 8 to 11 are the fixed fields that follow
  // it.
  EXPECT_EQ(file.left(8), QByteArray("\x89TKENC\r\n"));
  EXPECT_EQ(file.mid(8, 4), QByteArray("\x02\x01\x01\x00", 4));
  // header, one final chunk holding the record ("a") and a 3-byte-input zlib stream
  EXPECT_GT(file.size(), kHeaderSize + kChunkOverhead + 12);
  // Each file has its own salt: the same input encrypts to different bytes.
  ASSERT_TRUE(EncryptFile({Path("a"), Path("b.encr"), "pw", true, TCompressionLevel::clFastest, {}}).Ok());
  // Bytes 20 to 35 are where the Tampered cases place the salt. Two encryptions of the same input
  // with the same password must differ there.
  EXPECT_NE(ReadFile(Path("b.encr")).mid(20, 16), file.mid(20, 16));
}

TEST_F(EncryptTest, EmptyFileSizeIsHeaderPlusRecordPlusOneChunk) {
  WriteFile(Path("e"), "");
  ASSERT_TRUE(Encrypt(Path("e"), "").Ok());
  // For the one-letter name "e" and no content, the file is the header plus one chunk's overhead
  // plus 11 + 1 bytes for the record.
  EXPECT_EQ(QFileInfo(Path("e.encr")).size(), kHeaderSize + kChunkOverhead + 11 + 1);
  QDir(m_dir.path()).mkdir("o");
  const auto dec = Decrypt(Path("e.encr"), "", Path("o"));
  ASSERT_TRUE(dec.Ok());
  EXPECT_EQ(QFileInfo(dec.Output).size(), 0);
}

// The independent reader (PyNaCl + zlib) restores what we wrote.
TEST_F(EncryptTest, PythonOracleDecryptsOurFiles) {
  // Debian's interpreter, which has python3-nacl, ahead of any other on PATH.
  const QString python = QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                               : QStandardPaths::findExecutable("python3");
  if (python.isEmpty() || QProcess::execute(python, {"-c", "import nacl.bindings, nacl.pwhash"}) != 0)
    GTEST_SKIP() << "python3-nacl is not available";
  WriteFile(Path("pw.txt"), "correct horse\n");
  const QByteArray data = Text(200000);
  WriteFile(Path("doc.txt"), data);
  for (bool compress : {false, true}) {
    ASSERT_TRUE(Encrypt(Path("doc.txt"), "correct horse", compress).Ok());
    // The oracle takes the encrypted file, a password file and an output path, and prints the
    // stored name on its first line.
    const auto r = tarnwick::test::RunProgram(python, {TARNWICK_ENCR_ORACLE, Path("doc.txt.encr"), Path("pw.txt"),
                                                        Path("oracle.out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(ReadFile(Path("oracle.out")), data);
    EXPECT_TRUE(r.out.startsWith("doc.txt\n"));
    // and refuses a wrong password
    WriteFile(Path("bad.txt"), "correct horsE\n");
    EXPECT_EQ(tarnwick::test::RunProgram(python, {TARNWICK_ENCR_ORACLE, Path("doc.txt.encr"), Path("bad.txt"),
                                                   Path("oracle2.out")}).exitCode, 2);
  }
}

struct Damage {
  const char *where;
  qint64 offset; // negative: from the end
  const char *message;
};

class Tampered : public EncryptTest, public ::testing::WithParamInterface<Damage> {};

// Three chunks (64 KiB, 64 KiB, the rest); a changed byte anywhere fails and writes nothing.
TEST_P(Tampered, FailsWithoutOutput) {
  const auto d = GetParam();
  WriteFile(Path("src"), Noise(150000));
  ASSERT_TRUE(Encrypt(Path("src"), "pw").Ok());
  QByteArray file = ReadFile(Path("src.encr"));
  // Negative offsets count from the end, so -1 is the last byte, inside the final tag.
  const qint64 at = d.offset >= 0 ? d.offset : file.size() + d.offset;
  // At offset 8 only the low bit flips, so that byte changes by one, which this case expects to
  // read as a newer version. Every other offset is XORed with 0x5A.
  file[at] = char(file[at] ^ (at == 8 ? 0x01 : 0x5A));
  WriteFile(Path("bad.encr"), file);
  QDir(m_dir.path()).mkdir("out");
  const auto r = Decrypt(Path("bad.encr"), "pw", Path("out"));
  EXPECT_FALSE(r.Ok()) << d.where;
  EXPECT_EQ(r.Message, QString::fromLatin1(d.message)) << d.where;
  // Hidden entries are listed too, so no partial or temporary file may remain after a failure.
  EXPECT_TRUE(QDir(Path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) << d.where;
}

// The second chunk starts after the header plus one full plaintext chunk and its overhead. kChunk3
// adds one more such chunk.
constexpr qint64 kChunk2 = kHeaderSize + kChunkPlain + kChunkOverhead;
constexpr qint64 kChunk3 = kChunk2 + kChunkPlain + kChunkOverhead;

// Damage in the header or the first chunk reports an incorrect password. Damage from the second
// chunk onward reports that the archive cannot be read.
INSTANTIATE_TEST_SUITE_P(
    EveryRegion, Tampered,
    ::testing::Values(Damage{"magic", 0, kIncorrectPassword}, Damage{"magic end", 7, kIncorrectPassword},
                      Damage{"version", 8, "This file was made by a newer version of the program."},
                      Damage{"flags", 9, kIncorrectPassword}, Damage{"kdf", 10, kIncorrectPassword},
                      Damage{"reserved", 11, kIncorrectPassword}, Damage{"opslimit", 12, kIncorrectPassword},
                      Damage{"memlimit", 17, kIncorrectPassword}, Damage{"salt", 20, kIncorrectPassword},
                      Damage{"salt end", 35, kIncorrectPassword}, Damage{"stream header", 36, kIncorrectPassword},
                      Damage{"stream header end", 59, kIncorrectPassword},
                      Damage{"chunk 1", kHeaderSize, kIncorrectPassword},
                      Damage{"chunk 1 tag", kChunk2 - 1, kIncorrectPassword},
                      Damage{"chunk 2", kChunk2 + 1, "Cannot read archive"},
                      Damage{"chunk 2 tag", kChunk3 - 1, "Cannot read archive"},
                      Damage{"chunk 3", kChunk3 + 5, "Cannot read archive"},
                      Damage{"final tag", -1, "Cannot read archive"}));

TEST_F(EncryptTest, TruncatedOrExtendedFileFails) {
  const QByteArray data = Noise(70000);
  WriteFile(Path("src"), data);
  ASSERT_TRUE(Encrypt(Path("src"), "pw").Ok());
  const QByteArray file = ReadFile(Path("src.encr"));
  // The three variants are cut at the start of chunk 2, so the last chunk is missing, one byte
  // short, and one byte too long. Each must fail with the same message.
  const QByteArray variants[] = {file.left(kChunk2), file.left(file.size() - 1), file + "x"};
  for (const QByteArray &v : variants) {
    WriteFile(Path("v.encr"), v);
    // Decrypting into the folder that holds src makes the stored name point at src itself, which
    // must stay unchanged.
    const auto r = Decrypt(Path("v.encr"), "pw", m_dir.path());
    EXPECT_EQ(r.Message, "Cannot read archive") << v.size();
    EXPECT_EQ(ReadFile(Path("src")), data); // the file of the stored name is left as it was
  }
}

// A file whose stored name is its own never replaces itself.
TEST_F(EncryptTest, StoredNameOfTheEncryptedFileItself) {
  WriteFile(Path("x.encr"), "payload");
  // Encrypting x.encr and renaming the result to x.encr makes the stored name equal to the
  // encrypted file's own name.
  ASSERT_TRUE(EncryptFile({Path("x.encr"), Path("y.encr"), "pw", false, TCompressionLevel::clFastest, {}}).Ok());
  QFile::remove(Path("x.encr"));
  QFile::rename(Path("y.encr"), Path("x.encr"));
  const auto r = Decrypt(Path("x.encr"), "pw", m_dir.path());
  ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
  EXPECT_EQ(r.Output, Path("x"));
  EXPECT_EQ(ReadFile(Path("x")), "payload");
  EXPECT_TRUE(ReadFile(Path("x.encr")).startsWith("\x89TKENC"));
}

// Only the last path part of the stored name is kept, with either slash. An empty name, "..", a
// trailing slash or a newline falls back to the encrypted file's name without ".encr", in any
// case, or with ".decrypted" added when that suffix is absent.
TEST(RestoredNameTest, StoredNamesBecomeBaseNames) {
  const struct {
    const char *stored, *encrypted, *expected;
  } cases[] = {
      {"notes.txt", "/d/x.encr", "notes.txt"},
      {"c:\\Dir\\Orig.TXT", "/d/x.encr", "Orig.TXT"},
      {"..\\..\\evil", "/d/x.encr", "evil"},
      {"../evil", "/d/x.encr", "evil"},
      {"..", "/d/x.ENCR", "x"},
      {"", "/d/report.doc.encr", "report.doc"},
      {"a/", "/d/x.encr", "x"},
      {"bad\nname", "/d/x.encr", "x"},
      {"", "/d/plain", "plain.decrypted"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RestoredName(QString::fromUtf8(c.stored), c.encrypted), c.expected) << c.stored;
}

// ---- the batch ----

TEST_F(EncryptTest, WrongPasswordTouchesNothing) {
  WriteFile(Path("f.txt"), "secret");
  ASSERT_TRUE(Encrypt(Path("f.txt"), "right").Ok());
  WriteFile(Path("f.txt"), "newer work");
  Prompts p;
  TBatchOptions o;
  o.Mode = TCryptMode::Decrypt;
  o.Folder = m_dir.path();
  o.Password = "wrong";
  o.DeleteAfter = true;
  // Names are taken relative to o.Folder. DeleteAfter is on, yet the encrypted file must stay
  // because decryption failed.
  const auto report = TEncryptBatch().Run({"f.txt.encr"}, o, p.make());
  EXPECT_TRUE(report.NotComplete);
  EXPECT_TRUE(p.asked.isEmpty()); // no overwrite question before the password is known good
  EXPECT_EQ(p.errors, QStringList{kIncorrectPassword});
  EXPECT_EQ(ReadFile(Path("f.txt")), "newer work");
  EXPECT_TRUE(QFileInfo::exists(Path("f.txt.encr")));
}

// With two files and a wrong password, the first error asks kContinueQuestion. Answering no stops
// the run before b, and nothing is produced.
TEST_F(EncryptTest, WrongPasswordWithSeveralFilesAsksToContinue) {
  for (const char *n : {"a", "b"}) {
    WriteFile(Path(n), n);
    ASSERT_TRUE(Encrypt(Path(n), "right").Ok());
    QFile::remove(Path(n));
  }
  Prompts p;
  p.yes = false;
  TBatchOptions o;
  o.Mode = TCryptMode::Decrypt;
  o.Folder = m_dir.path();
  o.Password = "wrong";
  const auto report = TEncryptBatch().Run({"a.encr", "b.encr"}, o, p.make());
  EXPECT_TRUE(report.NotComplete);
  EXPECT_EQ(p.asked, QStringList{kContinueQuestion});
  EXPECT_TRUE(report.Produced.isEmpty());
}

TEST_F(EncryptTest, ExistingOutputAskedAndKeptOnNo) {
  WriteFile(Path("f.txt"), "plain");
  WriteFile(Path("f.txt.encr"), "older encrypted");
  Prompts p;
  p.yes = false;
  TBatchOptions o;
  o.Folder = m_dir.path();
  o.Password = "pw";
  o.DeleteAfter = true;
  auto report = TEncryptBatch().Run({"f.txt"}, o, p.make());
  // The overwrite question names the full output path, and No leaves both the old output and the
  // source untouched.
  EXPECT_EQ(p.asked, QStringList{OverwriteQuestion(Path("f.txt.encr"))});
  EXPECT_TRUE(report.NotComplete);
  EXPECT_EQ(ReadFile(Path("f.txt.encr")), "older encrypted");
  EXPECT_EQ(ReadFile(Path("f.txt")), "plain");
  p.yes = true;
  report = TEncryptBatch().Run({"f.txt"}, o, p.make());
  EXPECT_FALSE(report.NotComplete);
  EXPECT_EQ(report.Produced, QStringList{Path("f.txt.encr")});
  EXPECT_FALSE(QFileInfo::exists(Path("f.txt"))); // deleted after the checked output
  // Decrypting back: the stored name is asked about when it exists, and No keeps it.
  WriteFile(Path("f.txt"), "other");
  p.asked.clear();
  p.yes = false;
  o.Mode = TCryptMode::Decrypt;
  report = TEncryptBatch().Run({"f.txt.encr"}, o, p.make());
  EXPECT_EQ(p.asked, QStringList{OverwriteQuestion(Path("f.txt"))});
  EXPECT_EQ(ReadFile(Path("f.txt")), "other");
  EXPECT_TRUE(QFileInfo::exists(Path("f.txt.encr")));
}

TEST_F(EncryptTest, BatchLabelsFollowTheRows) {
  WriteFile(Path("f"), "data");
  QStringList labels;
  TEncryptBatch batch;
  // OnRow gets row 0 with the file name when a file starts, and -1 with "name -> Compressing.." or
  // "name -> Decompressing.." as its status. Reusing batch for the second run starts again at row
  // 0.
  batch.OnRow = [&](int row, const QString &label) { labels << QString::number(row) + ":" + label; };
  Prompts p;
  TBatchOptions o;
  o.Folder = m_dir.path();
  o.Password = "pw";
  o.Compress = true;
  ASSERT_FALSE(batch.Run({"f"}, o, p.make()).NotComplete);
  o.Mode = TCryptMode::Decrypt;
  QFile::remove(Path("f"));
  ASSERT_FALSE(batch.Run({"f.encr"}, o, p.make()).NotComplete);
  EXPECT_EQ(labels, (QStringList{"0:f", "-1:f -> Compressing..", "0:f.encr", "-1:f.encr -> Decompressing.."}));
  EXPECT_EQ(ReadFile(Path("f")), "data");
}

// "Decompressing.." follows the password check: a wrong password shows only its error.
TEST_F(EncryptTest, DecompressingIsShownOnlyAfterThePasswordIsVerified) {
  WriteFile(Path("f"), "data");
  ASSERT_TRUE(Encrypt(Path("f"), "pw", true).Ok());
  QFile::remove(Path("f"));
  QStringList labels;
  TEncryptBatch batch;
  batch.OnRow = [&](int row, const QString &label) { labels << QString::number(row) + ":" + label; };
  Prompts p;
  TBatchOptions o;
  o.Mode = TCryptMode::Decrypt;
  o.Folder = m_dir.path();
  o.Password = "wrong";
  // With the wrong password only the row label appears, with no Decompressing status.
  EXPECT_TRUE(batch.Run({"f.encr"}, o, p.make()).NotComplete);
  EXPECT_EQ(labels, QStringList{"0:f.encr"});
  EXPECT_EQ(p.errors, QStringList{kIncorrectPassword});
  labels.clear();
  o.Password = "pw";
  ASSERT_FALSE(batch.Run({"f.encr"}, o, p.make()).NotComplete);
  EXPECT_EQ(labels, (QStringList{"0:f.encr", "-1:f.encr -> Decompressing.."}));
}

// The output cannot be created (a folder holds its name): the source stays.
TEST_F(EncryptTest, SourceKeptWhenOutputCannotBeWritten) {
  WriteFile(Path("f"), "keep me");
  // A folder with the output's name makes creation fail. DeleteAfter is on, so this checks that
  // the source is removed only after a written output.
  QDir(m_dir.path()).mkdir("f.encr");
  Prompts p;
  TBatchOptions o;
  o.Folder = m_dir.path();
  o.Password = "pw";
  o.DeleteAfter = true;
  const auto report = TEncryptBatch().Run({"f"}, o, p.make());
  EXPECT_TRUE(report.NotComplete);
  EXPECT_EQ(p.errors, QStringList{CantCreateMessage(Path("f.encr"))});
  EXPECT_EQ(ReadFile(Path("f")), "keep me");
  EXPECT_TRUE(QFileInfo(Path("f.encr")).isDir());
}

// ---- the older layout ----

TEST_F(EncryptTest, LegacyPlainPayloadIgnoresPasswordCase) {
  const QByteArray data = Noise(20000);
  // With false, LegacyFile writes a plain payload rather than a container, and the output name is
  // the encrypted name without ".encr".
  WriteFile(Path("doc.bin.encr"), test::LegacyFile(data, false, "Secret1"));
  // Both spellings decrypt, so the older layout ignores password case. A different character still
  // fails.
  for (const char *typed : {"Secret1", "sECRET1"}) {
    const auto r = Decrypt(Path("doc.bin.encr"), typed, m_dir.path());
    ASSERT_TRUE(r.Ok()) << typed;
    EXPECT_EQ(ReadFile(Path("doc.bin")), data);
  }
  EXPECT_EQ(Decrypt(Path("doc.bin.encr"), "Secret2", m_dir.path()).Message, kIncorrectPassword);
}

TEST_F(EncryptTest, LegacyEmptyFileAndEmptyPassword) {
  const QByteArray file = test::LegacyFile({}, false, "");
  // An empty payload with an empty password is exactly kLegacyHeaderSize bytes.
  EXPECT_EQ(file.size(), kLegacyHeaderSize);
  WriteFile(Path("e.encr"), file);
  const auto r = Decrypt(Path("e.encr"), "", m_dir.path());
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(QFileInfo(Path("e")).size(), 0);
  EXPECT_EQ(Decrypt(Path("e.encr"), "x", m_dir.path()).Message, kIncorrectPassword);
}

TEST_F(EncryptTest, LegacyContainerRestoresStoredNameAndDate) {
  const QByteArray data = Text(50000) + Noise(40000);
  // An even second, since DOS times keep seconds in two-second steps, so the exact comparison can
  // hold.
  const QDateTime when(QDate(2001, 5, 6), QTime(7, 8, 10));
  // Text followed by noise puts compressible and incompressible data in one container. The stored
  // name carries a drive letter and backslashes.
  const auto container = test::LegacyContainer("c:\\work\\orig.txt", ToDosDateTime(when), data);
  WriteFile(Path("renamed.encr"), test::LegacyFile(container, true, "pw"));
  const auto r = Decrypt(Path("renamed.encr"), "pw", m_dir.path());
  ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
  EXPECT_EQ(r.Output, Path("orig.txt"));
  EXPECT_EQ(ReadFile(Path("orig.txt")), data);
  EXPECT_EQ(QFileInfo(Path("orig.txt")).lastModified(), when);
  EXPECT_FALSE(QFileInfo::exists(Path("renamed"))); // no stray empty file under the other name
}

TEST_F(EncryptTest, LegacyContainerNamesStayInsideTheFolder) {
  QDir(m_dir.path()).mkpath("a/b");
  for (const char *name : {"..\\..\\evil", "../evil", "/etc/evil"}) {
    // Every form of the stored name becomes "evil" in the chosen folder a/b, so nothing lands in a
    // or in the temporary root.
    WriteFile(Path("a/b/x.encr"), test::LegacyFile(test::LegacyContainer(name, 0x21 << 16 | 0, "boo"), true, "pw"));
    const auto r = Decrypt(Path("a/b/x.encr"), "pw", Path("a/b"));
    ASSERT_TRUE(r.Ok()) << name;
    EXPECT_EQ(r.Output, Path("a/b/evil")) << name;
    QFile::remove(Path("a/b/evil"));
  }
  EXPECT_FALSE(QFileInfo::exists(Path("evil")));
  EXPECT_FALSE(QFileInfo::exists(Path("a/evil")));
}

TEST_F(EncryptTest, LegacyContainerErrors) {
  // Four blocks of one letter compress at level 9 into a buffer of one block. len goes in as the
  // buffer size and comes back as the compressed length.
  QByteArray bomb(kContainerBlock * 4, 'a');
  QByteArray bombBlock(kContainerBlock, '\0');
  uLongf len = kContainerBlock;
  ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(bombBlock.data()), &len, reinterpret_cast<const Bytef *>(bomb.constData()),
                      uLong(bomb.size()), 9), Z_OK);
  QByteArray bombContainer;
  // A container written by hand around the name "x", the tag, and one block that inflates to four
  // times kContainerBlock. One field carries bomb.size().
  for (qint32 v : {0, qint32(bomb.size()), 1, 1})
    test::PutI32(bombContainer, v);
  bombContainer += "x";
  test::PutI32(bombContainer, 0);
  bombContainer += QByteArray("EC2\0", 4);
  test::PutI32(bombContainer, qint32(len));
  bombContainer += bombBlock.left(qsizetype(len));
  test::PutI32(bombContainer, 0);
  test::PutI32(bombContainer, 0);
  const QByteArray good = test::LegacyContainer("n", 0, "hello");
  // A wrong archive tag, the oversized block and a container cut 6 bytes short each give their own
  // message and leave no file named n.
  const struct {
    const char *what;
    QByteArray container;
    const char *message;
  } cases[] = {
      {"ECS tag", test::LegacyContainer("n", 0, "hello", 1, QByteArray("ECS\0", 4)), "Invalid archive type"},
      {"block inflating past 16384", bombContainer, "Compression error"},
      {"cut short", good.left(good.size() - 6), "Cannot read archive"},
  };
  for (const auto &c : cases) {
    WriteFile(Path("c.encr"), test::LegacyFile(c.container, true, "pw"));
    const auto r = Decrypt(Path("c.encr"), "pw", m_dir.path());
    EXPECT_EQ(r.Message, c.message) << c.what;
    EXPECT_FALSE(QFileInfo::exists(Path("n"))) << c.what;
  }
}

// A file of the older layout stays readable with its constants taken from the settings.
TEST_F(EncryptTest, LegacyConstantsComeFromSettings) {
  tarnwick::test::ScopedHive hive;
  // With nothing stored, the loaded seed equals the built-in default.
  EXPECT_EQ(LoadLegacyConstants().Seed, TLegacyConstants{}.Seed);
  tarnwick::settings::WriteInteger(tarnwick::settings::HKEY_CURRENT_USER,
                                   tarnwick::settings::SettingsKey("Encrypt"), "Seed", true, 1234);
  const TLegacyConstants c = LoadLegacyConstants();
  EXPECT_EQ(c.Seed, 1234);
  WriteFile(Path("s.encr"), test::LegacyFile("data", false, "pw", c));
  // The Decrypt helper passes default constants, so a file made with seed 1234 reads as a wrong
  // password. Passing the loaded constants decrypts it, so DecryptFile does not take them from the
  // settings itself.
  EXPECT_EQ(Decrypt(Path("s.encr"), "pw", m_dir.path()).Message, kIncorrectPassword);
  EXPECT_TRUE(DecryptFile({Path("s.encr"), "pw", m_dir.path(), c, {}}, {}).Ok());
  EXPECT_EQ(ReadFile(Path("s")), "data");
}

} // namespace
