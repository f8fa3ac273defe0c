#include "archives/engine/AceCodec.h"
#include "archives/engine/AceReader.h"
#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::WriteBytes;

namespace {

const char *const kSolid = "ace/macpacker_defaultArchive.ace";
const char *const kStored = "GPL/patool/t.ace";

QString Fixture(const char *relative) { return ArchiveFixture(QString::fromUtf8(relative)); }

struct TRow {
  QString Name;
  int64_t Size;
  bool Dir;
  bool operator==(const TRow &) const = default;
};

struct TListing {
  QList<TRow> Rows;
  QList<TArcEntry> Entries;
  QList<int> Codes;
};

TListing List(const QString &archive) {
  TListing out;
  TDarOZ l;
  l.ShowBlankDirs = true;
  l.SetArchiveFile(archive);
  l.OnRead = [&out](TDarOZ &d, int64_t, int) {
    out.Rows << TRow{d.Entry().FileName, d.Entry().UnpackedSize, d.Entry().IsDir};
    out.Entries << d.Entry();
  };
  l.OnError = [&out](TZipCommon &, const QString &, const QString &, const QString &, int code) { out.Codes << code; };
  l.ReadArchive();
  return out;
}

struct TRun {
  int Count = 0;
  int Failed = 0;
  QList<int> Codes;
};

TRun Extract(const QString &archive, const QString &dir, const QStringList &masks = {QStringLiteral("*.*")}) {
  TUnACE x;
  TRun run;
  x.ArchiveFile = archive;
  x.ExtractDir = dir;
  x.FileSpec = masks;
  x.OnError = [&run](TZipCommon &, const QString &, const QString &, const QString &, int code) { run.Codes << code; };
  run.Count = x.ExtractFiles();
  run.Failed = x.FailedCount();
  return run;
}

TRun Check(const QString &archive) {
  TZipCheck t;
  TRun run;
  t.ArchiveFile = archive;
  t.OnError = [&run](TZipCommon &, const QString &, const QString &, const QString &, int code) { run.Codes << code; };
  run.Count = t.TestArchive();
  run.Failed = t.FailedCount();
  return run;
}

QMap<QString, QByteArray> ReadTree(const QString &dir) {
  QMap<QString, QByteArray> out;
  for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    out.insert(QDir(dir).relativeFilePath(path), ReadFileBytes(path));
  }
  return out;
}

// Every file header of `bytes`: its offset and size, found by walking the headers.
struct THeaderAt {
  int At;
  int Size;
  int64_t DataAt;
  int64_t Packed;
};
QList<THeaderAt> FileHeaders(const QByteArray &bytes) {
  QList<THeaderAt> out;
  int code = 0;
  auto r = OpenAceReaderOnBytes(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), code);
  if (!r)
    return out;
  TReadEntry e;
  while (r->Next(e) == TEntryReader::Step::Entry) {
    const auto *h = reinterpret_cast<const uchar *>(bytes.constData()) + e.Offset;
    const int size = h[2] | (h[3] << 8);
    out << THeaderAt{int(e.Offset), size, e.Offset + 4 + size, e.PackedSize};
  }
  return out;
}

// Sets `flags` in the header at `at` and writes its check value again.
void SetHeaderFlags(QByteArray &bytes, int at, uint16_t flags) {
  auto *h = reinterpret_cast<uchar *>(bytes.data()) + at;
  const int size = h[2] | (h[3] << 8);
  const uint16_t now = uint16_t(h[5] | (h[6] << 8)) | flags;
  h[5] = uchar(now);
  h[6] = uchar(now >> 8);
  const uint32_t crc = AceCrc32(kAceCrcStart, h + 4, size_t(size));
  h[0] = uchar(crc);
  h[1] = uchar(crc >> 8);
}

