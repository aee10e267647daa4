/*
 * Exercises FileIO's reading, replacing, new-file and copying helpers inside a fresh temporary
 * folder that the fixture makes for each test and TearDown deletes with everything in it. Files
 * are made through write, which sets exact permission bits, and checked through modeOf and
 * expectFolderHolds; the latter catches any temporary file a helper leaves beside its target. The
 * tests tell outcomes apart: an absent file gives nullopt from the IfExists readers, an existing
 * destination gives false from the new-file helpers, and folders, pipes, devices and oversized
 * files raise filesystem_error with a particular error code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/FileIO.h"

namespace tavlo::FileIOTests {
namespace {

namespace fs = std::filesystem;

class FileIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavlo-fileio-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real folder name; a null
    // result stops the test before root_ is used.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string path(const std::string& name) const { return root_ + "/" + name; }

  static void write(const std::string& path, const std::string& bytes, mode_t mode) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before chmod runs.
    std::ofstream(path, std::ios::binary) << bytes;
    // chmod sets the exact bits, so the mode does not depend on the umask applied when the stream
    // created the file.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  static mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0);
    // lstat reports a link itself rather than its target, and the mask keeps the permission,
    // setuid, setgid and sticky bits while dropping the file-type bits.
    return status.st_mode & 07777;
  }
  // Only the names given: no temporary file may be left behind.
  void expectFolderHolds(std::set<std::string> names) const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, names);
  }

  std::string root_;
};

TEST_F(FileIOTest, ReadsWholeFilesAndTellsMissingFromUnreadable) {
  std::string bytes("a\0b\r\n", 5);
  write(path("f"), bytes, 0600);
  EXPECT_EQ(FileIO::readFile(path("f")), bytes);
  EXPECT_EQ(FileIO::readFileIfExists(path("f")), bytes);
  write(path("empty"), "", 0600);
  EXPECT_EQ(FileIO::readFileIfExists(path("empty")), std::string());

  EXPECT_EQ(FileIO::readFileIfExists(path("missing")), std::nullopt);
  // A path below a regular file cannot exist, so it counts as missing rather than as an error.
  EXPECT_EQ(FileIO::readFileIfExists(path("f/below-a-file")), std::nullopt);
  EXPECT_THROW(FileIO::readFile(path("missing")), fs::filesystem_error);
  fs::create_directory(path("folder"));
  // A folder exists but is not a file, so even the IfExists reader throws instead of returning
  // nullopt.
  EXPECT_THROW(FileIO::readFileIfExists(path("folder")), fs::filesystem_error);
}

// A named pipe would block the reader for ever and a link to /dev/zero would
// read until memory runs out: only regular files within the cap are read.
TEST_F(FileIOTest, RegularFileReadingRefusesPipesDevicesAndLargeFiles) {
  write(path("f"), "12345", 0600);
  EXPECT_EQ(FileIO::readRegularFile(path("f"), 5), "12345");
  EXPECT_EQ(FileIO::readRegularFileIfExists(path("f"), 5), "12345");
  fs::create_symlink(path("f"), path("link"));
  // A link to a regular file is followed.
  EXPECT_EQ(FileIO::readRegularFileIfExists(path("link"), 5), "12345");
  EXPECT_EQ(FileIO::readRegularFileIfExists(path("missing"), 5), std::nullopt);
  EXPECT_THROW(FileIO::readRegularFile(path("missing"), 5), fs::filesystem_error);

  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero"));
  fs::create_directory(path("folder"));
  // The cap is inclusive: "12345" is 5 bytes and is read with a cap of 5 but refused with a cap of
  // 4.
  struct Case {
    std::string name;
    std::size_t cap;
    std::errc error;
  } cases[] = {{"f", 4, std::errc::file_too_large},
               {"pipe", 100, std::errc::invalid_argument},
               {"zero", 100, std::errc::invalid_argument},
               {"folder", 100, std::errc::is_a_directory}};
  for (const Case& c : cases) {
    try {
      FileIO::readRegularFileIfExists(path(c.name), c.cap);
      ADD_FAILURE() << c.name << " was read";
    } catch (const fs::filesystem_error& error) {
      // Each refusal must carry its own error code, so a folder is reported differently from a
      // pipe or a device.
      EXPECT_EQ(error.code(), std::make_error_code(c.error)) << c.name;
    }
  }
}

TEST_F(FileIOTest, ReplaceKeepsTheModeAndLeavesNoTemporaryFile) {
  write(path("config"), "old", 0640);
  // The mode argument applies only to a file that does not exist yet: the replaced file keeps
  // 0640, while fresh below gets 0604.
  FileIO::replaceAtomically(path("config"), "new bytes", 0600);
  EXPECT_EQ(FileIO::readFile(path("config")), "new bytes");
  EXPECT_EQ(modeOf(path("config")), 0640u);

  FileIO::replaceAtomically(path("fresh"), "x", 0604);
  EXPECT_EQ(modeOf(path("fresh")), 0604u);
  expectFolderHolds({"config", "fresh"});
}

// A name of up to 255 bytes (80 Chinese characters and ".xlsx" are 245) can
// be replaced and made: the temporary file beside it gets a shortened name.
TEST_F(FileIOTest, ReplaceWorksForNamesThatFillAFolderEntry) {
  std::string chinese;
  for (int i = 0; i < 80; ++i) chinese += "\xE6\x95\xB0";
  // The second name is 255 single-byte characters, the longest a folder entry allows.
  for (const std::string& name : {chinese + ".xlsx", std::string(255, 'n')}) {
    write(path(name), "old", 0600);
    FileIO::replaceAtomically(path(name), "new", 0600);
    EXPECT_EQ(FileIO::readFile(path(name)), "new");
    fs::remove(path(name));
    EXPECT_TRUE(FileIO::writeNewFile(path(name), "made", 0600));
    EXPECT_EQ(FileIO::readFile(path(name)), "made");
    expectFolderHolds({name});
    fs::remove(path(name));
  }
}

TEST_F(FileIOTest, ReplaceSwapsALinkForAFileAndRefusesFolders) {
  write(path("target"), "target", 0600);
  fs::create_symlink(path("target"), path("link"));
  // The link itself is swapped for a regular file; writing through it would have changed target
  // instead.
  FileIO::replaceAtomically(path("link"), "replaced", 0600);
  EXPECT_FALSE(fs::is_symlink(path("link")));
  EXPECT_EQ(FileIO::readFile(path("target")), "target");

  fs::create_directory(path("folder"));
  EXPECT_THROW(FileIO::replaceAtomically(path("folder"), "x"), fs::filesystem_error);
  // A missing parent folder throws too, and neither failure leaves a temporary file behind.
  EXPECT_THROW(FileIO::replaceAtomically(path("no-such-folder/file"), "x"), fs::filesystem_error);
  expectFolderHolds({"target", "link", "folder"});
}

TEST_F(FileIOTest, NewFilesNeverReplaceAnything) {
  EXPECT_TRUE(FileIO::writeNewFile(path("backup"), "first", 0640));
  EXPECT_EQ(modeOf(path("backup")), 0640u);
  EXPECT_FALSE(FileIO::writeNewFile(path("backup"), "second", 0600));
  EXPECT_EQ(FileIO::readFile(path("backup")), "first");

  fs::create_symlink(path("nowhere"), path("dangling"));
  // A dangling link counts as an existing name: nothing is written and the file it points to is
  // not created.
  EXPECT_FALSE(FileIO::writeNewFile(path("dangling"), "x", 0600));
  EXPECT_FALSE(fs::exists(path("nowhere")));
  expectFolderHolds({"backup", "dangling"});
}

TEST_F(FileIOTest, CopiesAreWholeNewFiles) {
  // Larger than one read buffer, with every byte value.
  std::string large(300'000, '\0');
  // The values wrap around modulo 256, e.g. i = 300 gives 2100 + 1 = 2101, stored as byte 53.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  write(path("original"), large, 0600);
  EXPECT_TRUE(FileIO::copyToNewFile(path("original"), path("copy"), 0640));
  EXPECT_EQ(FileIO::readFile(path("copy")), large);
  EXPECT_EQ(modeOf(path("copy")), 0640u);

  write(path("empty"), "", 0600);
  EXPECT_TRUE(FileIO::copyToNewFile(path("empty"), path("empty copy"), 0600));
  EXPECT_EQ(FileIO::readFile(path("empty copy")), "");

  // Nothing is replaced, and a source that cannot be read leaves nothing behind.
  EXPECT_FALSE(FileIO::copyToNewFile(path("empty"), path("copy"), 0600));
  EXPECT_EQ(FileIO::readFile(path("copy")), large);
  EXPECT_THROW(FileIO::copyToNewFile(path("missing"), path("other"), 0600), fs::filesystem_error);
  fs::create_directory(path("folder"));
  EXPECT_THROW(FileIO::copyToNewFile(path("folder"), path("other"), 0600), fs::filesystem_error);
  expectFolderHolds({"original", "copy", "empty", "empty copy", "folder"});

  // Only a regular file is copied: a named pipe with no writer would hold the
  // copy for ever, and a link to a device such as /dev/zero would fill the disk.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", path("null"));
  for (const char* source : {"null", "pipe"}) {
    try {
      FileIO::copyToNewFile(path(source), path("other"), 0600);
      ADD_FAILURE() << source << " was copied";
    } catch (const fs::filesystem_error& error) {
      // The error_code is compared with the errc value as a portable condition.
      EXPECT_EQ(error.code(), std::errc::invalid_argument) << source;
    }
  }
  expectFolderHolds({"original", "copy", "empty", "empty copy", "folder", "pipe", "null"});

  // A file the kernel cannot copy by itself is read and written instead.
  EXPECT_TRUE(FileIO::copyToNewFile("/proc/self/status", path("status"), 0600));
  // The copy holds the test process's own status text, which begins with its Name field.
  EXPECT_TRUE(FileIO::readFile(path("status")).starts_with("Name:"));
}

}  // namespace
}  // namespace tavlo::FileIOTests
