/*
 * Tests a store that keeps, for each UUID, a workbook file and a JSON record naming it, under one
 * root folder. Saving writes both files, listing reads the records back newest first while
 * skipping any entry that lacks either half, and removing deletes both. Each test gets a fresh
 * store inside its own temporary folder, so tests share no files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TavloFiles/RecoveryStore.h"
#include "TavloFiles/SafetyFolders.h"
#include "TavloFiles/tests/TemporaryFolder.h"
#include "platform/FileIO.h"
#include "platform/JSONValue.h"

namespace tavlo::RecoveryStoreTests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Entry = RecoveryStore::Entry;

// Holds one store per test, rooted under the test's temporary folder.
class RecoveryStoreTest : public testing::TemporaryFolderTest {
 protected:
  void SetUp() override {
    // The base setup must run first, since it provides folder_, which the root path below is built
    // from.
    TemporaryFolderTest::SetUp();
    // The store takes its root in its constructor, so the optional lets it be built only once
    // folder_ is known.
    store_.emplace(folder_ + "/data/app.tavlo.Tavlo/Recovery");
  }

  // Times on one fixed day in UTC, so saved and decoded times compare exactly.
  static Clock::TimePoint at(int hour, int minute) {
    return Clock::TimePoint{sys_days{2024y / 3 / 5} + hours{hour} + minutes{minute}};
  }
  // Repeats one character through every group and fixes the version 4 and variant 8 digits so
  // parse succeeds; id('A') gives AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA.
  static UUID id(char digit) {
    return *UUID::parse(std::string(8, digit) + "-" + std::string(4, digit) + "-4" + std::string(3, digit) +
                        "-8" + std::string(3, digit) + "-" + std::string(12, digit));
  }

  std::optional<RecoveryStore> store_;
};

TEST_F(RecoveryStoreTest, SaveWritesTheWorkbookAndASortedRecordInAPrivateFolder) {
  Entry entry{id('A'), "/home/u/Budget \"Q1\".xlsx", "Budget \"Q1\".xlsx", at(10, 15) + 30s};
  // The explicit length keeps the embedded null byte, which the plain literal would cut the string
  // at.
  store_->save(std::string("PK\0\x03", 4), entry);

  // The fixture's root and the application's own store root resolve to the same folder.
  EXPECT_EQ(RecoveryStore::application().root(), store_->root());
  EXPECT_EQ(store_->dataURL(entry.id), store_->root() + "/AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA.xlsx");
  EXPECT_EQ(FileIO::readFile(store_->dataURL(entry.id)), std::string("PK\0\x03", 4));
  std::string record = FileIO::readFile(store_->root() + "/AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA.json");
  // Compared as decoded JSON, so the quotes inside the names must survive escaping, and savedAt is
  // written in UTC with a Z suffix.
  EXPECT_EQ(JSONValue::decode(record), JSONValue::object({{"displayName", "Budget \"Q1\".xlsx"},
                                                          {"id", "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"},
                                                          {"originalPath", "/home/u/Budget \"Q1\".xlsx"},
                                                          {"savedAt", "2024-03-05T10:15:30Z"}}));
  // Keys in sorted order, one per line.
  EXPECT_LT(record.find("\"displayName\""), record.find("\"id\""));
  EXPECT_LT(record.find("\"originalPath\""), record.find("\"savedAt\""));
  EXPECT_NE(record.find('\n'), std::string::npos);

  // Only the permission bits are compared; 0700 leaves the folder readable and writable by its
  // owner alone.
  struct stat status {};
  ASSERT_EQ(::stat(store_->root().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(store_->entries(), std::vector<Entry>{entry});
}

TEST_F(RecoveryStoreTest, AnEntryWithoutPathHasNoPathKey) {
  Entry entry{id('B'), std::nullopt, "Untitled", at(9, 0)};
  store_->save("x", entry);
  JSONValue record = JSONValue::decode(FileIO::readFile(store_->recordURL(entry.id)));
  // The missing key is read back as null.
  EXPECT_EQ(record["originalPath"], nullptr);
  auto listed = store_->entries();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].originalPath, std::nullopt);
}

TEST_F(RecoveryStoreTest, ListsLatestFirstAndSkipsIncompleteOrUnreadableSnapshots) {
  store_->save("a", Entry{id('1'), std::nullopt, "a", at(10, 0)});
  store_->save("b", Entry{id('2'), std::nullopt, "b", at(10, 5)});
  store_->save("c", Entry{id('3'), std::nullopt, "c", at(9, 55)});
  store_->save("d", Entry{id('4'), std::nullopt, "no workbook", at(11, 0)});
  fs::remove(store_->dataURL(id('4')));
  write("data/app.tavlo.Tavlo/Recovery/" + id('5').text() + ".xlsx", "workbook without record");
  write("data/app.tavlo.Tavlo/Recovery/broken.json", "{\"id\": ");
  write("data/app.tavlo.Tavlo/Recovery/notes.JSON",
        Entry{id('1'), std::nullopt, "wrong extension", at(12, 0)}.encodedRecord());

  std::vector<std::string> names;
  for (const Entry& entry : store_->entries()) names.push_back(entry.displayName);
  // Newest first: b at 10:05, a at 10:00, c at 9:55. d is newer but lost its workbook, id 5 has no
  // record, broken.json does not parse, and notes.JSON is ignored for its upper-case extension
  // even though its record is valid.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
  // Listing changes nothing on disk.
  EXPECT_TRUE(fs::exists(store_->recordURL(id('4'))));
  EXPECT_TRUE(fs::exists(store_->dataURL(id('5'))));
}

TEST_F(RecoveryStoreTest, TheIdInsideTheRecordNamesTheWorkbook) {
  Entry entry{id('6'), std::nullopt, "renamed record", at(8, 0)};
  store_->save("w", entry);
  // The record file no longer carries the id in its name.
  fs::rename(store_->recordURL(entry.id), store_->root() + "/other name.json");
  // The listing still finds the entry, because the workbook is looked up by the id inside the
  // record.
  EXPECT_EQ(store_->entries(), std::vector<Entry>{entry});
}

TEST_F(RecoveryStoreTest, DecodeAcceptsAnyLayoutAndUnknownKeysButRefusesWrongShapes) {
  auto decoded = Entry::decodeRecord(
      "{\"savedAt\":\"2024-03-05T11:15:30+01:00\",\"extra\":[1,2],"
      "\"id\":\"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa\",\"displayName\":\"x\"}");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->id, id('A'));
  // 11:15:30 at +01:00 is 10:15:30 UTC, so the offset is applied rather than dropped.
  EXPECT_EQ(decoded->savedAt, at(10, 15) + 30s);
  EXPECT_EQ(decoded->originalPath, std::nullopt);
  auto nullPath = Entry::decodeRecord(
      "{\"id\":\"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA\",\"displayName\":\"x\","
      "\"savedAt\":\"2024-03-05T10:15:30Z\",\"originalPath\":null}");
  ASSERT_TRUE(nullPath);
  EXPECT_EQ(nullPath->originalPath, std::nullopt);

  // Refused in turn: not an object, no displayName, a numeric displayName, a malformed id, a space
  // instead of T in the time, a numeric savedAt and a numeric originalPath.
  for (const char* text : {
           "[]",
           "{\"id\":\"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA\",\"savedAt\":\"2024-03-05T10:15:30Z\"}",
           "{\"id\":\"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA\",\"displayName\":1,"
           "\"savedAt\":\"2024-03-05T10:15:30Z\"}",
           "{\"id\":\"not-a-uuid\",\"displayName\":\"x\",\"savedAt\":\"2024-03-05T10:15:30Z\"}",
           "{\"id\":\"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA\",\"displayName\":\"x\","
           "\"savedAt\":\"2024-03-05 10:15:30\"}",
           "{\"id\":\"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA\",\"displayName\":\"x\","
           "\"savedAt\":731326530}",
           "{\"id\":\"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA\",\"displayName\":\"x\","
           "\"savedAt\":\"2024-03-05T10:15:30Z\",\"originalPath\":7}",
       }) {
    EXPECT_FALSE(Entry::decodeRecord(text)) << text;
  }
}

TEST_F(RecoveryStoreTest, SavingAgainReplacesBothFilesAndRemoveDeletesThem) {
  store_->save("first", Entry{id('7'), "/a.xlsx", "a", at(10, 0)});
  Entry second{id('7'), std::nullopt, "b", at(10, 30)};
  store_->save("second", second);
  EXPECT_EQ(FileIO::readFile(store_->dataURL(second.id)), "second");
  EXPECT_EQ(store_->entries(), std::vector<Entry>{second});
  // The second save overwrote both files in place, leaving exactly one workbook and one record.
  EXPECT_EQ(std::distance(fs::directory_iterator(store_->root()), fs::directory_iterator()), 2);

  store_->remove(second.id);
  EXPECT_TRUE(fs::is_empty(store_->root()));
  // Removing an id that was never saved, or working in a root that does not exist, throws nothing,
  // and listing such a root gives no entries.
  store_->remove(id('8'));  // nothing there: nothing happens
  RecoveryStore(folder_ + "/nowhere").remove(id('8'));
  EXPECT_TRUE(RecoveryStore(folder_ + "/nowhere").entries().empty());
}

TEST_F(RecoveryStoreTest, AFailedSaveThrowsAndWritesNoRecord) {
  write("blocker", "file");
  // The root lies below a regular file, so its folders cannot be created and save throws.
  RecoveryStore blocked(folder_ + "/blocker/Recovery");
  EXPECT_THROW(blocked.save("x", Entry{id('9'), std::nullopt, "x", at(1, 0)}), fs::filesystem_error);

  // A folder in the workbook's place: the workbook cannot be written, so its
  // record must not appear either.
  Entry entry{id('C'), std::nullopt, "x", at(1, 0)};
  // A folder already sits at the workbook's path, so the workbook write fails.
  fs::create_directories(store_->dataURL(entry.id) + "/inside");
  EXPECT_THROW(store_->save("x", entry), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(store_->recordURL(entry.id)));
  EXPECT_TRUE(store_->entries().empty());
}

}  // namespace
}  // namespace tavlo::RecoveryStoreTests
