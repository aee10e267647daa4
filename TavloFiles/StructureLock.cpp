/*
 * Decides whether rows and columns of a sheet read from a package may be inserted or deleted, and
 * gives the reason when they may not. XLSXSource::structureLock checks three things in order: the
 * sheet part's own top-level elements, then the relationship types of its relationships part, then
 * whether any other searched part names the sheet or cannot be read. visitSearchedParts walks the
 * package entries that may name sheets and searches each once, appending the results to the
 * source's StructureLockCache under its mutex, so that later askers replay them. findReferences
 * runs over that walk and fills the per-sheet locks that the cache shares through its once flag.
 */
#include "TavloFiles/StructureLock.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <unordered_map>

#include "TavloFiles/SheetReferenceSearch.h"
#include "TavloFiles/SheetReferences.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLScanner.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// Maps a worksheet child's local name to its lock. Names in the list give none, a known kind gives
// its case, and any other name locks as otherContent carrying that name; for example "extLst"
// matches neither the list nor a case, so it yields otherContent("extLst").
std::optional<StructureLock> lockForWorksheetElement(std::string_view name) {
  static const std::array<std::string_view, 17> free = {
      "sheetPr",     "dimension",       "sheetViews",      "sheetFormatPr", "cols",         "sheetData",
      "sheetCalcPr", "sheetProtection", "mergeCells",      "phoneticPr",    "printOptions", "pageMargins",
      "pageSetup",   "headerFooter",    "legacyDrawingHF", "drawingHF",     "picture"};
  if (std::find(free.begin(), free.end(), name) != free.end()) return std::nullopt;
  if (name == "drawing" || name == "oleObjects" || name == "controls") return StructureLock::Kind::pictures;
  if (name == "legacyDrawing") return StructureLock::Kind::comments;
  if (name == "conditionalFormatting") return StructureLock::Kind::conditionalFormatting;
  if (name == "dataValidations") return StructureLock::Kind::dataValidation;
  if (name == "hyperlinks") return StructureLock::Kind::hyperlinks;
  if (name == "autoFilter" || name == "sortState") return StructureLock::Kind::filter;
  if (name == "tableParts") return StructureLock::Kind::tables;
  return StructureLock::otherContent(std::string(name));
}

// A sheet relationship passes only when the last segment of its type is one of these; any other
// type locks the sheet.
constexpr std::array<std::string_view, 6> toleratedSheetRelationshipTypes = {
    "printerSettings", "image", "vmlDrawing", "drawing", "comments", "hyperlink"};

// Trailing slashes are dropped first, so "a/b/drawing/" and "a/b/drawing" both give "drawing". A
// type with no slash at all is returned whole.
std::string lastSegment(std::string_view type) {
  while (!type.empty() && type.back() == '/') type.remove_suffix(1);
  const std::size_t slash = type.rfind('/');
  return std::string(slash == std::string_view::npos ? type : type.substr(slash + 1));
}

// A part that cannot be extracted may name any sheet, and rows moved under it
// could leave it pointing at the wrong cells.
StructureLock unreadablePart(const std::string& name) {
  return StructureLock::otherContent("unreadable part " + name);
}

// Whether the part inflates to more than every other entry of the package together.
bool mostOfThePackage(const OPCPackage& package, const std::string& part) {
  // A part that the package cannot resolve never counts as most of it.
  const auto name = package.actualName(part);
  if (!name) return false;
  std::int64_t own = 0, others = 0;
  // For example, with the part at 60 inflated bytes and all the other entries at 40 together, 60 >
  // 40 gives true; at an even split it gives false.
  for (const ZipEntry& entry : package.entries())
    (entry.name == *name ? own : others) += entry.uncompressedSize;
  return own > others;
}

// The lock of the first top-level child that locks, in document order, by
// its qualified name.
struct FirstElementLock : XMLFragments::Stream::Sink {
  std::optional<StructureLock> lock;
  void childStarts(std::string_view name) override {
    // Once a child has locked, later children are ignored, so the first locking one in document
    // order decides. The name is repaired to UTF-8 before it is matched.
    if (!lock && !name.empty()) lock = lockForWorksheetElement(Text::repairUTF8(name));
  }
  void childText(std::string_view) override {}
  void childEnds() override {}
};