// The published listings of the fixtures: names, sizes and folders; every entry tests OK and
// extracts without a report.
TEST(AceFixtures, ListTestAndExtract) {
  struct TCase {
    const char *Archive;
    QList<TRow> Rows;
  };
  const QList<TCase> cases{
      {kStored, {{"t", 0, true}, {"t/t.txt", 2, false}}},
      {kSolid,
       {{"folder", 0, true},
        {"folder/README.md", 455, false},
        {"hello world.txt", 14, false},
        {"folder/NestedArchive.zip", 53236, false}}},
  };
  int seen = 0;
  for (const TCase &c : cases) {
    const QString path = Fixture(c.Archive);
    if (!QFileInfo::exists(path))
      continue;
    ++seen;
    SCOPED_TRACE(c.Archive);
    EXPECT_EQ(RecogniseFile(path), atACE);
    const TListing listing = List(path);
    EXPECT_TRUE(listing.Codes.isEmpty()) << listing.Codes.value(0);
    EXPECT_EQ(listing.Rows, c.Rows);
    const TRun test = Check(path);
    EXPECT_EQ(test.Count, int(std::count_if(c.Rows.begin(), c.Rows.end(), [](const TRow &r) { return !r.Dir; })));
    EXPECT_EQ(test.Failed, 0);
    EXPECT_TRUE(test.Codes.isEmpty()) << test.Codes.value(0);
    QTemporaryDir dir;
    const TRun x = Extract(path, dir.path());
    EXPECT_EQ(x.Failed, 0);
    EXPECT_TRUE(x.Codes.isEmpty()) << x.Codes.value(0);
    for (const TRow &row : c.Rows) {
      const QFileInfo out(dir.filePath(row.Name));
      EXPECT_TRUE(row.Dir ? out.isDir() : out.isFile()) << row.Name.toStdString();
      if (!row.Dir) {
        EXPECT_EQ(out.size(), row.Size) << row.Name.toStdString();
      }
    }
  }
  if (!seen)
    GTEST_SKIP() << "fixtures absent";
}

// Contents where the original is known: patool's t.txt, and the ZIP inside the solid
// archive, which our ZIP reader then lists and tests without a failure.
TEST(AceFixtures, ContentsAreTheOriginals) {
  const QString stored = Fixture(kStored);
  const QString solid = Fixture(kSolid);
  if (!QFileInfo::exists(stored) || !QFileInfo::exists(solid))
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir dir;
  Extract(stored, dir.path());
  EXPECT_EQ(ReadFileBytes(dir.filePath(QStringLiteral("t/t.txt"))),
            ReadFileBytes(ArchiveFixture(QStringLiteral("GPL/patool/t.txt"))));
  Extract(solid, dir.path());
  const QString zip = dir.filePath(QStringLiteral("folder/NestedArchive.zip"));
  EXPECT_EQ(RecogniseFile(zip), atZip);
  const TRun nested = Check(zip);
  EXPECT_GT(nested.Count, 0);
  EXPECT_EQ(nested.Failed, 0);
  EXPECT_TRUE(ReadFileBytes(dir.filePath(QStringLiteral("folder/README.md"))).startsWith("#"));
}

// In a solid archive an entry needs the ones before it: extracting only the last one, or
// the entries out of order into memory, gives the same bytes as extracting all.
TEST(AceSolid, LaterEntriesAloneMatchTheWholeRun) {
  const QString solid = Fixture(kSolid);
  if (!QFileInfo::exists(solid))
    GTEST_SKIP() << "fixture absent";
  QTemporaryDir all, last;
  Extract(solid, all.path());
  const TRun one = Extract(solid, last.path(), {QStringLiteral("folder/NestedArchive.zip")});
  EXPECT_EQ(one.Count, 1);
  EXPECT_EQ(one.Failed, 0);
  const auto whole = ReadTree(all.path());
  const auto alone = ReadTree(last.path());
  ASSERT_EQ(alone.keys(), QStringList{QStringLiteral("folder/NestedArchive.zip")});
  EXPECT_EQ(alone.first(), whole.value(QStringLiteral("folder/NestedArchive.zip")));
  for (const char *name : {"folder/NestedArchive.zip", "hello world.txt", "folder/README.md"}) {
    TUnACE x;
    x.ArchiveFile = solid;
    x.FileSpec = {QString::fromUtf8(name)};
    QByteArray bytes;
    EXPECT_TRUE(x.ExtractToMemory(bytes)) << name;
    EXPECT_EQ(bytes, whole.value(QString::fromUtf8(name))) << name;
  }
}

