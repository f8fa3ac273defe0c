/*
 * Tests the uuencode, xxencode and base64 codec. Each test either round-trips bytes through
 * UUEncode and UUDecodeAll, decodes fixtures written by other encoders, checks the error codes
 * reported for damaged text, or checks volume-split output against the system uudecode and this
 * project's TUUDecode extractor. A test that needs an external tool or fixture file is skipped
 * when it is missing.
 */
#include "archives/engine/Recognise.h"
#include "archives/engine/UUCodec.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::ReadFileBytes;

TEST(UUCodec, RoundTripsEveryLength) {
  // Every combination of the two option flags is tried. The lengths 0 to 3 cover partial final
  // groups, and 44, 45, 46 and 90 sit around the 45 bytes that a full uuencode line carries.
  for (bool xx : {false, true})
    for (bool table : {false, true})
      for (int n : {0, 1, 2, 3, 44, 45, 46, 90, 1000}) {
        QByteArray data(n, '\0');
        for (int i = 0; i < n; ++i)
          data[i] = char(i * 37 + 11);
        // The begin line is written with the full path "/x/name.bin", but only the last component
        // must come back as the name. The mode 0600 must also survive the round trip.
        const QVector<TUUFile> files = UUDecodeAll(UUEncode(data, "/x/name.bin", {xx, table, 0600}));
        ASSERT_EQ(files.size(), 1) << n;
        EXPECT_EQ(files[0].Data, data) << n << xx << table;
        EXPECT_EQ(files[0].Name, "name.bin");
        EXPECT_EQ(files[0].Mode, 0600u);
        EXPECT_EQ(files[0].XX, xx);
        EXPECT_EQ(files[0].Error, 0);
      }
}

TEST(UUCodec, DecodesFixturesFromOtherEncoders) {
  const struct { const char *enc; const char *orig; } cases[] = {
      {"made/enc/lorem.txt.uue", "tree/lorem.txt"}, {"made/enc/lorem.txt.xxe", "tree/lorem.txt"},
      {"made/enc/bytes.bin.uue", "tree/bytes.bin"}, {"made/enc/bytes.bin.xxe", "tree/bytes.bin"},
  };
  for (const auto &c : cases) {
    const QByteArray text = ReadFileBytes(ArchiveFixture(c.enc));
    // GTEST_SKIP returns from the whole test, so one missing fixture skips the cases after it as
    // well.
    if (text.isEmpty())
      GTEST_SKIP() << "fixtures absent";
    const QVector<TUUFile> files = UUDecodeAll(text);
    ASSERT_EQ(files.size(), 1) << c.enc;
    EXPECT_EQ(files[0].Data, ReadFileBytes(ArchiveFixture(c.orig))) << c.enc;
  }
}

TEST(UUCodec, DamageIsReported) {
  QByteArray text = UUEncode(QByteArray(100, 'a'), "a", {});
  // Removing the end line leaves a section with no terminator. The decoder must still return that
  // file with error 25158.
  text.replace("end\n", "");
  EXPECT_EQ(UUDecodeAll(text).value(0).Error, 25158);
  QByteArray bad = UUEncode(QByteArray(100, 'a'), "a", {});
  // This puts '~' at the fifth character of the first data line. That character lies outside the
  // uuencode character range, and the decoder is expected to report 25139 for it.
  bad[bad.indexOf('\n') + 5] = '~';
  EXPECT_EQ(UUDecodeAll(bad).value(0).Error, 25139);
  // Text with no begin line yields no files at all, rather than a file carrying an error.
  EXPECT_TRUE(UUDecodeAll("no begin line here").isEmpty());
}