void findReferences(const XLSXSource& source, std::map<std::int64_t, StructureLock>& locks,
                    std::map<std::int64_t, std::optional<StructureLock>>& elementLocks) {
  // Nothing is left to find when every sheet already has a lock, so no part is searched.
  if (locks.size() == source.sheets.size()) return;
  visitSearchedParts(source, [&](const SearchedPart& part) {
    const auto lock = [&](std::int64_t sheet, const StructureLock& why) {
      // A part never locks its own sheet; that sheet's own elements are judged separately.
      // try_emplace keeps the first reason found for a sheet.
      if (part.sheet != sheet) locks.try_emplace(sheet, why);
    };
    const auto lockAll = [&](const StructureLock& why) {
      for (const auto& [id, sheetPart] : source.sheets) lock(id, why);
    };
    // Element locks are recorded only for a sheet part that the search read whole; a part read
    // only in pieces leaves its sheet for structureLock to read directly.
    if (part.sheet && part.found.reading == PartReading::read)
      elementLocks.try_emplace(*part.sheet, part.elementLock);
    // A part that could not be read, or could not be split, may name any sheet, so it locks all of
    // them except its own sheet.
    if (part.found.reading == PartReading::unreadable) {
      lockAll(unreadablePart(part.entry));
    } else if (part.found.reading == PartReading::unsplit) {
      lockAll(StructureLock::referencedElsewhere(part.entry));
    } else {
      for (const std::int64_t sheet : part.found.sheets)
        lock(sheet, StructureLock::referencedElsewhere(part.entry));
    }
    // Answering false ends the walk as soon as every sheet is locked, which leaves the later
    // entries unsearched for now.
    return locks.size() < source.sheets.size();
  });
}

}  // namespace

void visitSearchedParts(const XLSXSource& source, const std::function<bool(const SearchedPart&)>& visit) {
  // Without a package there is nothing to visit.
  if (!source.package) return;
  StructureLockCache uncached;
  // Without the source's cache, a local one starts at entry 0, so each call searches the package
  // again.
  StructureLockCache& cache = source.lockCache ? *source.lockCache : uncached;
  // The mutex is held for the whole walk, visit callbacks included, so concurrent askers take
  // turns and never search the same entry twice.
  const std::lock_guard hold(cache.searchMutex);
  const std::vector<ZipEntry>& entries = source.package->entries();
  std::optional<SheetReferenceSearch> search;
  std::map<std::string, std::int64_t> sheetOfPart;
  // next indexes the cached results. When it catches up with them, further entries are searched
  // and appended until one is kept or the package runs out.
  for (std::size_t next = 0;; ++next) {
    while (next == cache.searched.size()) {
      if (cache.nextEntry == entries.size()) return;
      const ZipEntry& entry = entries[cache.nextEntry++];
      const std::string lowered = Text::lowercased(entry.name);
      // Skipped entries still advance nextEntry, so no later walk looks at them again.
      if (entry.isDirectory() || !SheetReferences::mayNameSheets(source, lowered)) continue;
      // The name search and the map from part path to sheet id are built only when a part first
      // needs searching; a walk answered wholly from the cache never builds them.
      if (!search) {
        search.emplace();
        for (const auto& [id, part] : source.sheets) {
          sheetOfPart.emplace(Text::lowercased(part.path), id);
          search->add(id, part.name);
        }
      }
      SearchedPart part;
      part.entry = entry.name;
      if (const auto own = sheetOfPart.find(lowered); own != sheetOfPart.end()) part.sheet = own->second;
      // A sheet part's own elements are noted on the way (its cells are not searched).
      FirstElementLock elements;
      // The flag tells the search that this is a sheet's own part; the callback passes each
      // top-level child name to the element lock as the part streams past.
      part.found = search->searchPart(*source.package, entry.name, part.sheet.has_value(),
                                      [&](std::string_view name) { elements.childStarts(name); });
      part.elementLock = std::move(elements.lock);
      cache.searched.push_back(std::move(part));
    }
    // Stopping here leaves every part already searched in the cache for the next asker.
    if (!visit(cache.searched[next])) return;
  }
}

