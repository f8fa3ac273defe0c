/*
 * Checks the registry-style store behind a ScopedHive. It covers what missing keys and values read
 * as, round trips of strings, integers and booleans across a reopen, case-insensitive key and
 * value names, and the refusal of roots other than the current user's.
 */
#include "TestSupport.h"
#include "settings/Registry.h"

#include <gtest/gtest.h>

using namespace tarnwick::settings;
using tarnwick::test::ScopedHive;

// Missing data reads as an empty string, -1 and false, and an existing but empty key reads the
// same way.
TEST(RegistryFunctions, MissingKeysAndValuesGiveTheDocumentedResults) {
  ScopedHive h;
  const QString key = SettingsKey(QStringLiteral("Nowhere"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key, QStringLiteral("v")), QString());
  EXPECT_EQ(ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("v")), -1);
  EXPECT_FALSE(ReadBool(HKEY_CURRENT_USER, key, QStringLiteral("v")));
  // Writing without the create flag into a missing key does nothing.
  WriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("v"), false, 5);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));

  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, key));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, key));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key, QStringLiteral("v")), QString());
  EXPECT_EQ(ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("v")), -1);
  EXPECT_FALSE(ReadBool(HKEY_CURRENT_USER, key, QStringLiteral("v")));
}

// reopen reloads the hive from its backing file, so every value here must survive a write and a
// fresh read.
TEST(RegistryFunctions, ValuesRoundTripAcrossARestart) {
  ScopedHive h;
  const QString key = SettingsKey(QStringLiteral("Round\\Trip"));
  WriteString(HKEY_CURRENT_USER, key, QStringLiteral("s"), true, QStringLiteral("/home/ü/a b"));
  WriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("i"), true, -7);
  WriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("max"), true, 2147483647);
  WriteBool(HKEY_CURRENT_USER, key, QStringLiteral("b"), true, true);
  WriteString(HKEY_CURRENT_USER, key, QStringLiteral("num"), true, QStringLiteral(" 42 "));
  h.reopen();
  // Value names match without regard to case: "S" finds the value written as "s".
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key, QStringLiteral("S")), QStringLiteral("/home/ü/a b"));
  EXPECT_EQ(ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("I")), -7);
  EXPECT_EQ(ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("max")), 2147483647);
  EXPECT_TRUE(ReadBool(HKEY_CURRENT_USER, key, QStringLiteral("b")));
  EXPECT_EQ(ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("num")), 42) << "a number kept as text reads";
  EXPECT_EQ(ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("s")), -1) << "text that is no number";
  // -7 read back as text gives 4294967289, which is 2^32 − 7, so integers are kept as unsigned
  // 32-bit values.
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key, QStringLiteral("i")), QStringLiteral("4294967289"));
  // The key written through SettingsKey is found again by its full path spelled in other letter
  // cases.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, QStringLiteral("software\\MORVENK\\tk\\1.1\\round\\TRIP")));
}

TEST(RegistryFunctions, OtherRootsCannotBeOpened) {
  ScopedHive h;
  const QString run = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  // Even with the create flag, a write under the local machine root leaves nothing there, and the
  // classes root cannot take a key either.
  WriteString(HKEY_LOCAL_MACHINE, run, QStringLiteral("Tarnwick 1.1"), true, QStringLiteral("x"));
  EXPECT_FALSE(CreateKey(HKEY_CLASSES_ROOT, QStringLiteral("*\\shell\\Tarnwick")));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, run));
  EXPECT_EQ(ReadInteger(HKEY_LOCAL_MACHINE, run, QStringLiteral("Tarnwick 1.1")), -1);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, run)) << "nothing leaks into the user's hive";
}
