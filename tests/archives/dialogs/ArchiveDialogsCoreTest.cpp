/*
 * Tests the dialog-independent helpers behind the archive dialogs. They cover choosing a
 * compressor tag and its methods from a new archive name, keeping one compressor per kind in
 * TCompressorSet, and preparing it before use. They also cover de-duplicating the file list,
 * password and overwrite answers, extract destinations, mask persistence in the settings hive,
 * names for encode output, and small parsing and list helpers.
 */
#include "archives/dialogs/core/ArchiveDialogsCore.h"

#include "TestSupport.h"
#include "settings/Registry.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tarnwick::archives;

namespace {

QStringList MethodNames(const TCompBase &c) {
  QStringList names;
  // Turns every method OfferedMethods gives for the compressor into its display name, in the order
  // offered.
  for (TCompressMethod m : OfferedMethods(c)) names << CompressMethodName(m);
  return names;
}

} // namespace

TEST(ArchiveDialogsCore, NewArchiveNameChoosesCompressorAndMethods) {
  struct Case { const char *name; int storedTag; int tag; TArcType type; QStringList methods; };
  // Each case gives an archive name, a previously stored tag, and the expected tag, type and
  // methods. Extensions match without regard to case, and a known extension overrides the stored
  // tag, as x.zip with ctTar shows. For the unknown .rar and .AR, a nonzero stored tag is kept,
  // and stored 0 gives ctBh. The .zoo name gets ctZoo as its tag but the atBh compressor type and
  // its methods.
  const Case cases[] = {
      {"Data.gz", 0, ctGZip, atGZip, {"Deflate"}},
      {"Data.cab", 0, ctCab, atCab, {"Store", "MsZip", "Quantum", "Lzx"}},
      {"data.Lzh", 0, ctLha, atLha, {"Store", "Frozen1", "Frozen5"}},
      {"x.TAR", 0, ctTar, atTar, {"Tarred", "GzipTar"}},
      {"x.zip", ctTar, ctZip, atZip, {"Store", "Deflate"}},
      {"x.jar", 0, ctJar, atJar, {"Store", "Deflate"}},
      {"x.zoo", 0, ctZoo, atBh, {"Store", "Deflate", "Fuse"}},
      {"x.rar", ctCab, ctCab, atCab, {"Store", "MsZip", "Quantum", "Lzx"}},
      {"x.rar", 0, ctBh, atBh, {"Store", "Deflate", "Fuse"}},
      {"x.AR", ctZip, ctZip, atZip, {"Store", "Deflate"}}, // "AR" is no whole entry of the table
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int tag = TagForNewArchiveName(QString::fromLatin1(c.name), c.storedTag);
    EXPECT_EQ(tag, c.tag);
    TCompressorSet set;
    TCompBase &comp = set.Choose(tag);
    EXPECT_EQ(CompressorTypeForTag(tag), c.type);
    EXPECT_EQ(MethodNames(comp), c.methods);
  }
}

TEST(ArchiveDialogsCore, ExistingTypesMapToTags) {
  EXPECT_EQ(TagForExistingType(atLzh), ctLha);
  EXPECT_EQ(TagForExistingType(atZoo), ctZoo);
  // atRar has no writer tag, so it maps to 0.
  EXPECT_EQ(TagForExistingType(atRar), 0);
  EXPECT_EQ(CompressorTypeForTag(ctArj), atBh);
}

TEST(ArchiveDialogsCore, MethodRowShowsTheCompressorsCurrentMethod) {
  struct Case { int tag; const char *shown; };
  for (const Case &c : {Case{ctTar, "Tarred"}, Case{ctLha, "Frozen5"}, Case{ctBh, "Fuse"},
                        Case{ctGZip, "Deflate"}, Case{ctZip, "Deflate"}, Case{ctCab, "MsZip"}}) {
    TCompressorSet set;
    TCompBase &comp = set.Choose(c.tag);
    // CurrentMethodRow indexes into the OfferedMethods list, so the name found at that row must be
    // the compressor's current method.
    EXPECT_EQ(CompressMethodName(OfferedMethods(comp).at(CurrentMethodRow(comp))), QLatin1String(c.shown));
  }
  EXPECT_EQ(MethodByName(QStringLiteral("Quantum")), cmQuantum);
  // MethodByName matches the name case-sensitively.
  EXPECT_FALSE(MethodByName(QStringLiteral("quantum")));
}

TEST(ArchiveDialogsCore, CompressorSetKeepsOneCompressorPerKind) {
  TCompressorSet set;
  TCompBase &zip = set.Choose(ctZip);
  zip.Password = QStringLiteral("k");
  set.Choose(ctTar);
  // Choosing ctZip again returns the same object, so the password set earlier is still there.
  EXPECT_EQ(&set.Choose(ctZip), &zip);
  TCompBase *bh = &set.Choose(ctBh);
  // ctBh and ctZoo share one compressor, while Tag still reports ctZoo, the tag chosen last.
  EXPECT_EQ(&set.Choose(ctZoo), bh);
  EXPECT_EQ(set.Tag(), ctZoo);
}