std::string StructureLock::reason() const {
  switch (kind_) {
    case Kind::otherContent:
      return "it has content Tavlo keeps but does not understand (" + text_ + ")";
    case Kind::referencedElsewhere:
      return "another part of the file (" + text_ + ") points at its cells";
    case Kind::pictures:
      return "it has pictures or charts";
    case Kind::comments:
      return "it has comments";
    case Kind::conditionalFormatting:
      return "it has conditional formatting";
    case Kind::dataValidation:
      return "it has data validation (drop-down lists or input rules)";
    case Kind::hyperlinks:
      return "it has hyperlinks";
    case Kind::filter:
      return "it has a filter or sort";
    case Kind::tables:
      return "it has Excel tables";
  }
  // Reached only for a kind value outside the listed cases.
  return {};
}

std::optional<StructureLock> XLSXSource::structureLock(std::int64_t sheetID) const {
  const auto found = sheets.find(sheetID);
  // An unknown sheet id, or a source without a package, is never locked.
  if (found == sheets.end() || !package) return std::nullopt;
  const std::string& path = found->second.path;

  // The search reads every sheet part: one that makes up most of the package
  // is read once, by the search, which notes what its elements give; a
  // smaller one is read first, so that a locking element answers without the
  // search.
  const auto searchOnce = [&] {
    // call_once makes the search for all sheets run once per cache, whichever sheet asks first.
    std::call_once(lockCache->once,
                   [&] { findReferences(*this, lockCache->fromOtherParts, lockCache->elementLocks); });
  };
  // The outer optional is empty until the elements are known; an engaged but empty inner value
  // means they are known and give no lock.
  std::optional<std::optional<StructureLock>> elements;
  // A sheet part that outweighs the rest of the package is left to the search, which reads it
  // anyway and notes its elements, so it is not inflated twice.
  if (lockCache && mostOfThePackage(*package, path)) {
    searchOnce();
    const auto noted = lockCache->elementLocks.find(sheetID);
    // Absent when the search did not read this part whole; the part is then read directly below.
    if (noted != lockCache->elementLocks.end()) elements = noted->second;
  }
  if (!elements) {
    FirstElementLock children;
    // A sheet part whose children cannot be read is locked outright.
    if (readChildren(*package, path, children) != PartReading::read) {
      return StructureLock::otherContent("unreadable sheet part");
    }
    elements = std::move(children.lock);
  }
  // An element lock is returned before the relationships are read.
  if (*elements) return **elements;

  const std::string relationshipsPath = OPCPackage::relationshipsPath(path);
  if (const auto relationshipsPart = package->actualName(relationshipsPath)) {
    RelationshipCollector collector{path};
    // The budget is the cache's own bound, or without a cache a bound derived from the whole zip's
    // byte size.
    MarkupBudget budget(lockCache ? lockCache->relationshipsMarkup
                                  : XLSXReader::markupBound(std::int64_t(package->zip().bytes().size())),
                        "more markup than the file's size allows");
    try {
      package->scan(relationshipsPath, collector, std::numeric_limits<std::int64_t>::max(), &budget);
    } catch (const XLSXError&) {
      // A relationships part that fails to scan locks the sheet as unreadable, naming that part.
      return unreadablePart(*relationshipsPart);
    }
    for (const Relationship& relationship : collector.relationships) {
      const std::string segment = lastSegment(relationship.type);
      if (std::find(toleratedSheetRelationshipTypes.begin(), toleratedSheetRelationshipTypes.end(),
                    segment) == toleratedSheetRelationshipTypes.end()) {
        // The lock's text is the unknown type's last segment.
        return StructureLock::otherContent(segment);
      }
    }
  }

  std::map<std::int64_t, StructureLock> uncached;
  const std::map<std::int64_t, StructureLock>* fromOtherParts = &uncached;
  // With a cache, the shared search result is used; without one, the search runs now into a local
  // map, and its element notes are discarded.
  if (lockCache) {
    searchOnce();
    fromOtherParts = &lockCache->fromOtherParts;
  } else {
    std::map<std::int64_t, std::optional<StructureLock>> unused;
    findReferences(*this, uncached, unused);
  }
  if (const auto lock = fromOtherParts->find(sheetID); lock != fromOtherParts->end()) return lock->second;
  return std::nullopt;
}

}  // namespace tavlo
