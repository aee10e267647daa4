#pragma once
// Why rows and columns of a sheet read from an .xlsx package may not be
// inserted or deleted: the package holds content tied to the sheet's cells
// that the writer keeps byte for byte but cannot move with them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TavloFiles/SheetReferenceSearch.h"

namespace tavlo {

struct XLSXSource;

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

// A part that may name sheets (SheetReferences::mayNameSheets), searched for
// the names of all the sheets of its source.
struct SearchedPart {
  std::string entry;                  // as stored
  std::optional<std::int64_t> sheet;  // whose worksheet part it is
  SheetReferenceSearch::PartFound found;
  // Of a worksheet part read whole: the lock its own elements give.
  std::optional<StructureLock> elementLock;
};

// The lock other parts give each sheet (the first that names it, or that
// cannot be read), worked out once per source and shared by its copies: the
// search reads every XML and VML part, so it is done for all sheets in one
// pass over each part.
struct StructureLockCache {
  // The markup one ask may read of a sheet's relationships, which the open
  // never reads: the open's own bound, so that a crafted part costs no more
  // here than there. Past it the part counts as unreadable.
  std::int64_t relationshipsMarkup = std::numeric_limits<std::int64_t>::max();

  std::once_flag once;
  std::map<std::int64_t, StructureLock> fromOtherParts;  // by sheet id
  // By sheet id: the lock the elements of each sheet part that the search
  // read whole give (none when none locks), so that a part is not read again
  // for them.
  std::map<std::int64_t, std::optional<StructureLock>> elementLocks;

  // The parts searched so far, in package order, and the next entry to
  // search: the structure locks and the sheet-name locks ask the same search
  // of the same parts, which inflates each once for both.
  std::mutex searchMutex;
  std::vector<SearchedPart> searched;
  std::size_t nextEntry = 0;
};

// Hands `visit` each part of the source that may name its sheets, searched
// for all their names, in package order until it answers false. With the
// source's lock cache each part is searched once however many ask, and only
// when an asker goes on to it.
void visitSearchedParts(const XLSXSource& source, const std::function<bool(const SearchedPart&)>& visit);

}  // namespace tavlo

template <>
struct std::hash<tavlo::StructureLock> {
  std::size_t operator()(const tavlo::StructureLock& lock) const {
    return std::hash<std::string>()(lock.text()) * 31 + static_cast<std::size_t>(lock.kind());
  }
};
