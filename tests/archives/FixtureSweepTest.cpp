// Every archive fixture against what third-party readers make of it: the listing in
// LISTINGS.txt, the test verdict in CHECKS.md, and the tree the reference decoder extracts.

#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;

namespace {

// Names: entry names differ by design (legacy code page, hostile names made safe), so only
// sizes (listing) or contents (extraction) are compared.
enum class Aspect { List, Names, Test, Extract };

// One known difference: fixture paths matching pattern are exempt from one aspect of the sweep.
struct Exception {
  const char *pattern; // wildcard on the fixture path
  Aspect aspect;
  const char *reason;
};

// Known, reasoned differences from the reference readers.
const Exception kExceptions[] = {
    // Names outside UTF-8: we decode the legacy code page (IBM437 unless set) or drop control
    // characters; the readers guess a charset or write the raw bytes.
    {"GPL/cabextract/encoding-*.cab", Aspect::Names, "CAB names in a legacy code page"},
    {"cab/test_read_format_cab_filename_cp932.cab", Aspect::Names, "CAB names in cp932"},
    {"zip/test_read_format_zip_filename_*.zip", Aspect::Names, "unflagged ZIP names in cp866/cp932/koi8r"},
    {"zip/test_read_format_zip_7075_utf8_paths.zip", Aspect::Names, "lsar ignores the 0x7075 path unzip and we use"},
    {"lha/libarchive_lha_filename_*.lzh", Aspect::Names, "cp932 names; liblhasa gives no UTF-16 name field"},
    {"made/lha/*", Aspect::Names, "the non-ASCII name is stored as Latin-1 bytes; lhasa writes them raw"},
    {"made/arc/tree.arc", Aspect::Names, "ARC keeps 12 name bytes, cutting a UTF-8 name mid-character"},
    {"GPL/cabextract/dirwalk-vulns.cab", Aspect::Names, "hostile names: we make them relative, cabextract its own way"},
    {"lha/regression_badterm.lzh", Aspect::Names, "control characters are dropped from names"},
    {"lha/regression_dotdot.lzh", Aspect::Names, "\"..\" parts are dropped from names"},
    // The readers' own conventions.
    {"made/arj/vol.arj", Aspect::List, "lsar gives the first volume's piece; the set holds 73728 bytes (arj x agrees)"},
    {"made/tar/lorem.txt.*", Aspect::List, "lsar shows no size for a single compressed stream"},
    {"made/zip/tree-zip64-forced.zip", Aspect::List, "lsar lists only the first entry of the zip64 directory"},
    {"zip/test_read_format_zip_symlink.zip", Aspect::List, "ZIP stores a link's target as its data; lsar shows 0"},
    {"made/zoo/tree-deleted-entry.zoo", Aspect::List, "lsar shows the entry marked deleted"},
    {"GPL/cabextract/split-1.cab", Aspect::List, "lsar lists a file spanning cabinets once per piece"},
    {"cab/cabd_multi_basic_pt1.cab", Aspect::List, "lsar lists a file spanning cabinets once per piece"},
    {"cab/test_read_format_cab_multi.p1.cab", Aspect::List, "lsar lists a file spanning cabinets once per piece"},
    {"zip/test_read_format_zip_encryption_header.zip", Aspect::List, "encrypted central directory: listing needs a password"},
    {"rar/test_read_format_rar*_encrypted_filenames.rar", Aspect::List, "encrypted headers: listing needs a password"},
    {"rar/test_read_format_rar*_solid_encrypted.rar", Aspect::List, "libarchive stops at the first encrypted solid entry (code 25257)"},
    // Self-extractors whose archive sits where the executable probing does not look.
    {"lha/lharc113_sfx.com", Aspect::List, "a .COM stub has no MZ header to probe"},
    {"lha/lharc113_sfx.com", Aspect::Test, "a .COM stub has no MZ header to probe"},
    {"rar/test_read_format_rar_sfx.exe", Aspect::List, "the RAR data follows the PE image, not the DOS image end"},
    {"rar/test_read_format_rar_sfx.exe", Aspect::Test, "the RAR data follows the PE image, not the DOS image end"},
    {"cab/libmspack_search_basic.cab", Aspect::List, "cabinets behind leading garbage are not searched for"},
    {"cab/libmspack_search_basic.cab", Aspect::Test, "cabinets behind leading garbage are not searched for"},
    // Sets tested from a middle part: the file continued from the part before fails.
    {"GPL/cabextract/split-[2-5].cab", Aspect::Test, "cabextract fetches the previous cabinet; we follow forward only"},
    {"GPL/cabextract/split-[2-5].cab", Aspect::Extract, "cabextract fetches the previous cabinet; we follow forward only"},
    {"cab/test_read_format_cab_multi.p2.cab", Aspect::Test, "cabextract fetches the previous cabinet"},
    {"cab/test_read_format_cab_multi.p2.cab", Aspect::Extract, "cabextract fetches the previous cabinet"},
    {"rar/test_rar_multivolume_*.part[2-6].rar", Aspect::Test, "lsar fetches the first volume; we follow forward only"},
    {"GPL/cabextract/dirwalk-vulns.cab", Aspect::Extract, "hostile names made safe collide; containment is checked"},
    {"rar/test_read_format_rar5_dirdata.rar", Aspect::Extract, "bsdtar (libarchive 3.6.2) never ends on it"},
    {"rar/test_read_format_rar5_multiarchive*", Aspect::Extract, "bsdtar reads one volume; we follow the set"},
    // Methods the libraries lack, or the readers lack.
    {"made/zip/tree-deflate64.zip", Aspect::Test, "Deflate64: no Debian library decodes it; reported unsupported"},
    {"made/zip/tree-deflate64.zip", Aspect::Extract, "Deflate64: no Debian library decodes it; reported unsupported"},
    {"zip/test_read_format_zip_encryption_partially.zip", Aspect::Test, "PKWARE strong encryption: no library decrypts it (reported unsupported)"},
    {"lha/unlha32_lh2.lzh", Aspect::Test, "-lh2-: liblhasa lacks it, as lhasa does"},
    {"rar/test_read_format_rar5_solid_encrypted.rar", Aspect::Test, "libarchive cannot decrypt RAR entries"},
    {"rar/test_read_format_rar_multi_lzss_blocks.rar", Aspect::Test, "libarchive 3.6.2 fails its CRC (bsdtar too)"},
    {"rar/test_read_format_rar_ppmd_lzss_conversion.rar", Aspect::Test, "libarchive 3.6.2 fails its CRC (bsdtar too)"},
    {"rar/test_read_format_rar5_solid.rar", Aspect::Test, "7z here lacks RAR and lsar fails; bsdtar passes it as we do"},
    {"rar/test_read_format_rar5_multiarchive_solid.part01.rar", Aspect::Test, "7z here lacks RAR and lsar fails; bsdtar passes it"},
    {"rar/test_read_format_rar5_blake2.rar", Aspect::Test, "lsar leaves BLAKE2 unchecked and 7z lacks RAR; bsdtar passes it"},
    {"GPL/patool/p.arc", Aspect::Test, "ARC passwords: nomarch lacks them and lsar fails with it"},
    {"made/arc/tree-pw-secret.arc", Aspect::Test, "ARC passwords: nomarch lacks them and lsar fails with it"},
    {"made/enc/bytes.bin.b64.txt", Aspect::Test, "base64 is not among the encodings read (UU, XX)"},
    {"made/ha/*", Aspect::List, "the HA listing test compares these with the HA program's own listing"},
    {"made/ha/*", Aspect::Test, "HA is listed only; testing reports it is not supported"},
    {"made/ha/*", Aspect::Extract, "HA is listed only; extraction reports it is not supported"},
};

bool Excepted(const QString &fixture, Aspect aspect) {
  for (const Exception &e : kExceptions) {
    const auto re = QRegularExpression::fromWildcard(QString::fromUtf8(e.pattern), Qt::CaseSensitive,
                                                     QRegularExpression::UnanchoredWildcardConversion);
    if (e.aspect == aspect && QRegularExpression(QRegularExpression::anchoredPattern(re.pattern())).match(fixture).hasMatch())
      return true;
  }
  return false;
}

// One LISTINGS.txt section: the reader's rows as "name<TAB>size" ("name/" for folders).
struct Section {
  // The tool that made the rows, taken from the header's bracket; ParseRow picks the row format
  // from it.
  QString reader;
  QStringList rows;
  // Set by an indented line starting with "(", which the listing test takes as the reader's
  // failure and then skips the section.
  bool readerFailed = false;
  // LHA sections compare names without case.
  bool foldsCase = false;
};

// Makes the common row form: trailing slashes go, a folder ends in one "/", a file gets a tab and
// its size, an empty size reading as 0. Row("docs//", "", true) gives "docs/"; Row("a.txt", "",
// false) gives "a.txt\t0".
QString Row(QString name, const QString &size, bool dir) {
  while (name.endsWith(QLatin1Char('/')))
    name.chop(1);
  return dir ? name + QLatin1Char('/') : name + QLatin1Char('\t') + (size.isEmpty() ? QStringLiteral("0") : size);
}

// A row in the format the section header announces.
QString ParseRow(const QString &reader, const QString &line) {
  // The name is everything from the third field on, rejoined, so a name containing " | " survives;
  // fewer than three fields gives an empty row, which the caller drops.
  if (reader.startsWith(QLatin1String("cabextract"))) { // "size | date | name"
    const QStringList f = line.split(QStringLiteral(" | "));
    return f.size() < 3 ? QString() : Row(f.mid(2).join(QStringLiteral(" | ")), f[0].trimmed(), false);
  }
  // Tokens 0 to 8 are the fixed columns with the size at token 2; the name is tokens 9 onward
  // joined by single spaces, so runs of spaces inside a name shrink to one, and a folder shows as
  // a first name token ending in "/".
  if (reader.startsWith(QLatin1String("lhasa"))) { // "[os] packed size ratio method crc mon day year name"
    const QStringList f = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return f.size() < 10 ? QString() : Row(f.mid(9).join(QLatin1Char(' ')), f[2], f[9].endsWith(QLatin1Char('/')));
  }
  // lsar -j, 7z and acefile: "name<TAB>size<TAB>flags..."
  const QStringList f = line.mid(4).split(QLatin1Char('\t'));
  // The line above dropped the four-space indent before splitting on tabs; a missing field reads
  // as empty through value().
  const QString flags = f.value(2);
  // A link row gets size 0 and only the part of the name before "|", since the reader's size there
  // is the target's length.
  if (flags.contains(QLatin1String("link->"))) // lsar: the target's length as size, LHA's "name|target"
    return Row(f[0].section(QLatin1Char('|'), 0, 0), QStringLiteral("0"), false);
  // A missing size field becomes 0 through Row; flags starting with "dir" mark a folder.
  return Row(f[0], f.value(1), flags.startsWith(QLatin1String("dir")));
}

// Parses LISTINGS.txt into one Section per fixture path: a "## " line starts a section keyed by
// its first word, with the reader taken from after the first "[" minus the last character, and
// indented lines up to the next header belong to it. Lines before the first header are ignored,
// and a repeated header adds to the same section.
QMap<QString, Section> Listings() {
  QMap<QString, Section> all;
  const QStringList lines = QString::fromUtf8(ReadFileBytes(ArchiveFixture(QStringLiteral("LISTINGS.txt")))).split('\n');
  Section *cur = nullptr;
  for (const QString &line : lines) {
    if (line.startsWith(QLatin1String("## "))) {
      const QString name = line.mid(3).section(QLatin1Char(' '), 0, 0);
      cur = &all[name];
      cur->reader = line.section(QLatin1Char('['), 1).chopped(1);
      // Case folding is chosen by fixture name: .lzh and .lzs files and everything under lha/.
      cur->foldsCase = name.endsWith(QLatin1String(".lzh")) || name.endsWith(QLatin1String(".lzs")) ||
                       name.startsWith(QLatin1String("lha/"));
    } else if (cur && line.startsWith(QLatin1String("    ("))) {
      cur->readerFailed = true;
    } else if (cur && line.startsWith(QLatin1String("    "))) {
      const QString row = ParseRow(cur->reader, line);
      if (!row.isEmpty())
        cur->rows << row;
    }
  }
  return all;
}

// One CHECKS.md row: the password passed and whether any reference reader passed.
struct Check {
  QString password;
  bool referencePasses = false;
};

// Reads one reader's verdict from a CHECKS.md cell. ": OK" passes; otherwise ": N passed, 0
// failed" passes only for N above 0, so "3 passed, 0 failed" passes and "0 passed, 0 failed" does
// not; otherwise a "total N tested, M ok, 0 failed" summary passes, and anything else fails.
bool ReaderPassed(const QString &verdict) {
  QString v = verdict.trimmed();
  // The last cell of a table row still carries the closing "|".
  if (v.endsWith(QLatin1Char('|')))
    v = v.chopped(1).trimmed();
  if (v.endsWith(QLatin1String(": OK")))
    return true;
  // When this form matches, its count decides and the total form is not tried.
  static const QRegularExpression passed(QStringLiteral(": (\\d+) passed, 0 failed"));
  static const QRegularExpression total(QStringLiteral("total (\\d+) tested, \\d+ ok, 0 failed"));
  const auto m = passed.match(v);
  if (m.hasMatch())
    return m.captured(1).toInt() > 0;
  return total.match(v).hasMatch();
}

// Parses the CHECKS.md table: only lines starting "| `" count, field 0 holding the fixture path
// between backquotes, field 1 the password and field 2 the verdicts separated by ";". A fixture
// passes when any one verdict passes.
QMap<QString, Check> Checks() {
  QMap<QString, Check> all;
  const QStringList lines = QString::fromUtf8(ReadFileBytes(ArchiveFixture(QStringLiteral("CHECKS.md")))).split('\n');
  for (const QString &line : lines) {
    if (!line.startsWith(QLatin1String("| `")))
      continue;
    const QStringList f = line.split(QStringLiteral(" | "));
    if (f.size() < 3)
      continue;
    // all[...] creates the entry on first use, so a repeated fixture row keeps a pass from an
    // earlier row and takes the later password.
    Check &c = all[f[0].section(QLatin1Char('`'), 1, 1)];
    c.password = f[1].trimmed();
    for (const QString &verdict : f[2].split(QLatin1Char(';')))
      c.referencePasses = c.referencePasses || ReaderPassed(verdict);
  }
  return all;
}

// Every archive the reference files describe and the fixture folder holds (source trees excluded).
QStringList Fixtures(const QMap<QString, Section> &listings, const QMap<QString, Check> &checks) {
  // Joins both key sets, drops duplicates and sorts, so each fixture is visited once and in a
  // fixed order.
  QStringList names = listings.keys() + checks.keys();
  names.removeDuplicates();
  names.sort();
  QStringList present;
  for (const QString &n : names)
    if (!n.startsWith(QLatin1String("tree")) && QFile::exists(ArchiveFixture(n)))
      present << n;
  return present;
}

// LISTINGS.txt stands for the whole fixture set: without it every sweep test skips.
bool FixturesPresent() { return QFile::exists(ArchiveFixture(QStringLiteral("LISTINGS.txt"))); }

// Our own listing in Row form, empty folders included through ShowBlankDirs; OnRead adds one row
// per entry ReadArchive reads.
QStringList OurListing(const QString &path) {
  TDarOZ l;
  l.SetArchiveFile(path);
  l.ShowBlankDirs = true;
  QStringList rows;
  l.OnRead = [&](TDarOZ &d, int64_t, int) {
    rows << Row(d.Entry().FileName, QString::number(d.Entry().UnpackedSize), d.Entry().IsDir);
  };
  l.ReadArchive();
  return rows;
}

// Sorting makes the comparison independent of entry order; lower-casing applies only where the
// format folds case.
QStringList Normalised(QStringList rows, bool foldCase) {
  for (QString &r : rows)
    if (foldCase)
      r = r.toLower();
  rows.sort();
  return rows;
}

// The sizes column alone ("/" for folders), for names that differ by design.
QStringList Sizes(const QStringList &rows) {
  QStringList sizes;
  for (const QString &r : rows)
    sizes << (r.endsWith(QLatin1Char('/')) ? QStringLiteral("/") : r.section(QLatin1Char('\t'), -1));
  // The sizes are sorted on their own, so the comparison ignores which name carried which size.
  sizes.sort();
  return sizes;
}

// Names rows only one side has: "missing" for the reader's rows ours lacks, "extra" for ours the
// reader lacks; it serves only the failure message.
QString RowDifference(const QStringList &ours, const QStringList &theirs) {
  QStringList d;
  for (const QString &r : theirs)
    if (!ours.contains(r))
      d << QStringLiteral("missing [") + r + QLatin1Char(']');
  for (const QString &r : ours)
    if (!theirs.contains(r))
      d << QStringLiteral("extra [") + r + QLatin1Char(']');
  return d.join(QStringLiteral(", "));
}

// Relative path -> contents ("/" for a folder, "->target" for a link) of everything below
// root; names need not be UTF-8, so the walk is on raw bytes.
QMap<QString, QByteArray> Tree(const QString &root, bool foldCase) {
  namespace fs = std::filesystem;
  QMap<QString, QByteArray> tree;
  // The root goes through QFile::encodeName so the walk starts from the bytes the file system
  // holds.
  const fs::path base(QFile::encodeName(root).constData());
  // Errors go to ec instead of throwing; an error opening or stepping the walk ends it, keeping
  // what was gathered so far.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path p = it->path();
    // Latin-1 keeps names that are not UTF-8 apart; UTF-8 ones still compare equal.
    QString rel = QString::fromLatin1(p.lexically_relative(base).c_str());
    if (foldCase)
      rel = rel.toLower();
    // Links are tested first, so a link to a folder is recorded by its target; the iterator does
    // not follow folder links by default.
    if (it->is_symlink())
      tree[rel] = "->" + QByteArray(fs::read_symlink(p, ec).c_str());
    else if (it->is_directory())
      tree[rel] = "/";
    else {
      // Regular files are read whole in binary, so the map holds their exact bytes.
      std::ifstream in(p, std::ios::binary);
      tree[rel] = QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  return tree;
}

// Removes the sandbox, whose names need not be UTF-8 and whose folders may be read-only.
void RemoveTree(const QString &root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Owner read, write and execute are added to every non-link entry so remove_all can enter and
  // empty folders made read-only; links are left out because permissions would act on their
  // targets.
  for (auto it = fs::recursive_directory_iterator(QFile::encodeName(root).constData(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  // All errors land in ec, so a sandbox that cannot be removed stays without failing the test.
  fs::remove_all(QFile::encodeName(root).constData(), ec);
}

// The contents alone, for names that differ by design.
QList<QByteArray> Contents(const QMap<QString, QByteArray> &tree) {
  // Folder markers are dropped and the rest sorted, so file bytes and link targets are compared as
  // a multiset whatever their names.
  QList<QByteArray> all = tree.values();
  all.removeAll(QByteArray("/"));
  std::sort(all.begin(), all.end());
  return all;
}

// Lists each path as missing, differs or extra, with the reader's tree as the reference.
QString Describe(const QMap<QString, QByteArray> &ours, const QMap<QString, QByteArray> &theirs) {
  QStringList d;
  for (auto it = theirs.begin(); it != theirs.end(); ++it)
    if (!ours.contains(it.key()))
      d << QStringLiteral("missing ") + it.key();
    else if (ours[it.key()] != it.value())
      d << QStringLiteral("differs ") + it.key();
  for (auto it = ours.begin(); it != ours.end(); ++it)
    if (!theirs.contains(it.key()))
      d << QStringLiteral("extra ") + it.key();
  return d.join(QStringLiteral(", "));
}

// The reference decoder for a fixture: program and arguments, run in the destination folder.
struct Reference {
  // Only program and args are needed; foldsCase defaults to false, and an empty output leaves
  // standard output unredirected.
  Reference(QString p = {}, QStringList a = {}, bool fold = false, QString out = {})
      : program(std::move(p)), args(std::move(a)), foldsCase(fold), output(std::move(out)) {}
  QString program;
  QStringList args;
  bool foldsCase;
  QString output; // the file standard output goes to, for stream decoders
};

// Chooses the reference tool by the type RecogniseFile reports; an empty program means there is
// none, and the caller then checks containment only.
Reference ReferenceFor(const QString &path, TArcType type, const QString &password) {
  switch (type) {
  case atLha:
  case atLhaExe:
  case atLzh:
  case atLzhExe:
    // lhasa's tree is compared with case folded.
    return {QStringLiteral("lhasa"), {QStringLiteral("xfq"), path}, true};
  case atCab:
    return {QStringLiteral("cabextract"), {QStringLiteral("-q"), path}};
  case atArc:
  case atArcExe:
    return {QStringLiteral("nomarch"), {QStringLiteral("-U"), path}};
  case atArj:
  case atArjExe: {
    QStringList a{QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-v")};
    // An ARJ password is attached to -g as one argument.
    if (!password.isEmpty())
      a << QStringLiteral("-g") + password;
    return {QStringLiteral("arj"), a << path};
  }
  case atZip:
  case atZipExe:
  case atJar:
    // unzip -o overwrites without asking; -P and the password are added only when there is one.
    return {QStringLiteral("unzip"), QStringList{QStringLiteral("-q"), QStringLiteral("-o")}
                                         << (password.isEmpty() ? QStringList{} : QStringList{QStringLiteral("-P"), password})
                                         << path};
  case atUue:
    return {QStringLiteral("uudecode"), {path}};
  case atGZip:
    // A plain .gz holds one stream: gzip -dc writes it to standard output, which RunReference
    // sends to a file named by completeBaseName, so lorem.txt.gz gives lorem.txt. A .tar.gz or
    // .tgz falls through to bsdtar.
    if (!path.endsWith(QLatin1String(".tar.gz")) && !path.endsWith(QLatin1String(".tgz"))) // one stream
      return {QStringLiteral("gzip"), {QStringLiteral("-dc"), path}, false, QFileInfo(path).completeBaseName()};
    [[fallthrough]];
  case atTar:
  case atRar:
  case atRarExe:
    // A passphrase always, so that bsdtar never waits for one on the terminal.
    return {QStringLiteral("bsdtar"), {QStringLiteral("-xf"), path, QStringLiteral("--passphrase"),
                                       password.isEmpty() ? QStringLiteral("-") : password}};
  case atACE:
    return {QStringLiteral("unace"), {QStringLiteral("x"), QStringLiteral("-y"), path}};
  // Other types have no reference tool.
  default:
    return {};
  }
}

// Runs the tool in dir and reports success only for a normal exit with status 0 within 30 seconds.
bool RunReference(const Reference &r, const QString &dir) {
  QProcess p;
  p.setWorkingDirectory(dir);
  // Without an output file, standard error is merged into standard output.
  if (r.output.isEmpty())
    p.setProcessChannelMode(QProcess::MergedChannels);
  else
    p.setStandardOutputFile(dir + QLatin1Char('/') + r.output);
  p.start(r.program, r.args);
  // Closing standard input makes any prompt read end-of-input instead of waiting until the
  // timeout.
  p.closeWriteChannel();
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Where the hostile fixtures aim outside the destination: absolute names, and names behind
// links to absolute or climbing targets.
const QStringList kEscapeTargets = {QStringLiteral("/absolute/path"), QStringLiteral("/tmp/absolute_path.txt"),
                                    QStringLiteral("/tmp/passwd"), QStringLiteral("/tmp/\x1b]2;malicious\x07\n"),
                                    QDir::tempPath() + QStringLiteral("/etc/passwd")};

// Each test parses LISTINGS.txt and CHECKS.md again in SetUp and walks the same sorted fixture
// list.
class FixtureSweep : public ::testing::Test {
protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body as well.
    if (!FixturesPresent())
      GTEST_SKIP() << "fixtures absent";
    listings = Listings();
    checks = Checks();
    fixtures = Fixtures(listings, checks);
  }
  QMap<QString, Section> listings;
  QMap<QString, Check> checks;
  QStringList fixtures;
};

} // namespace

// For each fixture with a usable listing, our rows must equal the reader's after sorting and case
// folding; fixtures with a Names exception compare sizes alone.
TEST_F(FixtureSweep, ListingsEqualTheReferenceReaders) {
  for (const QString &f : fixtures) {
    if (!listings.contains(f) || listings[f].readerFailed || Excepted(f, Aspect::List))
      continue;
    const Section &s = listings[f];
    const QStringList ours = Normalised(OurListing(ArchiveFixture(f)), s.foldsCase);
    const QStringList theirs = Normalised(s.rows, s.foldsCase);
    if (Excepted(f, Aspect::Names)) {
      // Joining the sizes into one string lets the failure message show both columns.
      EXPECT_EQ(Sizes(ours).join(' ').toStdString(), Sizes(theirs).join(' ').toStdString()) << f.toStdString();
      continue;
    }
    EXPECT_TRUE(ours == theirs) << f.toStdString() << " as " << s.reader.toStdString() << ": "
                                << RowDifference(ours, theirs).toStdString();
  }
}

// Our verdict must match whether any reference reader passed: a pass here needs zero failed
// entries and no error code reported at all.
TEST_F(FixtureSweep, TestPassesExactlyWhereTheReferenceReadersPass) {
  for (const QString &f : fixtures) {
    if (!checks.contains(f) || Excepted(f, Aspect::Test))
      continue;
    TZipCheck t;
    t.ArchiveFile = ArchiveFixture(f);
    // CHECKS.md's password is used as it stands, empty when the row gives none.
    t.Password = checks[f].password;
    QList<int> codes;
    t.OnError = [&](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
    t.OnGetPassword = [](TZipCommon &, const QString &, QString &, bool &tryAgain) { tryAgain = false; };
    const int tested = t.TestArchive();
    const bool passed = t.FailedCount() == 0 && codes.isEmpty();
    EXPECT_EQ(passed, checks[f].referencePasses)
        << f.toStdString() << ": tested " << tested << ", failed " << t.FailedCount() << ", codes "
        << QStringList([&] { QStringList c; for (int x : codes) c << QString::number(x); return c; }()).join(',').toStdString();
  }
}

// Every fixture is extracted into sandbox/ours first; nothing may appear beside it in the sandbox,
// and no escape target may appear that was missing before. The tree is then compared with the
// reference tool's, by contents alone for Names exceptions.
TEST_F(FixtureSweep, ExtractionEqualsTheReferenceDecoderAndStaysInside) {
  for (const QString &f : fixtures) {
    const QString path = ArchiveFixture(f);
    const QString password = checks.value(f).password;
    QTemporaryDir sandbox;
    // Declared after sandbox, the guard runs first at the end of each iteration, so RemoveTree
    // empties the sandbox before QTemporaryDir removes it.
    const auto cleanup = qScopeGuard([&] { RemoveTree(sandbox.path()); });
    const QString ours = sandbox.path() + QStringLiteral("/ours");
    TUnBase x;
    x.ArchiveFile = path;
    x.ExtractDir = ours;
    x.Password = password;
    x.OnGetPassword = [](TZipCommon &, const QString &, QString &, bool &tryAgain) { tryAgain = false; };
    // Targets that already exist are noted, so only newly created ones count against the archive.
    QStringList presentBefore;
    for (const QString &target : kEscapeTargets)
      if (QFileInfo::exists(target))
        presentBefore << target;
    // The result is not checked: containment must hold whether or not the extraction succeeds.
    x.ExtractFiles();
    // Hidden entries are listed too, so a dotfile written beside ours is caught.
    for (const QString &entry : QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      EXPECT_EQ(entry, QStringLiteral("ours")) << f.toStdString() << " wrote outside the destination";
    for (const QString &target : kEscapeTargets)
      EXPECT_TRUE(!QFileInfo::exists(target) || presentBefore.contains(target)) << f.toStdString() << " wrote " << target.toStdString();

    // The reference tool runs only after our extraction, into its own theirs folder beside ours.
    const Reference r = ReferenceFor(path, RecogniseFile(path), password);
    if (r.program.isEmpty() || !HasTool(r.program) || Excepted(f, Aspect::Extract))
      continue;
    const QString theirs = sandbox.path() + QStringLiteral("/theirs");
    QDir().mkpath(theirs);
    if (!RunReference(r, theirs))
      continue; // the reference decoder refuses it: only containment is checked
    const auto want = Tree(theirs, r.foldsCase);
    if (want.isEmpty())
      continue; // nor does it extract anything (unace 1.2 on ACE 2.0)
    const auto got = Tree(ours, r.foldsCase);
    // For Names exceptions only the sorted contents are compared.
    if (Excepted(f, Aspect::Names)) {
      EXPECT_TRUE(Contents(got) == Contents(want))
          << f.toStdString() << " vs " << r.program.toStdString() << ": " << Describe(got, want).toStdString();
      continue;
    }
    // Both maps are keyed by relative path, folded when the reference folds case, with folder
    // markers, link targets and file bytes as values.
    EXPECT_TRUE(got == want) << f.toStdString() << " vs " << r.program.toStdString() << ": " << Describe(got, want).toStdString();
  }
}

TEST_F(FixtureSweep, AnEncryptionNoLibraryReadsIsNoWrongPassword) {
  // foo.txt uses PKWARE strong encryption; bar.txt traditional encryption; the password is right.
  const QString zip = QStringLiteral("zip/test_read_format_zip_encryption_partially.zip");
  if (!fixtures.contains(zip))
    GTEST_SKIP() << "fixture absent";
  TZipCheck t;
  t.ArchiveFile = ArchiveFixture(zip);
  t.Password = checks[zip].password;
  QStringList failures;
  t.OnError = [&](TZipCommon &, const QString &fn, const QString &, const QString &, int code) {
    failures << fn + QLatin1Char(' ') + QString::number(code);
  };
  EXPECT_EQ(t.TestArchive(), 2);
  EXPECT_EQ(failures, QStringList{QStringLiteral("foo.txt 25326")});
}

// Two stored entries with the same data, one under a non-ASCII name, are damaged alike, and both
// must fail by CRC however the name is decoded.
TEST(FixtureSweepZip, DamagedEntriesFailTheirCrcWhateverTheirNames) {
  if (!HasTool("zip") || !HasTool("unzip"))
    GTEST_SKIP() << "zip or unzip absent";
  // zip stores a UTF-8 name from Unix without the UTF-8 flag; the directory names it through the
  // code page, libarchive as UTF-8: the CRC must be found either way.
  QTemporaryDir tmp;
  const QByteArray data("hello world data\n");
  // The first name is UTF-8 with non-ASCII letters; the second is plain ASCII for contrast.
  const QStringList names = {QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e.txt"), QStringLiteral("plain.txt")};
  for (const QString &name : names)
    tarnwick::test::WriteBytes(tmp.path() + QStringLiteral("/s"), name, data);
  QProcess zip;
  zip.setWorkingDirectory(tmp.path() + QStringLiteral("/s"));
  // -q0 stores the files uncompressed, so their data appears verbatim in the archive.
  zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q0"), QStringLiteral("../c.zip")} + names);
  ASSERT_TRUE(zip.waitForFinished(30000));
  // Each copy of the data has its first letter changed from h to j, leaving the stored CRCs as
  // they were.
  QByteArray bytes = ReadFileBytes(tmp.path() + QStringLiteral("/c.zip"));
  for (qsizetype at = bytes.indexOf(data); at >= 0; at = bytes.indexOf(data, at + 1))
    bytes[at] = 'j';
  tarnwick::test::WriteBytes(tmp.path(), QStringLiteral("c.zip"), bytes);
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), tmp.path() + QStringLiteral("/c.zip")});
  ASSERT_TRUE(unzip.waitForFinished(30000));
  // unzip must find the damage too.
  ASSERT_NE(unzip.exitCode(), 0) << "unzip finds the damage";
  TZipCheck t;
  t.ArchiveFile = tmp.path() + QStringLiteral("/c.zip");
  // Both entries are tested and both fail.
  EXPECT_EQ(t.TestArchive(), 2);
  EXPECT_EQ(t.FailedCount(), 2);
}

// Each file entry listed from tree-deflated.zip must extract on its own when its listed name is
// given with ExactNames, so the listed name finds the stored entry even when the two are decoded
// differently.
TEST_F(FixtureSweep, EveryListedZipEntryExtractsByItsListedName) {
  // Unflagged UTF-8 names from Unix are listed through the code page but stored on disk as UTF-8.
  const QString zip = QStringLiteral("made/zip/tree-deflated.zip");
  if (!fixtures.contains(zip))
    GTEST_SKIP() << "fixture absent";
  TDarOZ l;
  l.SetArchiveFile(ArchiveFixture(zip));
  QStringList names;
  l.OnRead = [&](TDarOZ &d, int64_t, int) {
    if (!d.Entry().IsDir)
      names << d.Entry().FileName;
  };
  ASSERT_TRUE(l.ReadArchive());
  // At least six file entries are expected in the fixture.
  ASSERT_GE(names.size(), 6);
  for (const QString &name : names) {
    QTemporaryDir tmp;
    TUnBase x;
    x.ArchiveFile = ArchiveFixture(zip);
    x.ExtractDir = tmp.path();
    // ExactNames keeps a listed name containing wildcard characters from acting as a mask.
    x.ExactNames = true;
    x.FileSpec = {name};
    EXPECT_EQ(x.ExtractFiles(), 1) << name.toStdString();
  }
}
