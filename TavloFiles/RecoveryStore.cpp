/*
 * Keeps recovery snapshots under one root folder, as a workbook file and a JSON record per id.
 * save writes the workbook before the record. entries lists only records that decode and whose
 * workbook is a regular file. remove deletes the record first, so a stop between the two unlinks
 * leaves only a workbook, which entries ignores. Records are JSON objects built and read with
 * JSONValue, with timestamps in ISO 8601 UTC.
 */
#include "TavloFiles/RecoveryStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "TavloFiles/SafetyFolders.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/JSONValue.h"

namespace tavlo {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> stringMember(const JSONValue& object, std::string_view key) {
  // An absent key gives a null pointer and a member of another kind gives no string; both read as
  // nothing.
  const JSONValue* member = object[key];
  if (member == nullptr) return std::nullopt;
  auto text = member->stringValue();
  if (!text) return std::nullopt;
  return std::string(*text);
}

bool isRegularFile(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, and only a regular file counts, so a folder named like a workbook
  // is not taken for one.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string RecoveryStore::Entry::encodedRecord() const {
  JSONValue::Object members;
  insertMember(members, "displayName", JSONValue(displayName));
  insertMember(members, "id", JSONValue(id.text()));
  if (originalPath) insertMember(members, "originalPath", JSONValue(*originalPath));
  insertMember(members, "savedAt", JSONValue(Clock::iso8601UTC(savedAt)));
  return JSONValue(std::move(members)).encodedData(JSONValue::Layout::indented);
}

std::optional<RecoveryStore::Entry> RecoveryStore::Entry::decodeRecord(std::string_view bytes) noexcept {
  try {
    JSONValue record = JSONValue::decode(bytes);
    // A record that parses as JSON but is not an object, such as an array or a bare string, is
    // refused.
    if (record.objectValue() == nullptr) return std::nullopt;
    auto idText = stringMember(record, "id");
    auto displayName = stringMember(record, "displayName");
    auto savedAtText = stringMember(record, "savedAt");
    if (!idText || !displayName || !savedAtText) return std::nullopt;
    auto id = UUID::parse(*idText);
    auto savedAt = Clock::parseISO8601(*savedAtText);
    if (!id || !savedAt) return std::nullopt;
    // A null path is no path, as an absent key is; any other kind is refused.
    std::optional<std::string> originalPath;
    const JSONValue* path = record["originalPath"];
    // A present, non-null path must be a string; a number or an object there makes the whole
    // record unreadable.
    if (path != nullptr && !path->isNull()) {
      originalPath = stringMember(record, "originalPath");
      if (!originalPath) return std::nullopt;
    }
    return Entry{*id, std::move(originalPath), std::move(*displayName), *savedAt};
  } catch (...) {
    return std::nullopt;
  }
}

RecoveryStore RecoveryStore::application() {
  return RecoveryStore(SafetyFolders::recovery());
}

std::string RecoveryStore::dataURL(const UUID& id) const {
  return root_ + "/" + id.text() + ".xlsx";
}

std::string RecoveryStore::recordURL(const UUID& id) const {
  return root_ + "/" + id.text() + ".json";
}

void RecoveryStore::save(std::string_view workbookBytes, const Entry& entry) const {
  // The folder is made before each save, so a root removed since the last save is created again.
  Folders::makePrivateFolders(root_);
  // Mode 0600 keeps the snapshot readable by its owner only; the workbook goes first so that a
  // record is written only after its workbook is in place.
  FileIO::replaceAtomically(dataURL(entry.id), workbookBytes, 0600);
  std::string record = entry.encodedRecord();
  FileIO::replaceAtomically(recordURL(entry.id), record, 0600);
}

// Failures of unlink, such as a file already gone, are ignored. The record goes first, so a
// workbook left alone is skipped by entries.
void RecoveryStore::remove(const UUID& id) const noexcept {
  try {
    ::unlink(recordURL(id).c_str());
    ::unlink(dataURL(id).c_str());
  } catch (...) {
    // Only building the paths can throw (out of memory); a snapshot left behind is offered
    // again at the next start, which is the safe side for unsaved work.
  }
}

std::vector<RecoveryStore::Entry> RecoveryStore::entries() const noexcept {
  std::vector<Entry> found;
  try {
    std::error_code error;
    fs::directory_iterator it(root_, error);
    // increment(error) ends the loop on an iteration error instead of throwing; a missing root
    // sets the error at construction, and the list is then empty.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const fs::path& path = it->path();
      if (path.extension() != ".json" || path.stem().empty()) continue;
      std::optional<std::string> bytes;
      try {
        bytes = FileIO::readFile(path.string());
      } catch (...) {
        continue;
      }
      auto entry = Entry::decodeRecord(*bytes);
      // A record is listed only when its workbook file exists beside it.
      if (!entry || !isRegularFile(dataURL(entry->id))) continue;
      found.push_back(std::move(*entry));
    }
    // Latest first; one instant ordered by id, so the list does not depend on
    // the folder's order.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
      // Two snapshots taken in the same second are ordered by ascending id.
      if (a.savedAt != b.savedAt) return a.savedAt > b.savedAt;
      return a.id < b.id;
    });
  } catch (...) {
    // Anything thrown here, such as running out of memory, gives an empty list rather than a
    // partial one.
    return {};
  }
  return found;
}

}  // namespace tavlo
