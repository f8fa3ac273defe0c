/*
 * Exercises the ARC and PAK engine end to end. ArcDecode is driven directly on raw method data,
 * TDarOZ lists entries, TUnARC extracts and TZipCheck tests whole archives. Local helpers build
 * inputs in memory: raw ARC headers, a minimal PE stub that names where the archive begins, and a
 * reference compressor for the LZW methods 5 to 7. Several tests check results against the
 * external nomarch and arc tools, and skip when those tools or the fixture files are missing.
 */
#include "archives/engine/ArcCodecs.h"
#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;

namespace {

// The contents of every file below `dir`, sorted (names differ: nomarch lower-cases them).
QList<QByteArray> Contents(const QString &dir) {
  // Only byte contents are compared, never paths, so the order in which QDirIterator walks the
  // tree does not matter once the list is sorted.
  QList<QByteArray> out;
  for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    out << ReadFileBytes(it.next());
  std::sort(out.begin(), out.end());
  return out;
}

// Outcome of one TUnARC run: the value ExtractFiles returned, FailedCount afterwards, and every
// code OnError reported, in the order reported.
struct TArcRun {
  int files = 0;
  int failed = 0;
  QList<int> codes;
};

TArcRun ExtractArc(const QString &archive, const QString &dir, const QString &password = {}) {
  TUnARC x;
  TArcRun r;
  // The handler captures r by reference, so it is only valid while ExtractFiles runs below; only
  // the numeric code is kept.
  x.OnError = [&r](TZipCommon &, const QString &, const QString &, const QString &, int code) { r.codes << code; };
  x.ArchiveFile = archive;
  x.ExtractDir = dir;
  x.Password = password;
  r.files = x.ExtractFiles();
  r.failed = x.FailedCount();
  return r;
}

// Returns one row per entry reported through OnRead, formatted as name, unpacked size and method
// name separated by tabs, in archive order.
QStringList ListArc(const QString &archive) {
  TDarOZ l;
  l.SetArchiveFile(archive);
  // Folder entries are listed too, which is what makes the "CRYSTALS\t0\tFolder" row appear in the
  // subdirectory test.
  l.ShowBlankDirs = true;
  QStringList rows;
  l.OnRead = [&](TDarOZ &d, int64_t, int) {
    rows << QStringLiteral("%1\t%2\t%3").arg(d.Entry().FileName).arg(d.Entry().UnpackedSize).arg(d.Entry().Method);
  };
  l.ReadArchive();
  return rows;
}

// One ARC header (29 bytes) for `method`, followed by `data`.
QByteArray ArcEntry(int method, const QByteArray &name, const QByteArray &data, uint32_t length, uint16_t crc) {
  // Layout: marker byte 0x1A, the method byte, then the name cut to 12 bytes and NUL-padded to 13,
  // then 4+2+2+2+4 bytes of fields: 1+1+13+14 = 29.
  QByteArray h("\x1A", 1);
  h += char(method);
  h += name.left(12).leftJustified(13, '\0');
  // Appends the low n bytes of v, lowest first; for example 0x1234 with n = 2 appends 34 12.
  auto le = [&h](uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      h += char((v >> (8 * i)) & 0xFF);
  };
  // The stored size is the actual payload length, while `length` is the declared unpacked size, so
  // the two may differ (20 against 50 in the PAK test).
  le(uint32_t(data.size()), 4);
  le(0x5A21, 2); // 2025-01-01
  le(0x6000, 2); // 12:00
  le(crc, 2);
  le(length, 4);
  return h + data;
}

// Overwrites n little-endian bytes in place; at + n must lie inside b.
void Put(QByteArray &b, int at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i)
    b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// A PE image whose string resource 1 holds `offset`, padded to that offset.
QByteArray PeStubNaming(int offset) {
  // The image is exactly `offset` bytes long, so an archive appended to it starts at that offset,
  // and offset must exceed the 0x600 bytes the section claims.
  QByteArray pe(offset, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // Last-page byte count 0x90 with 3 pages gives (3 - 1) * 512 + 144 = 1168 bytes of DOS image.
  Put(pe, 2, 0x90, 2); // the DOS image ends at 1168, where no archive is
  Put(pe, 4, 3, 2);
  // The e_lfanew field at 0x3C points to the PE signature written at 0x80.
  Put(pe, 0x3C, 0x80, 4);
  pe.replace(0x80, 4, QByteArray("PE\0\0", 4));
  Put(pe, 0x84, 0x14C, 2);
  Put(pe, 0x86, 1, 2);      // one section
  Put(pe, 0x94, 0xE0, 2);   // optional header size
  const int opt = 0x98;
  // PE32 optional-header magic; the data directories begin 96 bytes in, and entry 2 (the resource
  // directory, 8 bytes per entry) sits 16 bytes after that.
  Put(pe, opt, 0x10B, 2);
  Put(pe, opt + 96 + 16, 0x1000, 4); // resource directory RVA
  Put(pe, opt + 96 + 20, 0x200, 4);
  const int section = opt + 0xE0;
  pe.replace(section, 5, QByteArray(".rsrc"));
  // Virtual size 0x200 at RVA 0x1000, raw size 0x200 at file offset 0x400, so resource RVA 0x1000
  // maps to file offset 0x400, the root directory.
  Put(pe, section + 8, 0x200, 4);
  Put(pe, section + 12, 0x1000, 4);
  Put(pe, section + 16, 0x200, 4);
  Put(pe, section + 20, 0x400, 4);
  const int root = 0x400;
  // Each directory holds one ID entry (count at +14, entry at +16); a set high bit in the entry's
  // second word marks a subdirectory offset from the root, chaining root, then 0x18, then 0x30,
  // then the data entry at 0x48.
  Put(pe, root + 14, 1, 2);                       // type 6 (strings)
  Put(pe, root + 16, 6, 4);
  Put(pe, root + 20, 0x80000000u | 0x18, 4);
  Put(pe, root + 0x18 + 14, 1, 2);                // block 1 (strings 0-15)
  Put(pe, root + 0x18 + 16, 1, 4);
  Put(pe, root + 0x18 + 20, 0x80000000u | 0x30, 4);
  Put(pe, root + 0x30 + 14, 1, 2);                // one language
  Put(pe, root + 0x30 + 16, 0x409, 4);
  Put(pe, root + 0x30 + 20, 0x48, 4);
  // Data RVA 0x1058 maps to file offset 0x400 + 0x58, where the string block begins.
  Put(pe, root + 0x48, 0x1058, 4);                // the block's data
  Put(pe, root + 0x48 + 4, 64, 4);
  const QString text = QString::number(offset);
  // A string block holds length-prefixed UTF-16 strings; string 0 stays a zero length, so string 1
  // starts two bytes in. For offset 30000, "30000" gives length 5 followed by five code units.
  Put(pe, root + 0x58 + 2, uint32_t(text.size()), 2); // string 0 empty, string 1 the offset
  for (int i = 0; i < text.size(); ++i)
    Put(pe, root + 0x58 + 4 + 2 * i, text[i].unicode(), 2);
  return pe;
}

// The compressor side of ARC's first LZW (methods 5-7) as its description gives it: a
// 4096-slot table whose slot for (predecessor, follower) is the hash, else the first free
// slot from 101 past the end of that hash's chain; the codes are slot numbers.
QByteArray OldCrunch(const QByteArray &in, bool newHash) {
  // A pred of 0xFFFF marks the 256 single-byte roots; next == 0 ends a chain.
  struct Slot { bool used = false; int next = 0, pred = 0xFFFF, follower = 0; };
  std::vector<Slot> tab(4096);
  auto hash = [newHash](unsigned pred, unsigned c) -> int {
    // Method 7's hash; methods 5 and 6 use the mid-square hash below.
    if (newHash)
      return int((((pred + c) & 0xFFFF) * 15073u) & 0xFFF);
    uint32_t k = ((pred + c) | 0x800) & 0xFFFF;
    return int(((k * k) >> 6) & 0xFFF);
  };
  auto find = [&](int pred, int c) {
    // Walks the chain that begins at the hash slot and returns the slot holding (pred, c), or -1.
    for (int at = hash(unsigned(pred), unsigned(c)); tab[at].used; at = tab[at].next) {
      if (tab[at].pred == pred && tab[at].follower == c)
        return at;
      if (!tab[at].next)
        break;
    }
    return -1;
  };
  // Counts free slots; at zero no more strings are added and the table stays fixed for the rest of
  // the input.
  int room = 4096;
  auto add = [&](int pred, int c) {
    int at = hash(unsigned(pred), unsigned(c));
    if (tab[at].used) {
      while (tab[at].next)
        at = tab[at].next;
      // On a collision, move to the end of the chain and probe linearly from 101 slots past it,
      // wrapping at 4096, then link the free slot onto the chain.
      int free = (at + 101) & 0xFFF;
      while (tab[free].used)
        free = (free + 1) & 0xFFF;
      tab[at].next = free;
      at = free;
    }
    tab[at] = {true, 0, pred, c};
    --room;
  };
  for (int c = 0; c < 256; ++c)
    add(0xFFFF, c);
  std::vector<int> codes;
  // Needs a non-empty input. Matching is greedy: pred grows while (pred, next byte) is already in
  // the table.
  int pred = find(0xFFFF, uchar(in[0]));
  for (qsizetype i = 1; i < in.size(); ++i) {
    const int c = uchar(in[i]);
    if (const int hit = find(pred, c); hit >= 0) {
      pred = hit;
      continue;
    }
    // On a miss, emit the longest match, add it extended by c while room remains, and restart from
    // c alone.
    codes.push_back(pred);
    if (room > 0)
      add(pred, c);
    pred = find(0xFFFF, c);
  }
  codes.push_back(pred);
  QByteArray out;
  // Packs 12-bit codes two into three bytes, high bits first: 0x123 and 0x456 become 12 34 56. An
  // odd last code emits two bytes with a zero low nibble.
  for (size_t i = 0; i < codes.size(); i += 2) {
    const int a = codes[i], b = i + 1 < codes.size() ? codes[i + 1] : 0;
    out += char(a >> 4);
    out += char(((a & 0xF) << 4) | (b >> 8));
    if (i + 1 < codes.size())
      out += char(b & 0xFF);
  }
  return out;
}

} // namespace

TEST(Arc, OldCrunchVariantsDecode) {
  // Text without 0x90 (the runs that methods 6 and 7 expand afterwards leave it alone),
  // long enough to fill the table.
  QByteArray text;
  QRandomGenerator rng(5);
  for (int i = 0; i < 6000; ++i)
    text += "line " + QByteArray::number(rng.bounded(5000)) + " of the quick brown fox\n";
  for (const int method : {5, 6, 7}) {
    // Only method 7 takes the newer hash; methods 5 and 6 share the older one.
    const QByteArray packed = OldCrunch(text, method == 7);
    QByteArray out;
    // Returning true tells the decoder to keep going.
    const auto sink = [&out](const unsigned char *p, size_t n) {
      out.append(reinterpret_cast<const char *>(p), qsizetype(n));
      return true;
    };
    EXPECT_EQ(ArcDecode(method, reinterpret_cast<const unsigned char *>(packed.constData()), size_t(packed.size()),
                        uint64_t(text.size()), sink),
              TArcResult::Ok)
        << method;
    EXPECT_EQ(out, text) << method;
    // The packed form must come in under half the text, so the table really fills with multi-byte
    // strings.
    EXPECT_LT(packed.size(), text.size() / 2) << method;
  }
}

TEST(Arc, FixturesExtractAsNomarchDoes) {
  if (!HasTool("nomarch"))
    GTEST_SKIP() << "nomarch absent";
  const char *const archives[] = {
      "arc/libxmp_arc-method3.arc", "arc/libxmp_arc-method4.arc", "arc/libxmp_arc-method9.arc",
      "arc/libxmp_spark-method2.arc", "made/arc/methods.arc", "made/arc/tree.arc",
      "made/arc/tree-squashed.arc", "made/arc/tree-stored.arc",
  };
  for (const char *name : archives) {
    const QString archive = ArchiveFixture(name);
    // Missing fixtures are skipped one by one rather than failing the test.
    if (!QFile::exists(archive))
      continue;
    QTemporaryDir ours, theirs;
    const TArcRun r = ExtractArc(archive, ours.path());
    EXPECT_EQ(r.failed, 0) << name;
    EXPECT_GT(r.files, 0) << name;
    QProcess nomarch;
    nomarch.setWorkingDirectory(theirs.path());
    nomarch.start("nomarch", {archive});
    // nomarch writes into its working directory, the second temporary directory.
    ASSERT_TRUE(nomarch.waitForFinished(30000));
    EXPECT_EQ(nomarch.exitCode(), 0) << name;
    EXPECT_EQ(Contents(ours.path()), Contents(theirs.path())) << name;
  }
}

TEST(Arc, ListingMatchesTheFacts) {
  const QString methods = ArchiveFixture("made/arc/methods.arc");
  if (!QFile::exists(methods))
    GTEST_SKIP() << "fixtures absent";
  EXPECT_EQ(RecogniseFile(methods), atArc);
  EXPECT_EQ(ListArc(methods), QStringList({"runs.txt\t481\tCrunched", "short.txt\t43\tPacked", "skew.txt\t600\tSqueezed"}));
  // ARC 6 folders: the entries inside carry the folder (nomarch cannot read these).
  const QString subdir = ArchiveFixture("arc/libxmp_arc-subdir-6.arc");
  EXPECT_EQ(ListArc(subdir), QStringList({"CRYSTALS\t0\tFolder", "CRYSTALS/CRYSTALS.669\t26618\tCrunched"}));
  QTemporaryDir a, b;
  EXPECT_EQ(ExtractArc(subdir, a.path()).failed, 0);
  // The same module, read from a folder archive and from a flat one, must come out byte for byte
  // identical.
  EXPECT_EQ(ExtractArc(ArchiveFixture("arc/libxmp_arc-method4.arc"), b.path()).failed, 0);
  EXPECT_EQ(ReadFileBytes(a.path() + "/CRYSTALS/CRYSTALS.669"), ReadFileBytes(b.path() + "/CRYSTALS.669"));
}

TEST(Arc, GarbledEntriesNeedThePassword) {
  const QString garbled = ArchiveFixture("made/arc/tree-pw-secret.arc");
  const QString plain = ArchiveFixture("made/arc/tree-stored.arc");
  if (!QFile::exists(garbled))
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir withKey, without, reference;
  // The garbled archive decoded with its key must match the stored one's three files.
  const TArcRun good = ExtractArc(garbled, withKey.path(), "secret");
  EXPECT_EQ(good.failed, 0);
  EXPECT_EQ(good.files, 3);
  ExtractArc(plain, reference.path());
  EXPECT_EQ(Contents(withKey.path()), Contents(reference.path()));
  // patool's sample, garbled with its own password.
  const QString patool = ArchiveFixture("GPL/patool/p.arc");
  if (QFile::exists(patool)) {
    QTemporaryDir p;
    EXPECT_EQ(ExtractArc(patool, p.path(), "thereisnotry").failed, 0);
    EXPECT_EQ(ReadFileBytes(p.path() + "/t.txt"), ReadFileBytes(ArchiveFixture("GPL/patool/t.txt")));
  }
  // Without the key no file is produced, code 25151 appears among the reported codes, and the
  // output directory stays empty.
  const TArcRun bad = ExtractArc(garbled, without.path());
  EXPECT_EQ(bad.files, 0);
  EXPECT_TRUE(bad.codes.contains(25151));
  EXPECT_TRUE(Contents(without.path()).isEmpty()); // nothing half-written stays
}

// Archives made here by Debian's arc from inputs that steer it to each of its methods,
// read back by our decoder and tested.
TEST(Arc, ArchivesMadeByArcRoundTrip) {
  if (!HasTool("arc"))
    GTEST_SKIP() << "arc absent";
  QTemporaryDir tmp;
  QRandomGenerator rng(12);
  // Inputs chosen to steer arc to different methods: random bytes, repetitive text, runs that
  // contain the 0x90 marker byte, a skewed byte mix, and an empty file.
  QByteArray noise(70000, '\0'), text, runs, skew;
  for (char &c : noise)
    c = char(rng.bounded(256));
  for (int i = 0; i < 3000; ++i)
    text += "line " + QByteArray::number(i % 97) + " of the quick brown fox\n";
  for (int i = 0; i < 400; ++i)
    runs += QByteArray(1 + i % 300, char('a' + i % 5)) + QByteArray("\x90\x90", 2);
  for (int i = 0; i < 5000; ++i)
    skew += char(rng.bounded(100) < 90 ? 'e' : 'a' + rng.bounded(26));
  const QList<QPair<QString, QByteArray>> files = {
      {"NOISE.BIN", noise}, {"TEXT.TXT", text}, {"RUNS.TXT", runs}, {"SKEW.TXT", skew}, {"EMPTY.TXT", {}}};
  for (const auto &f : files)
    tarnwick::test::WriteBytes(tmp.path() + "/in", f.first, f.second);
  // Each of the two arc commands builds its own archive, which is then extracted and tested in
  // turn.
  for (const QString &mode : {QString("a"), QString("aq")}) {
    const QString archive = tmp.path() + "/t" + mode + ".arc";
    QProcess arc;
    arc.setWorkingDirectory(tmp.path() + "/in");
    QStringList args = {mode, archive};
    for (const auto &f : files)
      args << f.first;
    arc.start("arc", args);
    ASSERT_TRUE(arc.waitForFinished(60000));
    ASSERT_TRUE(QFile::exists(archive));
    const QString out = tmp.path() + "/out-" + mode;
    const TArcRun r = ExtractArc(archive, out);
    EXPECT_EQ(r.failed, 0) << mode.toStdString();
    for (const auto &f : files)
      EXPECT_EQ(ReadFileBytes(out + "/" + f.first), f.second) << f.first.toStdString();
    TZipCheck t;
    t.ArchiveFile = archive;
    // TestArchive's result is taken as the number of entries checked, one per input file.
    EXPECT_EQ(t.TestArchive(), int(files.size()));
    EXPECT_EQ(t.FailedCount(), 0);
  }
}

TEST(Arc, PakIsListedButNotExtracted) {
  QTemporaryDir tmp;
  // Method 10 with 20 payload bytes, declared length 50, then a 0x1A 0x00 end marker.
  const QByteArray body = ArcEntry(10, "CRUSH.TXT", QByteArray(20, 'x'), 50, 0x1234) + QByteArray("\x1A\0", 2);
  const QString pak = tarnwick::test::WriteBytes(tmp.path(), "t.pak", body);
  EXPECT_EQ(RecogniseFile(pak), atPak);
  EXPECT_EQ(ListArc(pak), QStringList{"CRUSH.TXT\t50\tCrushed"});
  const TArcRun r = ExtractArc(pak, tmp.path() + "/o");
  EXPECT_EQ(r.files, 0);
  // Listing works, but extraction yields no file and exactly one code, 25242.
  EXPECT_EQ(r.codes, QList<int>{25242});
}

TEST(Arc, SelfExtractorsByTheirOffsets) {
  const QByteArray arc = ReadFileBytes(ArchiveFixture("made/arc/methods.arc"));
  if (arc.isEmpty())
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir tmp;
  // The stub that starts B7 92 is 7717 bytes long.
  QByteArray stub(7717, 'S');
  stub[0] = char(0xB7);
  stub[1] = char(0x92);
  const QString sfx = tarnwick::test::WriteBytes(tmp.path(), "x.exe", stub + arc);
  // The stub is told apart only by its first two bytes and its fixed length.
  EXPECT_EQ(RecogniseFile(sfx), atArcExe);
  EXPECT_EQ(ListArc(sfx).size(), 3);
  const TArcRun r = ExtractArc(sfx, tmp.path() + "/o");
  EXPECT_EQ(r.files, 3);
  EXPECT_EQ(r.failed, 0);
  // An executable naming the archive's offset in its string resource 1.
  const QString pe = tarnwick::test::WriteBytes(tmp.path(), "pe.exe", PeStubNaming(30000) + arc);
  EXPECT_EQ(RecogniseFile(pe), atArcExe);
  EXPECT_EQ(ListArc(pe).size(), 3);
  // Shifting the archive two bytes past the offset named in the resource defeats recognition, so
  // that offset is taken exactly.
  const QString shifted = tarnwick::test::WriteBytes(tmp.path(), "shifted.exe", PeStubNaming(30000) + "xx" + arc);
  EXPECT_EQ(RecogniseFile(shifted), atUnknown);
  // Just behind the DOS image (3 pages, 0x90 bytes in the last: 1168 bytes).
  QByteArray dos = PeStubNaming(30000).left(1168);
  // Zeroing e_lfanew leaves no PE header, so the archive must be found at the end of the DOS
  // image.
  dos[0x3C] = 0; // no PE header
  const QString behind = tarnwick::test::WriteBytes(tmp.path(), "dos.exe", dos + arc);
  EXPECT_EQ(RecogniseFile(behind), atArcExe);
  EXPECT_EQ(ExtractArc(behind, tmp.path() + "/dos").files, 3);
}

TEST(Arc, HostileInputStaysBounded) {
  // A run that would expand far beyond the declared length, and a squeezed tree pointing
  // outside itself: both are corrupt, neither writes more than declared.
  QByteArray runs;
  for (int i = 0; i < 1000; ++i)
    runs += QByteArray("a\x90\xFF", 3);
  int64_t total = 0;
  // The count accumulates across both decodes below; only the first is bounded by the check.
  const auto sink = [&total](const unsigned char *, size_t n) {
    total += int64_t(n);
    return true;
  };
  EXPECT_EQ(ArcDecode(3, reinterpret_cast<const unsigned char *>(runs.constData()), size_t(runs.size()), 100, sink),
            TArcResult::Corrupt);
  EXPECT_LE(total, 100);
  const QByteArray tree("\x02\x00\x05\x00\xFF\xFF\x00\x00\xFE\xFF", 10);
  EXPECT_EQ(ArcDecode(4, reinterpret_cast<const unsigned char *>(tree.constData()), size_t(tree.size()), 100, sink),
            TArcResult::Corrupt);
  // CRC-16 of "123456789" with the ARC polynomial (the published check value).
  EXPECT_EQ(ArcCrc16(0, reinterpret_cast<const unsigned char *>("123456789"), 9), 0xBB3D);
}

// Files ending in a long run: ARC's squeezer writes the last run's count twice after them.
TEST(Arc, SqueezedRunsAtTheEndExtractWhole) {
  if (!HasTool("arc"))
    GTEST_SKIP() << "arc absent";
  QRandomGenerator rng(7);
  QByteArray data;
  // Short random literals mixed with runs of 2 to 599 bytes, about 900000 bytes in all.
  while (data.size() < 900000) {
    for (int n = rng.bounded(1, 5); n > 0; --n)
      data.append(char(rng.bounded(256)));
    data.append(QByteArray(rng.bounded(2, 600), char(rng.bounded(256))));
  }
  // Tails: a long run, an exactly 255-byte run with the other command, and a long run of the 0x90
  // marker byte itself.
  const struct { const char *command; QByteArray tail; } cases[] = {
      {"a", QByteArray(300, 'v')}, {"aq", QByteArray(255, 'w')}, {"a", QByteArray(700, '\x90')},
  };
  for (const auto &c : cases) {
    QTemporaryDir tmp;
    const QByteArray file = data + c.tail;
    tarnwick::test::WriteBytes(tmp.path(), "runs.bin", file);
    QProcess arc;
    arc.setWorkingDirectory(tmp.path());
    arc.start("arc", {c.command, "r.arc", "runs.bin"});
    ASSERT_TRUE(arc.waitForFinished(60000));
    ASSERT_EQ(arc.exitCode(), 0);
    const QString archive = tmp.path() + "/r.arc";
    // Asserting a single Squeezed entry ensures arc actually chose squeezing for this input.
    ASSERT_EQ(ListArc(archive), QStringList({QStringLiteral("runs.bin\t%1\tSqueezed").arg(file.size())}));
    const TArcRun r = ExtractArc(archive, tmp.path() + "/x");
    EXPECT_EQ(r.failed, 0) << c.command;
    // On failure, prints the first reported code.
    EXPECT_TRUE(r.codes.isEmpty()) << r.codes.value(0);
    // Compared with == inside EXPECT_TRUE, so a mismatch prints no byte dump of a megabyte file.
    EXPECT_TRUE(ReadFileBytes(tmp.path() + "/x/runs.bin") == file) << c.command;
    if (HasTool("nomarch")) {
      QProcess nomarch;
      // With -p, nomarch writes the file to standard output instead of to disk.
      nomarch.start("nomarch", {"-p", archive});
      ASSERT_TRUE(nomarch.waitForFinished(60000));
      EXPECT_TRUE(nomarch.readAllStandardOutput() == file) << c.command;
    }
  }
}