TEST(ArchiveDialogsCore, PrepareResetsSwitchAndDefaultDir) {
  QTemporaryDir dir;
  TZip zip;
  zip.Switch = swDelete;
  zip.DefaultDir = dir.path() + QStringLiteral("/missing");
  // swDelete is reset to swAdd, and a DefaultDir that does not exist is replaced by the given
  // folder.
  PrepareChosenCompressor(zip, dir.path());
  EXPECT_EQ(zip.Switch, swAdd);
  EXPECT_EQ(zip.DefaultDir, dir.path());
  zip.Switch = swMove;
  // swMove is kept, and a DefaultDir that exists is not replaced.
  PrepareChosenCompressor(zip, QStringLiteral("/"));
  EXPECT_EQ(zip.Switch, swMove);
  EXPECT_EQ(zip.DefaultDir, dir.path());
}

TEST(ArchiveDialogsCore, StoredDirsAfterFolder) {
  EXPECT_EQ(StoredDirsAfterFolder(true, sdRelative), sdAbsoluteNoDrv);
  EXPECT_EQ(StoredDirsAfterFolder(true, sdNone), sdAbsoluteNoDrv);
  EXPECT_EQ(StoredDirsAfterFolder(true, sdAbsolute), sdAbsolute);
  EXPECT_EQ(StoredDirsAfterFolder(false, sdRelative), sdRelative);
}

TEST(ArchiveDialogsCore, FileSpecListKeepsEachRealPathOnce) {
  QTemporaryDir dir;
  const QString a = dir.path() + "/a", b = dir.path() + "/b", link = dir.path() + "/link";
  tarnwick::test::WriteFile(a, "1");
  tarnwick::test::WriteFile(b, "2");
  ASSERT_TRUE(QFile::link(a, link));
  TFileSpecList list;
  // InsertAtTop returns how many paths it inserted, and b is new here.
  EXPECT_EQ(list.InsertAtTop({b}), 1);
  // Here b is already present and link resolves to the same file as a, so only a is inserted, and
  // it goes above b.
  EXPECT_EQ(list.InsertAtTop({a, b, link}), 1);
  EXPECT_EQ(list.Lines(), (QStringList{a, b}));
  // Append refuses a path whose real file is already listed.
  EXPECT_FALSE(list.Append(link));
  list.Remove({0, 0});
  EXPECT_EQ(list.Lines(), QStringList{b});
  EXPECT_TRUE(list.Append(a));
  list.Clear();
  EXPECT_TRUE(list.Lines().isEmpty());
  // After Clear, a path that was listed before can be appended again.
  EXPECT_TRUE(list.Append(a));
}

TEST(ArchiveDialogsCore, PasswordOutcomes) {
  TZip zip;
  // Matching entries give the Protected! text and set the compressor's password.
  EXPECT_EQ(ApplyPassword(zip, DecidePassword(QString("Ab"), QString("Ab")), "Ab"), "Protected!");
  EXPECT_EQ(zip.Password, "Ab");
  EXPECT_EQ(DecidePassword(QString("Ab"), QString("ab")), TPasswordOutcome::Mismatch);
  EXPECT_EQ(DecidePassword(QString("Ab"), std::nullopt), TPasswordOutcome::Cancelled);
  // Applying a mismatch returns the Password text and clears the password set above.
  EXPECT_EQ(ApplyPassword(zip, TPasswordOutcome::Mismatch, "Ab"), "Password");
  EXPECT_TRUE(zip.Password.isEmpty());
}

TEST(ArchiveDialogsCore, ExtractChoiceAndDestination) {
  // ewSelected falls back to ewAll when nothing is selected, and ewMask is kept either way.
  EXPECT_EQ(ExtractChoice(ewSelected, false), ewAll);
  EXPECT_EQ(ExtractChoice(ewSelected, true), ewSelected);
  EXPECT_EQ(ExtractChoice(ewMask, false), ewMask);
  // A trailing slash is added once, and an empty path stays empty.
  EXPECT_EQ(ExtractDestination("/tmp/x"), "/tmp/x/");
  EXPECT_EQ(ExtractDestination("/tmp/x/"), "/tmp/x/");
  EXPECT_EQ(ExtractDestination(""), "");
  QTemporaryDir dir;
  const QString deep = dir.path() + "/a/b/c/";
  // Missing folders are created down to c, and an empty string means success.
  EXPECT_EQ(EnsureExtractDestination(deep), "");
  EXPECT_TRUE(QFileInfo(deep).isDir());
  const QString blocked = dir.path() + "/file/sub/";
  tarnwick::test::WriteFile(dir.path() + "/file", "x");
  // A file in the path blocks creation, and the message starts with the requested path.
  EXPECT_EQ(EnsureExtractDestination(blocked), blocked + "\r\r ...not found.");
}

