#pragma once
// Copies of files taken before the application first overwrites them, so that a
// save gone wrong or a regretted change can be undone from outside the
// application. One subfolder per backed-up file, one file per backup, the newest
// `keep` of them kept.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace tavlo {

struct BackupStore {
  std::string root;  // holds one subfolder per backed-up file
  int keep = 10;     // backups kept per file; older ones are deleted

  // The application's store: SafetyFolders::backups(), keeping 10.
  static BackupStore application();

  // Copies the file at `file` into its backup folder (made with mode 0700, with
  // any missing parents) under a name made from `now` and returns the copy's
  // path. The copy is complete and on disk before its name appears, and never
  // replaces an earlier backup. Then deletes the backups beyond the newest
  // `keep`, never the one just made; deletion failures are ignored. Throws
  // std::filesystem::filesystem_error when the folder cannot be made or the
  // file cannot be read or copied.
  std::string backUp(const std::string& file, Clock::TimePoint now) const;

  // The paths of the backups of `file`, newest first (names starting with "."
  // and folders left out). Never fails: an unreadable folder gives none.
  std::vector<std::string> backups(const std::string& file) const;

  // The folder that holds the backups of `file`: root + "/" + folderName.
  std::string folderFor(const std::string& file) const;
  // "<name> (<key>)", the key telling apart files of one name in different
  // folders. A name too long for that to fit 255 bytes is cut to fit, at a
  // character boundary, and ends in "~" + folderKey(name) before the key.
  static std::string folderName(const std::string& name, const std::string& key);

  // "yyyy-MM-dd HH.mm.ss" of `now` in the current time zone.
  static std::string stamp(Clock::TimePoint now);
  // FNV-1a 32-bit hash of `bytes` as 8 lower-case hexadecimal digits.
  static std::string folderKey(std::string_view bytes);
};

}  // namespace tavlo
