/*
 * Exercises BackupStore, which copies a file into its own folder under a root and names each copy
 * by the local time given. It lists the copies newest first and deletes the oldest past a keep
 * count. Every test runs in a fresh temporary folder from TemporaryFolderTest, with TZ pinned to
 * one hour west of UTC, so the UTC instant 11:15:30 from at() shows as the stamp 10.15.30.
 * TearDown puts TZ back as it was, so later tests see the machine's zone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "TavloFiles/BackupStore.h"
#include "TavloFiles/SafetyFolders.h"
#include "TavloFiles/tests/TemporaryFolder.h"
#include "platform/FileIO.h"

namespace tavlo::BackupStoreTests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The stamps below are written for a fixed zone, whatever the machine's.
class BackupStoreTest : public testing::TemporaryFolderTest {
 protected:
  void SetUp() override {
    TemporaryFolderTest::SetUp();
    // The old TZ is saved before it is overwritten; if it was unset, TearDown unsets it again
    // rather than leaving this zone behind.
    const char* tz = std::getenv("TZ");
    if (tz) savedTZ_ = tz;
    ::setenv("TZ", "UTC+1", 1);  // POSIX sign: one hour west of UTC
    ::tzset();
    // A store under the temporary folder that keeps ten backups per file.
    store_ = BackupStore{folder_ + "/root", 10};
  }
  // tzset after the change makes local-time conversion drop the pinned zone at once.
  void TearDown() override {
    if (savedTZ_)
      ::setenv("TZ", savedTZ_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    TemporaryFolderTest::TearDown();
  }

  // 2024-03-05 10:15:30 local time plus `offset` seconds.
  static Clock::TimePoint at(int offset = 0) {
    // 11:15:30 UTC is 10:15:30 in the pinned zone. The offset in seconds lets a test make distinct
    // stamps, or reuse one.
    return Clock::TimePoint{sys_days{2024y / 3 / 5} + 11h + 15min + 30s + seconds{offset}};
  }

  // Strips the folders so that listings compare by backup name alone.
  static std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(fs::path(path).filename().string());
    return out;
  }

  std::optional<std::string> savedTZ_;
  BackupStore store_;
};

// The key is eight lowercase hex digits of a 32-bit FNV-1a hash of the folder path.
TEST_F(BackupStoreTest, FolderKeyIsFNV1a32) {
  EXPECT_EQ(BackupStore::folderKey("/Volumes/Data/Reports"), "86cd87ce");
  EXPECT_EQ(BackupStore::folderKey(""), "811c9dc5");
}

// The paths are only computed, so asking for them makes no folder.
TEST_F(BackupStoreTest, SafetyFoldersFollowXDGDataHome) {
  EXPECT_EQ(SafetyFolders::applicationSupport(), folder_ + "/data/app.tavlo.Tavlo");
  EXPECT_EQ(SafetyFolders::backups(), folder_ + "/data/app.tavlo.Tavlo/Backups");
  EXPECT_EQ(SafetyFolders::recovery(), folder_ + "/data/app.tavlo.Tavlo/Recovery");
  EXPECT_FALSE(fs::exists(folder_ + "/data"));  // asking creates nothing
  EXPECT_EQ(BackupStore::application().root, SafetyFolders::backups());
  EXPECT_EQ(BackupStore::application().keep, 10);
}

TEST_F(BackupStoreTest, BackUpCopiesTheBytesIntoAPrivateFolderNamedByFileAndFolder) {
  // The length of 10 keeps the embedded NUL, checking that bytes are copied, not text.
  std::string file = write("Reports/Budget.xlsx", std::string("PK\0\x03 bytes", 10));
  std::string backup = store_.backUp(file, at());

  std::string folder = store_.root + "/Budget.xlsx (" + BackupStore::folderKey(folder_ + "/Reports") + ")";
  EXPECT_EQ(backup, folder + "/2024-03-05 10.15.30.xlsx");
  EXPECT_EQ(FileIO::readFile(backup), std::string("PK\0\x03 bytes", 10));
  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  // Only the owner may read or enter the backup folder.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(store_.backups(file), std::vector<std::string>{backup});
}

TEST_F(BackupStoreTest, SameSecondGetsNumberedNamesAndEarlierBackupsStay) {
  std::string file = write("a/Book.xlsx", "one");
  store_.backUp(file, at());
  write("a/Book.xlsx", "two");
  // 400 ms later is the same second, so the name gets _2. The first copy keeps its bytes, and the
  // listing puts _2 first.
  std::string second = store_.backUp(file, at() + milliseconds{400});
  EXPECT_EQ(fs::path(second).filename(), "2024-03-05 10.15.30_2.xlsx");
  EXPECT_EQ(FileIO::readFile(second), "two");
  EXPECT_EQ(names(store_.backups(file)),
            (std::vector<std::string>{"2024-03-05 10.15.30_2.xlsx", "2024-03-05 10.15.30.xlsx"}));
}

// Listing is descending text order: "_2" beats "_10" because '2' > '1', and "_10" beats ".xlsx"
// because '_' (0x5F) > '.' (0x2E). Any extension counts, even "d"; hidden files and folders are
// left out.
TEST_F(BackupStoreTest, ListingSortsNamesAsTextAndSkipsHiddenFilesAndFolders) {
  std::string file = write("a/Book.xlsx", "x");
  std::string folder = store_.folderFor(file);
  for (const char* name :
       {"2024-01-01 00.00.00.xlsx", "2024-01-01 00.00.00_2.xlsx", "2024-01-01 00.00.00_10.xlsx",
        "2023-12-31 23.59.59.xlsx", ".DS_Store", "2024-06-01 00.00.00.d"}) {
    write(fs::relative(folder + "/" + name, folder_).string(), "b");
  }
  fs::create_directory(folder + "/2025-01-01 00.00.00.x");  // a folder, not a backup
  EXPECT_EQ(names(store_.backups(file)),
            (std::vector<std::string>{"2024-06-01 00.00.00.d", "2024-01-01 00.00.00_2.xlsx",
                                      "2024-01-01 00.00.00_10.xlsx", "2024-01-01 00.00.00.xlsx",
                                      "2023-12-31 23.59.59.xlsx"}));
  // A file never backed up has no folder and lists nothing.
  EXPECT_TRUE(store_.backups(folder_ + "/elsewhere/None.xlsx").empty());
}

TEST_F(BackupStoreTest, KeepsTheNewestTenAndLeavesHiddenFilesAlone) {
  std::string file = write("a/Book.xlsx", "x");
  write(fs::relative(store_.folderFor(file) + "/.hidden", folder_).string(), "h");
  std::vector<std::string> made;
  // Eleven backups a minute apart with a keep count of ten: only the first, made[0], goes. The
  // hidden file neither counts nor is removed.
  for (int i = 0; i < 11; ++i) made.push_back(store_.backUp(file, at(i * 60)));
  auto listed = store_.backups(file);
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed.front(), made.back());
  EXPECT_EQ(listed.back(), made[1]);
  EXPECT_FALSE(fs::exists(made[0]));
  EXPECT_TRUE(fs::exists(store_.folderFor(file) + "/.hidden"));
}

TEST_F(BackupStoreTest, ABackupOlderThanTheKeptOnesIsNotDeletedAtOnce) {
  // A clock set back gives a stamp that sorts below every kept backup; pruning
  // must not throw away the backup that was just made and reported.
  BackupStore store{store_.root, 3};
  std::string file = write("a/Book.xlsx", "x");
  for (int i = 0; i < 3; ++i) store.backUp(file, at(3600 + i));
  write("a/Book.xlsx", "latest");
  std::string made = store.backUp(file, at());
  EXPECT_EQ(FileIO::readFile(made), "latest");
  auto listed = store.backups(file);
  // The count is still three with the newest-made copy among them, so an older-stamped one was
  // removed in its place.
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_NE(std::find(listed.begin(), listed.end(), made), listed.end());

  // Even a keep count of zero leaves the backup just made.
  BackupStore keepNone{store_.root + "2", 0};
  std::string only = keepNone.backUp(file, at());
  EXPECT_TRUE(fs::exists(only));
}

// Equal file names in different folders get different keys and so different folders. A name with
// no dot, or only a leading one as in .profile, gets the bare stamp with no extension.
TEST_F(BackupStoreTest, SameNameInTwoFoldersAndNamesWithoutExtension) {
  std::string one = write("one/Book.xlsx", "1");
  std::string two = write("two/Book.xlsx", "2");
  std::string plain = write("one/README", "r");
  std::string dotted = write("one/.profile", "p");
  std::string a = store_.backUp(one, at());
  std::string b = store_.backUp(two, at());
  EXPECT_NE(fs::path(a).parent_path(), fs::path(b).parent_path());
  EXPECT_EQ(fs::path(a).parent_path().filename().string().substr(0, 11), "Book.xlsx (");
  EXPECT_EQ(fs::path(b).parent_path().filename().string().substr(0, 11), "Book.xlsx (");
  EXPECT_EQ(FileIO::readFile(b), "2");
  EXPECT_EQ(fs::path(store_.backUp(plain, at())).filename(), "2024-03-05 10.15.30");
  EXPECT_EQ(fs::path(store_.backUp(dotted, at())).filename(), "2024-03-05 10.15.30");
}

// A file name of up to 255 bytes (80 Chinese characters and ".xlsx" are 245)
// is backed up: the folder's name part is cut to fit, the key kept, and two
// long names with the same start still get folders of their own.
TEST_F(BackupStoreTest, LongFileNamesAreBackedUp) {
  std::string chinese;
  for (int i = 0; i < 80; ++i) chinese += "\xE6\x95\xB0";  // 数
  // Byte lengths: 245, 246, 255 and 255; each character of the Chinese text is three bytes.
  const std::string names[] = {chinese + ".xlsx", chinese + "a.xlsx",
                               chinese + std::string(10, 'x') + ".xlsx", "n." + std::string(253, 'e')};
  std::vector<std::string> folders;
  for (const std::string& name : names) {
    ASSERT_LE(name.size(), 255u);
    const std::string file = write("long/" + name, "bytes");
    const std::string backup = store_.backUp(file, at());
    EXPECT_EQ(FileIO::readFile(backup), "bytes");
    EXPECT_TRUE(fs::path(backup).filename().string().starts_with("2024-03-05 10.15.30"));
    EXPECT_EQ(store_.backups(file), std::vector<std::string>{backup});
    const std::string folder = fs::path(backup).parent_path().filename().string();
    EXPECT_LE(folder.size(), 255u);
    EXPECT_TRUE(folder.ends_with(" (" + BackupStore::folderKey(folder_ + "/long") + ")")) << folder;
    folders.push_back(folder);
  }
  // The name part is cut to 234 bytes, which is 78 whole characters, then "~" and the key of the
  // full file name are added. With " (" plus the folder key and ")", that makes 234+1+8+2+8+1 =
  // 254 bytes.
  EXPECT_TRUE(folders[0].starts_with(chinese.substr(0, 234) + "~" + BackupStore::folderKey(names[0])));
  std::sort(folders.begin(), folders.end());
  // After sorting, unique finds no duplicate, so all four folders differ.
  EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end());
}

// A failure throws filesystem_error and leaves both the blocking file and the source as they were.
TEST_F(BackupStoreTest, FailuresThrowAndChangeNothing) {
  std::string file = write("a/Book.xlsx", "x");
  // A root below a plain file cannot be made, whoever runs the test.
  write("blocker", "not a folder");
  BackupStore blocked{folder_ + "/blocker/Backups", 10};
  EXPECT_THROW(blocked.backUp(file, at()), fs::filesystem_error);
  EXPECT_EQ(FileIO::readFile(folder_ + "/blocker"), "not a folder");
  EXPECT_EQ(FileIO::readFile(file), "x");

  // A missing source also throws, and leaves no backup behind to list.
  EXPECT_THROW(store_.backUp(folder_ + "/a/Missing.xlsx", at()), fs::filesystem_error);
  EXPECT_TRUE(store_.backups(folder_ + "/a/Missing.xlsx").empty());
}

}  // namespace
}  // namespace tavlo::BackupStoreTests
