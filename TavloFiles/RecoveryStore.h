#pragma once
// Snapshots of unsaved work, so that edits survive a crash or a forced quit. Each
// snapshot is a pair of files named by one id: "<ID>.xlsx" holds the workbook
// bytes and "<ID>.json" a small record saying whose work it is and when it was
// taken. This is only the storage: naming, the record format, listing, removal.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/UUID.h"

namespace tavlo {

class RecoveryStore {
 public:
  struct Entry {
    UUID id;                                  // the recovery id of the document
    std::optional<std::string> originalPath;  // the file the work belongs to, if any
    std::string displayName;                  // the name its window showed
    Clock::TimePoint savedAt;                 // when the snapshot was taken

    friend bool operator==(const Entry&, const Entry&) = default;

    // The record: one JSON object with "displayName", "id", "originalPath" (left
    // out when absent) and "savedAt" (ISO 8601 in UTC, whole seconds).
    std::string encodedRecord() const;
    // Reads a record in any JSON layout, ignoring unknown keys; nothing when it
    // is not JSON, a key is missing or has the wrong type, the id is not a UUID or
    // the date is in another form.
    static std::optional<Entry> decodeRecord(std::string_view bytes) noexcept;
  };

  explicit RecoveryStore(std::string root) : root_(std::move(root)) {}
  // The application's store: SafetyFolders::recovery().
  static RecoveryStore application();

  const std::string& root() const noexcept { return root_; }

  // Writes the workbook file, then the record, each atomically, replacing an
  // earlier snapshot of the same id; root is made (mode 0700) when missing. The
  // first failure is thrown (std::filesystem::filesystem_error) and later steps
  // do not run, so a record never stands beside a half-written workbook.
  void save(std::string_view workbookBytes, const Entry& entry) const;

  // root + "/<ID>.xlsx", whether or not it exists.
  std::string dataURL(const UUID& id) const;
  // root + "/<ID>.json".
  std::string recordURL(const UUID& id) const;

  // Deletes the record, then the workbook. Never fails.
  void remove(const UUID& id) const noexcept;

  // The snapshots whose record reads and whose workbook exists, latest first.
  // Never fails and changes nothing on disk.
  std::vector<Entry> entries() const noexcept;

 private:
  std::string root_;
};

}  // namespace tavlo
