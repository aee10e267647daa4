/*
 * Checks how Folders finds the home and XDG data folders, creates folder chains, checks that a
 * folder is private and splits off parent paths. Every test that changes the environment or the
 * umask puts the old value back before it ends, so later tests see the process as it was. Folder
 * tests work inside a fresh temporary folder from mkdtemp, removed again in TearDown.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/AppIdentity.h"
#include "platform/Folders.h"

namespace tavlo::FoldersTests {
namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavlo-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  static mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
  }

  std::string root_;
};

// With HOME pointing at /nowhere, the result must still equal the password database entry for the
// real user.
TEST_F(FoldersTest, HomeComesFromTheUserDatabaseNotTheEnvironment) {
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/nowhere", 1);
  EXPECT_EQ(Folders::realHomeDirectory(), entry->pw_dir);
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(FoldersTest, XDGFoldersNeedAbsolutePaths) {
  std::string home = Folders::realHomeDirectory();
  struct Case {
    const char* value;
    std::string expected;
  } cases[] = {
      {nullptr, home + "/.local/share"},
      {"", home + "/.local/share"},
      {"relative/data", home + "/.local/share"},
      {"/data/xdg", "/data/xdg"},
  };
  // The value is copied at once, because setenv may overwrite the storage the getenv pointer
  // refers to.
  const char* saved = std::getenv("XDG_DATA_HOME");
  std::string savedValue = saved ? saved : "";
  // An unset, empty or relative XDG_DATA_HOME all fall back to home/.local/share; only an absolute
  // value is used as given.
  for (const auto& c : cases) {
    if (c.value) {
      setenv("XDG_DATA_HOME", c.value, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(Folders::dataHome(), c.expected);
    EXPECT_EQ(Folders::appDataFolder(), c.expected + "/" + std::string(AppIdentity::bundleIdentifier));
  }
  if (saved) {
    setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST_F(FoldersTest, MakePrivateFoldersSetsModeOnlyOnNewFolders) {
  // With the umask cleared, 0700 on the new folders shows that makePrivateFolders sets the mode
  // itself rather than relying on the umask.
  mode_t previous = umask(0);
  fs::create_directory(root_ + "/shared");
  chmod((root_ + "/shared").c_str(), 0755);
  Folders::makePrivateFolders(root_ + "/shared/a/b");
  // The folder that already existed keeps its 0755.
  EXPECT_EQ(modeOf(root_ + "/shared"), 0755u);
  EXPECT_EQ(modeOf(root_ + "/shared/a"), 0700u);
  EXPECT_EQ(modeOf(root_ + "/shared/a/b"), 0700u);
  umask(previous);
  Folders::makePrivateFolders(root_ + "/shared/a/b");  // existing: nothing to do

  std::string file = root_ + "/file";
  fs::create_directory(file + ".d");
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  // Creating below a regular file must fail, since that path component cannot become a folder.
  EXPECT_THROW(Folders::makePrivateFolders(file + "/below"), fs::filesystem_error);
}

TEST_F(FoldersTest, PrivateFolderCheck) {
  std::string folder = root_ + "/private";
  fs::create_directory(folder);
  chmod(folder.c_str(), 0700);
  EXPECT_TRUE(Folders::isPrivateFolder(folder));
  chmod(folder.c_str(), 0750);
  // Group read and execute bits make the folder no longer private.
  EXPECT_FALSE(Folders::isPrivateFolder(folder));
  chmod(folder.c_str(), 0700);
  fs::create_directory_symlink(folder, root_ + "/link");
  // A link is refused even when it points at a folder that passes the check.
  EXPECT_FALSE(Folders::isPrivateFolder(root_ + "/link"));
  EXPECT_FALSE(Folders::isPrivateFolder(root_ + "/missing"));
  EXPECT_FALSE(Folders::isPrivateFolder("/"));  // root's, not ours (unless the tests run as root)
}

TEST(Folders, ParentPath) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {{"/a/b/c.sock", "/a/b"}, {"/x", "/"}, {"x.sock", "."}, {"rel/x", "rel"}};
  // A path with no slash has "." as its parent, and a single component below the root has "/".
  for (const auto& c : cases) EXPECT_EQ(Folders::parentPath(c.path), c.parent);
}

}  // namespace
}  // namespace tavlo::FoldersTests
