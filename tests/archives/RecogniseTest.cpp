/*
 * Checks how archive types are recognised from leading bytes and from files. RecogniseBytes and
 * RecogniseFile are given short signatures padded to a fixed length, hand-built tar headers, a ZIP
 * fixture behind filler or an MZ stub, and real fixture files, and each result is compared with
 * the expected TArcType. The name passed with the bytes also matters, as the .zip versus .JAR case
 * shows. Tests that need fixtures skip when they are absent.
 */
#include "archives/engine/Recognise.h"

#include "ArchiveTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::WriteBytes;

namespace {

// Pads `head` with 'x' to `size` bytes, 64 by default, so short signatures are not rejected as too
// short. A head already longer is returned unchanged, because qMax clamps the padding at 0.
QByteArray Padded(QByteArray head, int size = 64) {
  head.append(QByteArray(qMax(0, size - int(head.size())), 'x'));
  return head;
}

// Builds one 512-byte ustar header for "name.txt": mode at 100, an all-zero octal size at 124, the
// given type flag at 156 and the "ustar" magic at 257.
QByteArray TarHeader(char typeflag) {
  QByteArray h(512, '\0');
  memcpy(h.data(), "name.txt", 8);
  memcpy(h.data() + 100, "0000644", 7);
  memcpy(h.data() + 124, "00000000000", 11);
  h[156] = typeflag;
  memcpy(h.data() + 257, "ustar", 5);
  uint32_t sum = 0;
  // The checksum counts the eight bytes of its own field (148 to 155) as spaces, as tar requires,
  // and every other byte as unsigned.
  for (int i = 0; i < 512; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : uchar(h[i]);
  // The checksum is written as six zero-padded octal digits, followed by NUL and a space in the
  // field's last two bytes.
  const QByteArray oct = QByteArray::number(sum, 8).rightJustified(6, '0');
  memcpy(h.data() + 148, oct.constData(), 6);
  h[154] = '\0';
  h[155] = ' ';
  return h;
}

// A minimal empty ZIP: local header of one stored entry, its central record, the end record.
QByteArray TinyZip() {
  // Reads the whole tree-stored.zip fixture, or returns empty bytes if it cannot be opened, which
  // ZipFamilyAndSelfExtractors turns into a skip.
  QFile f(ArchiveFixture("made/zip/tree-stored.zip"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The default name "f.bin" suggests no archive type, so by default the bytes alone decide.
TArcType Recognise(const QByteArray &bytes, const QString &name = "f.bin") {
  return RecogniseBytes(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), name);
}

} // namespace

TEST(Recognise, SignatureTableOnPlainFiles) {
  // Each head is padded to 64 bytes. "PK\x01\x02" and "PKG4" begin with PK but must not count as
  // ZIP, and a CAB signature is also found after four zero bytes.
  const struct { QByteArray head; TArcType type; } cases[] = {
      {"PK\x07\x08", atZip}, {"PK\x01\x02", atNA}, {"PKG4", atNA},
      {"MSCF", atCab}, {"BH\x05\x07", atBh}, {"\x13\x5D\x65\x8C", atMsGZ},
      {"\x1F\x8B\x08\x00", atGZip}, {"\x1F\x9D\x90\x00", atGZip}, {"\x1F\x9E", atGZip},
      {"\x1F\xA0", atGZip}, {"\x1F\x1E", atGZip}, {"%!PS", atGZip},
      {"HA\x02\x00", atHa}, {"ZOO 2.10", atZoo}, {"\x60\xEA\x26\x00", atArj},
      {"xx-lh5-", atLha}, {"Rar!\x1A\x07", atRar},
      {"\x1A\x02n", atArc}, {"\x1A\x1En", atArc}, {"\x1A\x08n", atArc}, {"\x1A\x09n", atArc},
      {"\x1A\x0An", atPak}, {"\x1A\x0Bn", atPak}, {"\xB7\x92", atArcExe}, {"\xB7\xDF", atArcExe},
      // ARC methods 1 and 3-7 (missing from the table) are ARC too.
      {"\x1A\x01n", atArc}, {"\x1A\x03n", atArc}, {"\x1A\x07n", atArc},
      {QByteArray("\0\0\0\0MSCF", 8), atCab}, {"plain text file", atUnknown},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Recognise(Padded(c.head)), c.type) << c.head.toHex().constData();
}

TEST(Recognise, ShortFilesAndHeuristics) {
  // Ten bytes are too few to examine and give atFileOpenErr, the same as a path that cannot be
  // opened. An empty path gives atNA instead.
  EXPECT_EQ(Recognise("0123456789"), atFileOpenErr);
  EXPECT_EQ(RecogniseFile(QString()), atNA);
  EXPECT_EQ(RecogniseFile("/nonexistent/x.zip"), atFileOpenErr);
  EXPECT_EQ(Recognise(Padded("1234567**ACE**")), atACE);
  QByteArray uue(2000, 'a');
  uue += "\nbegin 644 x\n";
  // A "begin" line starting 2001 bytes in is found, but one starting 2601 bytes in is not, so the
  // UUE search ends somewhere between those offsets.
  EXPECT_EQ(Recognise(uue), atUue);
  QByteArray late(2600, 'a');
  late += "\nbegin 644 x\n";
  EXPECT_EQ(Recognise(late), atUnknown);
  // A valid header followed by two zero blocks is tar. A leading 'V' volume header is accepted
  // when a regular header follows, while changing a name byte breaks the checksum and gives
  // atUnknown.
  EXPECT_EQ(Recognise(TarHeader('0') + QByteArray(1024, '\0')), atTar);
  QByteArray volume = TarHeader('V');
  volume += TarHeader('0');
  EXPECT_EQ(Recognise(volume), atTar);
  QByteArray broken = TarHeader('0');
  broken[0] = 'X';
  EXPECT_EQ(Recognise(broken), atUnknown);
}

TEST(Recognise, ZipFamilyAndSelfExtractors) {
  const QByteArray zip = TinyZip();
  if (zip.isEmpty())
    GTEST_SKIP() << "fixtures absent";
  EXPECT_EQ(Recognise(zip, "a.zip"), atZip);
  EXPECT_EQ(Recognise(zip, "a.JAR"), atJar);
  // The ZIP must be found behind 7612, 15770 or 25661 filler bytes in a file named .exe.
  for (int off : {7612, 15770, 25661})
    EXPECT_EQ(Recognise(QByteArray(off, 'S') + zip, "a.exe"), atZipExe) << off;
  // An MZ stub whose DOS image ends where the archive begins.
  QByteArray mz(1024, '\0');
  mz[0] = 'M';
  mz[1] = 'Z';
  mz[2] = 0;    // bytes in last page
  mz[4] = 3;    // pages: 3 * 512 - 512 = 1024
  // What follows the MZ image decides the type: an LHA method id gives atLhaExe, a CAB signature
  // gives atUnsupported, and the ARJ signature is found both directly and two bytes later.
  EXPECT_EQ(Recognise(mz + Padded("xx-lh5-")), atLhaExe);
  EXPECT_EQ(Recognise(mz + Padded("MSCF")), atUnsupported);
  EXPECT_EQ(Recognise(mz + Padded("\x60\xEA")), atArjExe);
  EXPECT_EQ(Recognise(mz + QByteArray("\0\0", 2) + Padded("\x60\xEA")), atArjExe);
  EXPECT_EQ(Recognise(mz + zip), atZipExe);
}

TEST(Recognise, RealFiles) {
  const struct { const char *path; TArcType type; } cases[] = {
      {"made/zip/tree-deflated.zip", atZip}, {"made/zip/tree.jar", atJar},
      {"made/zip/tree-zip64-forced.zip", atZip}, {"made/zip/tree-sfx-unzipsfx.elf", atZipExe},
      {"made/zip/vol-split.z01", atZip},
      {"made/cab/tree-mszip.cab", atCab}, {"made/lha/tree-lh5-h1.lzh", atLzh},
      {"made/tar/tree.tar", atTar}, {"made/tar/tree.tar.gz", atGZip},
      {"made/tar/lorem.txt.Z", atGZip}, {"made/enc/lorem.txt.uue", atUue},
      {"made/enc/lorem.txt.xxe", atUue}, {"made/arj/tree-m1.arj", atArj},
      {"made/arc/tree.arc", atArc}, {"made/ha/tree-asc.ha", atHa},
      {"made/zoo/tree-lzh.zoo", atZoo}, {"rar/ssokolow/testfile.rar5.rar", atRar},
      {"rar/ssokolow/testfile.rar3.rar", atRar}, {"lha/lha213_sfx.exe", atLhaExe},
      {"GPL/made-arj/tree-sfx.elf", atArjExe}, {"GPL/patool/t.ace", atACE},
      {"arc/libxmp_arc-method3.arc", atArc},
  };
  // Counts the fixtures actually present. The test skips only when none is, so a partial fixture
  // set still checks what it has.
  int seen = 0;
  for (const auto &c : cases) {
    const QString path = ArchiveFixture(c.path);
    if (!QFile::exists(path))
      continue;
    ++seen;
    EXPECT_EQ(RecogniseFile(path), c.type) << c.path;
  }
  if (seen == 0)
    GTEST_SKIP() << "fixtures absent";
}
