#pragma once
// Why rows and columns of a sheet read from an .xlsx package may not be
// inserted or deleted: the package holds content tied to the sheet's cells
// that the writer keeps byte for byte but cannot move with them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tavlo {

class StructureLock {
 public:
  enum class Kind {
    otherContent,         // an element or relationship not modelled; text: its name
    referencedElsewhere,  // another part names the sheet; text: that part's entry name
    pictures,
    comments,
    conditionalFormatting,
    dataValidation,
    hyperlinks,
    filter,
    tables,
  };

  static StructureLock otherContent(std::string name) { return {Kind::otherContent, std::move(name)}; }
  static StructureLock referencedElsewhere(std::string part) {
    return {Kind::referencedElsewhere, std::move(part)};
  }
  StructureLock(Kind kind) : kind_(kind) {}  // NOLINT: a case is a lock

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // A lower-case sentence fragment ("it has comments") for the callers' messages.
  std::string reason() const;

  friend bool operator==(const StructureLock&, const StructureLock&) = default;

 private:
  StructureLock(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// The lock other parts give each sheet (the first that names it, or that
// cannot be read), worked out once per source and shared by its copies: the
// search reads every XML and VML part, so it is done for all sheets in one
// pass over each part.
struct StructureLockCache {
  std::once_flag once;
  std::map<std::int64_t, StructureLock> fromOtherParts;  // by sheet id
  // By sheet id: the lock the elements of each sheet part that the search
  // read whole give (none when none locks), so that a part is not read again
  // for them.
  std::map<std::int64_t, std::optional<StructureLock>> elementLocks;
};

}  // namespace tavlo

template <>
struct std::hash<tavlo::StructureLock> {
  std::size_t operator()(const tavlo::StructureLock& lock) const {
    return std::hash<std::string>()(lock.text()) * 31 + static_cast<std::size_t>(lock.kind());
  }
};
