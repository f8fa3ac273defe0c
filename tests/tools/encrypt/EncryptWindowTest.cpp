/*
 * Tests the encrypt/decrypt window on its own, without the main window: which mode its first item
 * chooses, how the list and options follow that mode, and full encrypt and decrypt runs in a
 * temporary folder. The fixture swaps the process-wide EncryptPrompts for recorders before each
 * test and puts the saved ones back afterwards. Questions land in asked, errors land in errors,
 * and every question gets the value of answer. A window that finishes closes itself, so the tests
 * flush deferred deletions and watch a QPointer to see it go.
 */
#include "tools/encrypt/EncryptDecryptForm.h"

#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tarnwick::encrypt;
using tarnwick::test::ReadFile;
using tarnwick::test::WriteFile;

namespace {

class EncryptWindow : public ::testing::Test {
protected:
  // The old prompts are saved before they are replaced; gtest runs TearDown even after a failed
  // assertion, so they always come back.
  void SetUp() override {
    m_saved = EncryptPrompts();
    EncryptPrompts() = {[this](const QString &t) { asked << t; return answer; },
                        [this](const QString &t) { errors << t; },
                        [this](const QString &t) { asked << t; return answer; }};
  }
  void TearDown() override { EncryptPrompts() = m_saved; }
  QString Path(const QString &name) const { return m_dir.filePath(name); }