// Damaged copies fail with a report and never pass: a flipped data byte, cut files, a
// header whose check value no longer matches.
TEST(AceDamage, IsReportedNeverPassed) {
  const QByteArray whole = ReadFileBytes(Fixture(kSolid));
  if (whole.isEmpty())
    GTEST_SKIP() << "fixture absent";
  const QList<THeaderAt> headers = FileHeaders(whole);
  ASSERT_EQ(headers.size(), 4);
  QTemporaryDir dir;
  // README.md's packed bytes, then the nested ZIP's.
  for (const THeaderAt &h : {headers[1], headers[3]}) {
    QByteArray bad = whole;
    const int at = int(h.DataAt + h.Packed / 2);
    bad[at] = char(bad[at] ^ 0x24);
    const TRun t = Check(WriteBytes(dir.path(), QStringLiteral("flip.ace"), bad));
    EXPECT_GE(t.Failed, 1);
    EXPECT_TRUE(t.Codes.contains(25139) || t.Codes.contains(25151)) << t.Codes.value(0);
  }
  for (int cut : {20, headers[1].At + 10, int(headers[3].DataAt + 100), int(whole.size()) - 1}) {
    const TRun t = Check(WriteBytes(dir.path(), QStringLiteral("cut.ace"), whole.left(cut)));
    EXPECT_FALSE(t.Codes.isEmpty()) << cut;
    const TListing l = List(dir.filePath(QStringLiteral("cut.ace")));
    EXPECT_FALSE(l.Codes.isEmpty()) << cut;
  }
  QByteArray badHeader = whole;
  badHeader[headers[2].At + 12] = char(badHeader[headers[2].At + 12] ^ 1);
  const TListing l = List(WriteBytes(dir.path(), QStringLiteral("hdr.ace"), badHeader));
  EXPECT_EQ(l.Codes, QList<int>{25237});
  EXPECT_EQ(l.Rows.size(), 2);
}

// Entries this reader cannot decode are listed as they are and fail with their own code:
// encrypted ones as password protected, parts of a volume set as a broken chain.
TEST(AceFlags, EncryptedAndContinuedEntries) {
  const QByteArray whole = ReadFileBytes(Fixture(kStored));
  if (whole.isEmpty())
    GTEST_SKIP() << "fixture absent";
  const QList<THeaderAt> headers = FileHeaders(whole);
  ASSERT_EQ(headers.size(), 2);
  struct TCase {
    uint16_t Flags;
    int Code;
    bool Encrypted;
    const char *Comment;
  };
  for (const TCase &c : {TCase{0x4000, 25290, true, ""}, TCase{0x2000, 25135, false, "continued in the next volume"},
                         TCase{0x1000, 25135, false, "continued from the previous volume"}}) {
    QByteArray bytes = whole;
    SetHeaderFlags(bytes, headers[1].At, c.Flags);
    QTemporaryDir dir;
    const QString path = WriteBytes(dir.path(), QStringLiteral("x.ace"), bytes);
    const TListing l = List(path);
    ASSERT_EQ(l.Entries.size(), 2);
    EXPECT_EQ(l.Entries[1].Encrypted, c.Encrypted);
    EXPECT_EQ(l.Entries[1].Comment, QString::fromUtf8(c.Comment));
    const TRun x = Extract(path, dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(x.Codes, QList<int>{c.Code});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/t/t.txt"))));
  }
}

// The facts shown in the listing: method, CRC as stored, DOS date and attributes.
TEST(AceFixtures, EntryFacts) {
  const QString path = Fixture(kStored);
  if (!QFileInfo::exists(path))
    GTEST_SKIP() << "fixture absent";
  const TListing l = List(path);
  ASSERT_EQ(l.Entries.size(), 2);
  const TArcEntry &file = l.Entries[1];
  EXPECT_EQ(file.Method, QStringLiteral("stored"));
  EXPECT_EQ(file.ExternalAttr, 0x20u);
  EXPECT_FALSE(file.UnixHost);
  // ACE keeps the CRC-32 register uninverted.
  EXPECT_EQ(file.CRC, ~uint32_t(crc32(0, reinterpret_cast<const Bytef *>("42"), 2)));
  EXPECT_TRUE(file.DateTime.isValid());
  EXPECT_EQ(l.Entries[0].ExternalAttr & 0x10u, 0x10u);
}


// ---- streams written here, code by code -------------------------------------------------

// Bits as the decoder reads them: most significant first, in little-endian 32-bit words.
class TBitWriter {
public:
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      m_word = (m_word << 1) | ((value >> i) & 1);
      if (++m_count == 32)
        Flush();
    }
  }
  QByteArray Bytes() {
    while (m_count)
      Put(0, 1);
    return m_out;
  }

private:
  void Flush() {
    for (int k = 0; k < 4; ++k)
      m_out += char(m_word >> (8 * k));
    m_word = 0;
    m_count = 0;
  }
  QByteArray m_out;
  uint32_t m_word = 0;
  int m_count = 0;
};

// Every one of `count` symbols gets `width` bits; the code of each is read off the format's table.
struct TCodeBook {
  int Width = 0;
  std::vector<uint32_t> Codes;