TEST(UUCodec, EncoderVolumesDecodeWithUudecode) {
  if (QStandardPaths::findExecutable("uudecode").isEmpty())
    GTEST_SKIP() << "uudecode absent";
  QTemporaryDir tmp;
  // Each byte is i*131 truncated to 8 bits. Uuencoding expands the 50000 bytes past 20 KB several
  // times over, so the encoder has to split its output.
  QByteArray data(50000, '\0');
  for (int i = 0; i < data.size(); ++i)
    data[i] = char(i * 131);
  const QString in = tarnwick::test::WriteBytes(tmp.path(), "payload.bin", data);
  TUUEncode u;
  u.ArchiveFile = in;
  u.OutFilename = tmp.path() + "/payload.uue";
  u.KBytesPerVolume = 20;
  ASSERT_EQ(u.Encode(), 1);
  QByteArray joined;
  // Volumes are read in index order and joined until the first missing name. Each volume must
  // respect the 20 KB limit set in KBytesPerVolume.
  for (int i = 0; i < 10 && QFile::exists(VolumeFileName(u.OutFilename, i)); ++i) {
    EXPECT_LE(QFileInfo(VolumeFileName(u.OutFilename, i)).size(), 20 * 1024);
    joined += ReadFileBytes(VolumeFileName(u.OutFilename, i));
  }
  // A volume named payload.002.uue must exist, which shows that the output really was split.
  EXPECT_TRUE(QFile::exists(tmp.path() + "/payload.002.uue"));
  QFile::remove(in);
  QProcess p;
  p.setWorkingDirectory(tmp.path());
  p.start("uudecode", {"-o", tmp.path() + "/decoded.bin"});
  // The joined volumes are fed to uudecode on standard input, and -o fixes where it writes the
  // decoded file.
  p.write(joined);
  p.closeWriteChannel();
  p.waitForFinished();
  EXPECT_EQ(ReadFileBytes(tmp.path() + "/decoded.bin"), data);
  // Our extractor reads what we wrote.
  TUUDecode d;
  // ArchiveFile is only a path at this point; the file it names is written on the next line,
  // before ExtractFiles reads it.
  d.ArchiveFile = tmp.path() + "/joined.uue";
  tarnwick::test::WriteBytes(tmp.path(), "joined.uue", joined);
  d.ExtractDir = tmp.path() + "/x";
  EXPECT_EQ(d.ExtractFiles(), 1);
  // The extractor names its output from the begin line, so the data lands in payload.bin under
  // ExtractDir.
  EXPECT_EQ(ReadFileBytes(tmp.path() + "/x/payload.bin"), data);
}

TEST(UUCodec, Base64SectionsFromUuencode) {
  if (QStandardPaths::findExecutable("uuencode").isEmpty())
    GTEST_SKIP() << "uuencode absent";
  QTemporaryDir tmp;
  // A base64 line from uuencode -m carries 57 bytes, so 57 and 58 test a full line and one byte
  // over it.
  for (const int length : {0, 1, 2, 3, 57, 58, 4000}) {
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
      data[i] = char(i * 37 + 5);
    const QString in = tarnwick::test::WriteBytes(tmp.path(), "in.bin", data);
    QProcess p;
    // A stored name containing a space checks that the whole rest of the begin-base64 line is
    // taken as the name.
    p.start("uuencode", {"-m", in, "pay load.bin"});
    ASSERT_TRUE(p.waitForFinished(30000));
    // Lines before and after the section must be ignored by the decoder.
    const QByteArray text = "preamble line\n" + p.readAllStandardOutput() + "trailer\n";
    ASSERT_TRUE(text.contains("begin-base64 "));
    const QVector<TUUFile> files = UUDecodeAll(text);
    ASSERT_EQ(files.size(), 1) << length;
    EXPECT_EQ(files[0].Name, "pay load.bin");
    EXPECT_EQ(files[0].Error, 0) << length;
    EXPECT_EQ(files[0].Data, data) << length;
    // Cutting the text before the "====" terminator must give the same error as a uuencoded
    // section with its end line removed.
    EXPECT_EQ(UUDecodeAll(text.left(text.indexOf("===="))).value(0).Error, 25158) << length;
    TUUDecode d;
    d.ArchiveFile = tarnwick::test::WriteBytes(tmp.path(), "m.uue", text);
    // The file is named plain.txt, so it can only be recognised as atUue by its content.
    EXPECT_EQ(RecogniseFile(tarnwick::test::WriteBytes(tmp.path(), "plain.txt", text)), atUue)
        << "recognised by its begin-base64 line";
    d.ArcType = atUue;
    d.ExtractDir = tmp.path() + "/x" + QString::number(length);
    EXPECT_EQ(d.ExtractFiles(), 1);
    EXPECT_EQ(ReadFileBytes(d.ExtractDir + "/pay load.bin"), data) << length;
  }
  // '*' is not in the base64 alphabet. A bad character in a base64 section must report the same
  // code as a bad character in a uu section.
  QByteArray bad = "begin-base64 644 b\nQUJD*EVG\n====\n";
  EXPECT_EQ(UUDecodeAll(bad).value(0).Error, 25139);
}