  QTemporaryDir m_dir;
  QStringList asked, errors;
  bool answer = true;
  TBatchPrompts m_saved;
};

TEST_F(EncryptWindow, ModeFollowsTheFirstItem) {
  // The first name is not an .encr file, so the window opens in encrypt mode and keeps both items,
  // the already encrypted one included.
  TEncryptDecryptForm enc(m_dir.path() + "/", {{"a.txt", "1 KB"}, {"b.ENCR", "2 KB"}});
  EXPECT_EQ(enc.Mode(), TCryptMode::Encrypt);
  EXPECT_EQ(enc.windowTitle(), "Encrypt File(s)");
  EXPECT_EQ(enc.ActionButton()->text(), "      Encrypt             ");
  EXPECT_FALSE(enc.DeleteSource()->isHidden());
  EXPECT_FALSE(enc.CompressData()->isHidden());
  EXPECT_TRUE(enc.DeleteEncrypted()->isHidden());
  EXPECT_EQ(enc.List()->topLevelItemCount(), 2);
  EXPECT_EQ(enc.Password()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(enc.Password()->maxLength(), 20);
  EXPECT_TRUE(enc.DeleteSource()->isChecked());
  EXPECT_TRUE(enc.windowFlags() & Qt::WindowStaysOnTopHint);

  // Here the first name puts the window in decrypt mode. The expected count of 2 shows that a.txt
  // is left out, while both .ENCR and .encr names stay whatever their case.
  TEncryptDecryptForm dec(m_dir.path() + "/", {{"b.ENCR", "2 KB"}, {"a.txt", "1 KB"}, {"c.encr", "3 KB"}});
  EXPECT_EQ(dec.Mode(), TCryptMode::Decrypt);
  EXPECT_EQ(dec.windowTitle(), "Decrypt File(s)");
  EXPECT_EQ(dec.ActionButton()->text(), "      Decrypt             ");
  EXPECT_TRUE(dec.DeleteSource()->isHidden());
  EXPECT_TRUE(dec.CompressData()->isHidden());
  EXPECT_FALSE(dec.DeleteEncrypted()->isHidden());
  ASSERT_EQ(dec.List()->topLevelItemCount(), 2);
  EXPECT_EQ(dec.List()->topLevelItem(1)->text(0), "c.encr");
  EXPECT_EQ(dec.List()->topLevelItem(1)->text(1), "3 KB");
}

TEST_F(EncryptWindow, EncryptThenDecryptClosesWhenComplete) {
  WriteFile(Path("a.txt"), QByteArray("text ").repeated(5000));
  const QString folder = m_dir.path() + "/";
  QStringList produced;
  int watchers = 0;
  QPointer<TEncryptDecryptForm> enc = new TEncryptDecryptForm(folder, {{"a.txt", "25 KB"}});
  // BeforeAction raises the counter and AfterAction lowers it, so a final 0 shows that the two
  // calls came in pairs.
  enc->BeforeAction = [&] { ++watchers; };
  enc->AfterAction = [&] { --watchers; };
  enc->Completed = [&](const QStringList &files) { produced = files; };
  enc->show();
  enc->Password()->setText("Pw");
  enc->CompressData()->setChecked(true);
  enc->ActionButton()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(enc.isNull()); // closed after a complete run
  EXPECT_EQ(watchers, 0);
  EXPECT_EQ(produced, QStringList{Path("a.txt.encr")});
  EXPECT_FALSE(QFileInfo::exists(Path("a.txt")));
  EXPECT_EQ(ReadFile(Path("a.txt.encr"))[9], 1); // compressed

  // "Compress Data" is remembered for the next window.
  TEncryptDecryptForm next(folder, {{"b.txt", ""}});
  EXPECT_TRUE(next.CompressData()->isChecked());

  // A wrong password: the window stays with "Not Complete", nothing is written.
  auto *dec = new TEncryptDecryptForm(folder, {{"a.txt.encr", "1 KB"}});
  QPointer<TEncryptDecryptForm> guard = dec;
  dec->show();
  // pW differs from Pw only in case, so the password check is expected to be case-sensitive.
  dec->Password()->setText("pW");
  dec->ActionButton()->click();
  ASSERT_FALSE(guard.isNull());
  EXPECT_EQ(errors, QStringList{"Incorrect Password!"});
  EXPECT_EQ(dec->ProgressLabel()->text(), "Not Complete");
  EXPECT_TRUE(dec->Password()->text().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Path("a.txt")));
  // The same window is reused after the failed attempt, and its cleared field has to be filled
  // again.
  dec->Password()->setText("Pw");
  dec->ActionButton()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(ReadFile(Path("a.txt")), QByteArray("text ").repeated(5000));
  EXPECT_FALSE(QFileInfo::exists(Path("a.txt.encr"))); // "Delete encrypted file(s)" is on
}

// Typed wrong password: while its error shows, the label names the file, not "Decompressing..".
TEST_F(EncryptWindow, WrongPasswordNeverShowsDecompressing) {
  WriteFile(Path("d.txt"), QByteArray("words ").repeated(100));
  // The encrypted input is made directly with EncryptFile and the plain file is removed, so d.txt
  // can only come back through a correct decrypt.
  ASSERT_TRUE(EncryptFile({Path("d.txt"), Path("d.txt.encr"), "right", true, TCompressionLevel::clFastest, {}}).Ok());
  QFile::remove(Path("d.txt"));
  TEncryptDecryptForm dec(m_dir.path() + "/", {{"d.txt.encr", "1 KB"}});
  QStringList labelsAtError;
  // The prompt is replaced after the window exists, so the lambda can read the window's label at
  // the moment the error is raised.
  EncryptPrompts().Error = [&](const QString &t) {
    errors << t;
    labelsAtError << dec.ProgressLabel()->text();
  };
  dec.show();
  QApplication::setActiveWindow(&dec);
  dec.Password()->setFocus();
  // Real key and mouse events take the same path as a user typing, unlike the setText and click
  // calls used in the other tests.
  QTest::keyClicks(dec.Password(), "wrong");
  QTest::mouseClick(dec.ActionButton(), Qt::LeftButton);
  EXPECT_EQ(errors, QStringList{"Incorrect Password!"});
  EXPECT_EQ(labelsAtError, QStringList{"d.txt.encr"});
  EXPECT_FALSE(QFileInfo::exists(Path("d.txt")));
}

} // namespace