  TCodeBook(int maxWidth, int count, int width) : Width(width), Codes(size_t(count)) {
    std::vector<uint8_t> widths(size_t(count) + 1, 0);
    std::fill(widths.begin(), widths.begin() + count, uint8_t(width));
    std::vector<uint16_t> table(size_t(1) << maxWidth, 0xFFFF);
    EXPECT_TRUE(AceCodeTable(maxWidth, count, widths, table));
    for (size_t at = table.size(); at-- > 0;)
      if (table[at] < count)
        Codes[table[at]] = uint32_t(at >> (maxWidth - width));
  }
  void Put(TBitWriter &bits, int symbol) const { bits.Put(Codes[size_t(symbol)], Width); }
};

// A tree of `count` symbols all `width` bits wide, as the format stores it: widths as
// differences modulo 14, each in a 4-bit code of the 15-symbol width tree (ACE 1.0 readers
// have room for no more).
void PutTree(TBitWriter &bits, int count, int width) {
  bits.Put(uint32_t(count - 1), 9);
  bits.Put(0, 4);  // lower width
  bits.Put(14, 4); // upper width: differences 0..13, 14 starts a run
  for (int i = 0; i < 15; ++i)
    bits.Put(4, 3);
  const TCodeBook widthCodes(7, 15, 4);
  for (int i = 0; i < count; ++i)
    widthCodes.Put(bits, i == 0 ? width : 0);
}

struct TOp {
  enum Kind { Literal, Match, Recent, Mode, Bits, SoundBlock, SoundCode } What;
  int A = 0, B = 0, C = 0, D = 0;
  bool InLz77Block() const { return What <= Mode; }
};
TOp Lit(int byte) { return {TOp::Literal, byte}; }
TOp Match(int distance, int length) { return {TOp::Match, distance, length}; }
TOp Recent(int k, int length) { return {TOp::Recent, k, length}; }
TOp Mode(int mode, int a = 0, int b = 0) { return {TOp::Mode, mode, a, b}; }
// Raw bits, most significant first, given as a string of '0' and '1'.
QList<TOp> Raw(const char *bits) {
  QList<TOp> out;
  for (const char *p = bits; *p; ++p)
    if (*p == '0' || *p == '1')
      out << TOp{TOp::Bits, *p - '0', 1};
  return out;
}
// The sound mode's trees (one channel: three models, every code 9 bits) and its block length.
TOp SoundBlock(int symbols) { return {TOp::SoundBlock, symbols}; }
TOp SoundCode(int code) { return {TOp::SoundCode, code}; }
QList<TOp> Lits(const QByteArray &bytes) {
  QList<TOp> out;
  for (char c : bytes)
    out << Lit(uchar(c));
  return out;
}

// One block holding `ops`: main codes 9 bits wide (the mode switch only in ACE 2.0 streams),
// length codes 8 bits wide.
QByteArray Stream(const QList<TOp> &ops, bool modes = true) {
  const int mainCodes = modes ? 284 : 283;
  TBitWriter bits;
  PutTree(bits, mainCodes, 9);
  PutTree(bits, 255, 8);
  const TCodeBook main(11, mainCodes, 9), lengths(11, 255, 8), sound(10, 289, 9);
  bits.Put(uint32_t(std::count_if(ops.begin(), ops.end(), [](const TOp &op) { return op.InLz77Block(); })), 15);
  for (const TOp &op : ops) {
    switch (op.What) {
    case TOp::Bits: bits.Put(uint32_t(op.A), op.B); break;
    case TOp::SoundBlock:
      for (int model = 0; model < 3; ++model)
        PutTree(bits, 289, 9);
      bits.Put(uint32_t(op.A), 15);
      break;
    case TOp::SoundCode: sound.Put(bits, op.A); break;
    case TOp::Literal: main.Put(bits, op.A); break;
    case TOp::Recent:
      main.Put(bits, 256 + op.A);
      lengths.Put(bits, op.B - (op.A > 1 ? 3 : 2));
      break;
    case TOp::Match: {
      const int d = op.A - 1; // distances are stored one less
      const int width = d < 2 ? d : 32 - __builtin_clz(uint32_t(d));
      main.Put(bits, 260 + width);
      if (width >= 2)
        bits.Put(uint32_t(d - (1 << (width - 1))), width - 1);
      lengths.Put(bits, op.B - (d <= 255 ? 2 : d <= 8191 ? 3 : 4));
      break;
    }
    case TOp::Mode:
      main.Put(bits, 283);
      bits.Put(uint32_t(op.A), 8);
      if (op.A == 1) {
        bits.Put(uint32_t(op.B), 8);
        bits.Put(uint32_t(op.C), 17);
      } else if (op.A == 2) {
        bits.Put(uint32_t(op.B), 8);
      }
      break;
    }
  }
  return bits.Bytes();
}