TEST(ArchiveDialogsCore, MasksPersistUnderArchiveKey) {
  tarnwick::test::ScopedHive hive;
  WriteArchiveMask(ExtractMaskValue, "*.txt");
  WriteArchiveMask(DeleteMaskValue, "*.bak");
  // Reopening the hive shows that the masks were written to storage, not only cached.
  hive.reopen();
  EXPECT_EQ(ReadArchiveMask(ExtractMaskValue), "*.txt");
  // The delete mask is stored as DeleteFilesMask under the Archive settings key.
  EXPECT_EQ(tarnwick::settings::ReadString(tarnwick::settings::HKEY_CURRENT_USER,
                                           tarnwick::settings::SettingsKey("Archive"), "DeleteFilesMask"),
            "*.bak");
}

TEST(ArchiveDialogsCore, OverwriteAnswers) {
  // The two spaces in "Yes to  All" are part of the expected text.
  EXPECT_EQ(OverwriteAnswerTexts().at(oaYesToAll), "Yes to  All");
  struct Case { TOverwriteAnswer answer; TOverwriteMode mode; bool confirm; bool cancel; };
  for (const Case &c : {Case{oaYes, omOverwrite, true, false}, Case{oaNo, omSkip, true, false},
                        Case{oaYesToAll, omOverwrite, false, false}, Case{oaCancel, omSkip, true, true}}) {
    TUnZIP un;
    un.ConfirmOverwrites = true;
    // The mode starts as the opposite of the expected result, so the check shows that
    // ApplyOverwriteAnswer set it. Only oaYesToAll turns off confirmation, and only oaCancel
    // requests a cancel.
    TOverwriteMode mode = c.answer == oaNo || c.answer == oaCancel ? omOverwrite : omSkip;
    ApplyOverwriteAnswer(un, c.answer, mode);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(un.ConfirmOverwrites, c.confirm);
    EXPECT_EQ(un.CancelRequested(), c.cancel);
  }
}

TEST(ArchiveDialogsCore, EncodeNameProposals) {
  // The extension is replaced by .ENC.
  EXPECT_EQ(EncWriteFile("/d/Data.zip"), "/d/Data.ENC");
  // The dot in the folder name d.x is not taken as an extension.
  EXPECT_EQ(EncWriteFile("/d.x/Data"), "/d.x/Data.ENC");
  // Passing true gives the .xxe extension, and the name is built from the archive name.
  EXPECT_EQ(WriteFileForMethod("/d/Data.ENC", "/d/Data.zip", true), "/d/Data.xxe");
  EXPECT_EQ(WriteFileForMethod("", "/d/Data.zip", true), "");
  EXPECT_EQ(WriteFileIn("/out", "/d/Data.zip", ".uue"), "/out/Data.uue");
  // An empty second argument makes the proposal from the archive's path with the given extension,
  // while a non-empty one is returned as it is.
  EXPECT_EQ(ProposedWriteFile("/d/a.tar", "", ".uue"), "/d/a.uue");
  EXPECT_EQ(ProposedWriteFile("/d/a.tar", "/k.uue", ".uue"), "/k.uue");
  EXPECT_TRUE(SameEncodeFiles("/d/a.ENC", "/d/a.ENC"));
  // The names are compared case-sensitively.
  EXPECT_FALSE(SameEncodeFiles("/d/a.enc", "/d/a.ENC"));
}

TEST(ArchiveDialogsCore, KBytesParsing) {
  QString error;
  // Empty text parses as 0, and surrounding spaces are ignored.
  EXPECT_EQ(ParseKBytes("", error), 0);
  EXPECT_EQ(ParseKBytes(" 64 ", error), 64);
  EXPECT_FALSE(ParseKBytes("abc", error));
  EXPECT_EQ(error, "'abc' is not a valid integer value");
  // A negative value is rejected like non-numeric text.
  EXPECT_FALSE(ParseKBytes("-5", error));
}

TEST(ArchiveDialogsCore, OutputListHelpers) {
  // The three cases give 1 for (2, 2), 0 for (0, 2) and -1 for (0, 0).
  EXPECT_EQ(RowAfterDelete(2, 2), 1);
  EXPECT_EQ(RowAfterDelete(0, 2), 0);
  EXPECT_EQ(RowAfterDelete(0, 0), -1);
  // Every line, including the last, is followed by a newline.
  EXPECT_EQ(OutputListText({"a", "b"}), "a\nb\n");
}