TArcResult Decode(TAceDecoder &d, int compression, const QByteArray &stream, int length, QByteArray &out) {
  out.clear();
  return d.Decode(compression, 10, reinterpret_cast<const uchar *>(stream.constData()), size_t(stream.size()),
                  uint64_t(length), [&out](const uchar *p, size_t n) {
                    out.append(reinterpret_cast<const char *>(p), qsizetype(n));
                    return true;
                  });
}

const QByteArray kPad("AAAA");

// Streams of known symbols decode to the bytes the format defines: copies (from the four
// recent distances too), zeros before the start, the x86 filter with its run boundaries, the
// delta planes, sound and picture runs, and failures for what the format does not allow.
TEST(AceStreams, DecodeAsDefined) {
  struct TCase {
    const char *What;
    int Compression;
    QList<TOp> Ops;
    QByteArray Expected; // empty: `Result` only
    TArcResult Result = TArcResult::Ok;
  };
  const auto x = [](const char *hex) { return QByteArray::fromHex(hex); };
  const QList<TCase> cases{
      {"copies", acLz77, Lits("abc") << Match(3, 6) << Lit('X') << Recent(0, 3), "abcabcabcXbcX"},
      {"recent distances", acLz77,
       Lits("abcdefgh") << Match(8, 2) << Match(3, 2) << Recent(1, 2) << Recent(1, 3) << Recent(3, 3),
       "abcdefghabhaefaeffff"},
      {"before the start", acLz77, QList<TOp>{Match(99, 2), Lit('q')}, QByteArray("\0\0q", 3)},
      {"no modes in 1.0", acLz77, QList<TOp>{Lit('a'), Mode(0), Lit('b')}, {}, TArcResult::Corrupt},
      {"x86 32-bit calls", acBlocked, QList<TOp>{Lit(0x90), Mode(2, 1)} << Lits(x("e810000000") + kPad),
       x("90e80f000000") + kPad},
      {"x86 16-bit calls, jumps", acBlocked, QList<TOp>{Lit(0x90), Mode(2, 0)} << Lits(x("e83412e90001") + kPad),
       x("90e83312e9fc00") + kPad},
      {"x86 tail of the entry", acBlocked, QList<TOp>{Mode(2, 1)} << Lits(x("41e80102")), x("41e80102")},
      {"x86 run ends in plain", acBlocked,
       QList<TOp>{Lit(0x90), Mode(2, 1)} << Lits(x("e8010203")) << Mode(0) << Lits(x("05") + kPad),
       x("90e801020305") + kPad},
      {"x86 run goes on", acBlocked,
       QList<TOp>{Lit(0x90), Mode(2, 1)} << Lits(x("e8010203")) << Mode(2, 1) << Lits(x("05") + kPad),
       x("90e800020305") + kPad},
      {"delta planes", acBlocked,
       QList<TOp>{Mode(1, 2, 6)} << Lits(x("010101050000")) << Lits(x("000000000000")) << Mode(0) << Lit('Z'),
       x("010802080308") + x("080808080808") + "Z"},
      // Residue 1 each time, each byte predicted as the one before while the predictor is
      // untrained; back in LZ77 the samples are in the dictionary.
      {"sound ramp", acBlocked,
       QList<TOp>{Mode(3), SoundBlock(9)} << SoundCode(34) << SoundCode(34) << SoundCode(34) << SoundCode(34)
                                          << SoundCode(34) << SoundCode(34) << SoundCode(34) << SoundCode(34)
                                          << SoundCode(288) << Raw("00000000") << Lit('Z') << Match(9, 3),
       x("0102030405060708") + "Z" + x("010203")},
      {"sound tail not in fours", acBlocked, QList<TOp>{Mode(3), SoundBlock(3)} << SoundCode(34) << SoundCode(34),
       {}, TArcResult::Corrupt},
      // Width 2, one plane; residues 5 and 3 in 3-bit Rice codes (context 0, then 2), then a
      // switch back to LZ77.
      {"picture line", acBlocked,
       QList<TOp>{Mode(7)} << Raw("000000000010 0  01 0  1  010 10  110 0  0 00000000") << Lit('Z') << Match(3, 2),
       x("0503") + "Z" + x("0503")},
      {"picture third predictor", acBlocked,
       QList<TOp>{Mode(7)} << Raw("000000000010 0  10 0  1  010 10  110 0  11"), {}, TArcResult::Corrupt},
      {"unknown mode", acBlocked, QList<TOp>{Mode(9), Lit('b')}, {}, TArcResult::Corrupt},
      {"uneven delta", acBlocked, QList<TOp>{Mode(1, 4, 6)} << Lits("abcdef"), {}, TArcResult::Corrupt},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TAceDecoder d;
    QByteArray out;
    const int length = c.Expected.isEmpty() ? 2 : int(c.Expected.size());
    EXPECT_EQ(Decode(d, c.Compression, Stream(c.Ops), length, out), c.Result);
    if (!c.Expected.isEmpty()) {
      EXPECT_EQ(out.toHex(), c.Expected.toHex());
    }
  }
}

// The dictionary carries from one entry to the next until reset; a stream that runs out, or
// that would give more than the declared length, fails.
TEST(AceStreams, DictionaryAndLimits) {
  TAceDecoder d;
  QByteArray out;
  ASSERT_EQ(Decode(d, acLz77, Stream(Lits("solid run")), 9, out), TArcResult::Ok);
  const QByteArray second = Stream({Match(9, 5), Lit('!')});
  EXPECT_EQ(Decode(d, acLz77, second, 6, out), TArcResult::Ok);
  EXPECT_EQ(out, QByteArray("solid!"));
  d.Reset();
  EXPECT_EQ(Decode(d, acLz77, second, 6, out), TArcResult::Ok);
  EXPECT_EQ(out, QByteArray("\0\0\0\0\0!", 6));
  const QByteArray five = Stream(Lits("12345"));
  EXPECT_EQ(Decode(d, acLz77, five.left(8), 5, out), TArcResult::Corrupt);
  EXPECT_EQ(Decode(d, acLz77, five, 9, out), TArcResult::Corrupt);
  EXPECT_EQ(Decode(d, acBlocked, Stream(QList<TOp>{Mode(1, 1, 8)} << Lits("12345678")), 5, out), TArcResult::Corrupt);
  EXPECT_LE(out.size(), 5);
}

// ---- archives written here ------------------------------------------------------------

QByteArray Le16(int v) { return QByteArray(1, char(v)) + char(v >> 8); }
QByteArray Le32(uint32_t v) { return Le16(int(v & 0xFFFF)) + Le16(int(v >> 16)); }

QByteArray WithHeaderCrc(const QByteArray &body) {
  const uint32_t crc = AceCrc32(kAceCrcStart, reinterpret_cast<const uchar *>(body.constData()), size_t(body.size()));
  return Le16(int(crc & 0xFFFF)) + Le16(int(body.size())) + body;
}

constexpr uint32_t kStamp = uint32_t((21 << 9) | (2 << 5) | 3) << 16 | ((4 << 11) | (5 << 5) | 3); // 2001-02-03 04:05:06

// An ACE 1.0 archive made on DOS whose entries are LZ77 streams written here. The main header
// ends with an empty advert length, each file header with four reserved bytes: Debian's unace
// refuses headers without them.
QByteArray Ace10Archive(const QList<QPair<QByteArray, QList<TOp>>> &files, const QList<QByteArray> &contents,
                        bool solid) {
  const uint16_t solidFlag = solid ? 0x8000 : 0;
  QByteArray out = WithHeaderCrc(QByteArray(1, 0) + Le16(solidFlag) + "**ACE**" + char(10) + char(10) + char(0) +
                                 char(0) + Le32(kStamp) + QByteArray(9, 0));
  for (int i = 0; i < files.size(); ++i) {
    const QByteArray stream = Stream(files[i].second, false);
    const QByteArray &content = contents[i];
    const uint32_t crc =
        AceCrc32(kAceCrcStart, reinterpret_cast<const uchar *>(content.constData()), size_t(content.size()));
    out += WithHeaderCrc(QByteArray(1, 1) + Le16(0x0001 | solidFlag) + Le32(uint32_t(stream.size())) +
                         Le32(uint32_t(content.size())) + Le32(kStamp) + Le32(0x20) + Le32(crc) + char(acLz77) +
                         char(3) + Le16(2) + Le16(0) + Le16(int(files[i].first.size())) + files[i].first +
                         QByteArray(4, 0));
    out += stream;
  }
  return out;
}

// Extracts `archive` into `dir` with unace, which must report no failure.
testing::AssertionResult UnaceExtracts(const QString &archive, const QString &dir) {
  QDir().mkpath(dir);
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(QStringLiteral("unace"), {QStringLiteral("x"), QStringLiteral("-y"), archive});
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    return testing::AssertionFailure() << p.readAll().toStdString();
  return testing::AssertionSuccess();
}

// ACE 1.0 archives written here, solid and not, extract to the same bytes with us and,
// when it is installed, with unace (which reads ACE 1.0 only).
TEST(AceWritten, Ace10ArchivesAgreeWithUnace) {
  const QByteArray first("abcdefghabhaefaeffff"), second("habhaefaef!");
  const QList<QPair<QByteArray, QList<TOp>>> files{
      {"FIRST.TXT", Lits("abcdefgh") << Match(8, 2) << Match(3, 2) << Recent(1, 2) << Recent(1, 3) << Recent(3, 3)},
      // Reaches back into the first entry: only a solid archive makes it this.
      {"SUB\\SECOND.TXT", QList<TOp>{Match(13, 10), Lit('!')}},
  };
  const QByteArray archive = Ace10Archive(files, {first, second}, true);
  QTemporaryDir dir;
  const QString path = WriteBytes(dir.path(), QStringLiteral("made.ace"), archive);
  ASSERT_EQ(RecogniseFile(path), atACE);
  const TListing l = List(path);
  ASSERT_EQ(l.Rows, (QList<TRow>{{"FIRST.TXT", 20, false}, {"SUB/SECOND.TXT", 11, false}}));
  EXPECT_EQ(l.Entries[1].Method, QStringLiteral("LZ77 normal"));
  EXPECT_EQ(l.Entries[1].DateTime, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
  const QString ours = dir.filePath(QStringLiteral("ours"));
  EXPECT_EQ(Extract(path, ours).Failed, 0);
  EXPECT_EQ(ReadFileBytes(ours + QStringLiteral("/FIRST.TXT")), first);
  EXPECT_EQ(ReadFileBytes(ours + QStringLiteral("/SUB/SECOND.TXT")), second);
  const QString alone = dir.filePath(QStringLiteral("alone"));
  EXPECT_EQ(Extract(path, alone, {QStringLiteral("SUB/SECOND.TXT")}).Count, 1);
  EXPECT_EQ(ReadFileBytes(alone + QStringLiteral("/SUB/SECOND.TXT")), second);
  if (!HasTool(QStringLiteral("unace")))
    GTEST_SKIP() << "unace not installed";
  const QString theirs = dir.filePath(QStringLiteral("theirs"));
  ASSERT_TRUE(UnaceExtracts(path, theirs));
  EXPECT_EQ(ReadTree(theirs), ReadTree(ours));
}

// Stored names leading out of the destination are refused; nothing is written outside it.
TEST(AceWritten, NamesLeavingTheDestinationAreRefused) {
  const QList<TOp> x = Lits("x");
  const QByteArray archive = Ace10Archive({{"..\\..\\evil.txt", x}, {"ok\\..\\..\\evil2.txt", x}, {"fine.txt", x}},
                                          {"x", "x", "x"}, false);
  QTemporaryDir dir;
  const QString path = WriteBytes(dir.path(), QStringLiteral("evil.ace"), archive);
  const QString out = dir.filePath(QStringLiteral("a/b/out"));
  const TRun run = Extract(path, out);
  EXPECT_EQ(run.Count, 1);
  EXPECT_EQ(run.Codes, (QList<int>{25243, 25243}));
  EXPECT_EQ(ReadTree(dir.path()).keys(), (QStringList{QStringLiteral("a/b/out/fine.txt"), QStringLiteral("evil.ace")}));
}

// A real ACE 2.0 stream without mode switches is an ACE 1.0 stream: README.md of the solid
// fixture, moved into an ACE 1.0 archive of its own, extracts to the same bytes with us and
// with unace.
TEST(AceWritten, RealStreamInAnAce10Archive) {
  const QByteArray whole = ReadFileBytes(Fixture(kSolid));
  if (whole.isEmpty())
    GTEST_SKIP() << "fixture absent";
  const QList<THeaderAt> headers = FileHeaders(whole);
  ASSERT_EQ(headers.size(), 4);
  const THeaderAt &readme = headers[1];
  const TListing original = List(Fixture(kSolid));
  ASSERT_EQ(original.Entries.size(), 4);
  const QByteArray name("README.MD");
  const QByteArray archive =
      WithHeaderCrc(QByteArray(1, 0) + Le16(0) + "**ACE**" + char(10) + char(10) + char(0) + char(0) + Le32(kStamp) +
                    QByteArray(9, 0)) +
      WithHeaderCrc(QByteArray(1, 1) + Le16(1) + Le32(uint32_t(readme.Packed)) + Le32(455) + Le32(kStamp) +
                    Le32(0x20) + Le32(original.Entries[1].CRC) + char(acLz77) + char(3) + Le16(0x0a) + Le16(0) +
                    Le16(int(name.size())) + name + QByteArray(4, 0)) +
      whole.mid(int(readme.DataAt), int(readme.Packed));
  QTemporaryDir dir;
  const QString path = WriteBytes(dir.path(), QStringLiteral("readme.ace"), archive);
  const QString ours = dir.filePath(QStringLiteral("ours"));
  const TRun x = Extract(path, ours);
  EXPECT_EQ(x.Failed, 0);
  EXPECT_TRUE(x.Codes.isEmpty()) << x.Codes.value(0);
  const QByteArray text = ReadFileBytes(ours + QStringLiteral("/README.MD"));
  EXPECT_EQ(text.size(), 455);
  EXPECT_TRUE(text.startsWith("# Project Name"));
  if (!HasTool(QStringLiteral("unace")))
    GTEST_SKIP() << "unace not installed";
  const QString theirs = dir.filePath(QStringLiteral("theirs"));
  ASSERT_TRUE(UnaceExtracts(path, theirs));
  EXPECT_EQ(ReadFileBytes(theirs + QStringLiteral("/README.MD")), text);
}

// Entry comments as stored decode for the listing: literals, then a copy from where the last
// two bytes were seen before ("xy" + 4 copied + "!").
TEST(AceWritten, EntryCommentsAreListed) {
  TBitWriter bits;
  bits.Put(7, 15);
  PutTree(bits, 283, 9);
  const TCodeBook book(11, 283, 9);
  for (int code : {int('x'), int('y'), 258, int('!')})
    book.Put(bits, code);
  const QByteArray comment = bits.Bytes();
  const QByteArray stream = Stream(Lits("c"), false);
  const QByteArray name("C.TXT");
  const QByteArray archive =
      WithHeaderCrc(QByteArray(1, 0) + Le16(0) + "**ACE**" + char(10) + char(10) + char(0) + char(0) + Le32(kStamp) +
                    QByteArray(9, 0)) +
      WithHeaderCrc(QByteArray(1, 1) + Le16(0x0003) + Le32(uint32_t(stream.size())) + Le32(1) + Le32(kStamp) +
                    Le32(0x20) + Le32(AceCrc32(kAceCrcStart, reinterpret_cast<const uchar *>("c"), 1)) +
                    char(acLz77) + char(3) + Le16(0) + Le16(0) + Le16(int(name.size())) + name +
                    Le16(int(comment.size())) + comment) +
      stream;
  QTemporaryDir dir;
  const QString path = WriteBytes(dir.path(), QStringLiteral("comment.ace"), archive);
  const TListing l = List(path);
  ASSERT_EQ(l.Entries.size(), 1);
  EXPECT_EQ(l.Entries[0].Comment, QStringLiteral("xyxyxy!"));
  EXPECT_EQ(Check(path).Failed, 0);
  // A comment that does not decode is left out; the entry stays readable.
  QByteArray cut = archive;
  cut.replace(cut.indexOf(comment), comment.size(), QByteArray(comment.size(), '\xff'));
  const int header = cut.indexOf("\x01\x03\x00");
  ASSERT_GT(header, 4);
  const QByteArray body = cut.mid(header, int(uchar(cut[header - 2]) | (uchar(cut[header - 1]) << 8)));
  const uint32_t crc = AceCrc32(kAceCrcStart, reinterpret_cast<const uchar *>(body.constData()), size_t(body.size()));
  cut[header - 4] = char(crc);
  cut[header - 3] = char(crc >> 8);
  const TListing damaged = List(WriteBytes(dir.path(), QStringLiteral("cut.ace"), cut));
  ASSERT_EQ(damaged.Entries.size(), 1);
  EXPECT_TRUE(damaged.Entries[0].Comment.isEmpty());
  EXPECT_TRUE(damaged.Codes.isEmpty());
}

} // namespace
