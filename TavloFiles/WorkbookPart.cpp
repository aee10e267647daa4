/*
 * Reads the workbook part's date system, sheet list and defined names from scan events, and writes
 * the part either by editing the existing one or from scratch. The reader and the writer classify
 * the children of the first "sheets" list the same way, through WorkbookPart::listed, so that
 * positions agree. A rewrite splits the part into fragments and pairs each sheet element as read
 * with a model sheet through the source map. It then orders the list by the model, keeping other
 * children after the sheet they followed. Defined names, calcPr and book views are changed only as
 * far as content changed or sheet positions moved. A new part is built as one string from the
 * entries and the model.
 */
#include "TavloFiles/WorkbookPart.h"

#include <algorithm>
#include <set>
#include <utility>

#include "TavloFiles/OOXML.h"
#include "TavloFiles/PartValues.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/XMLTokens.h"

namespace tavlo {

// --- Reading ---------------------------------------------------------------------

WorkbookPart::Listed WorkbookPart::listed(std::string_view name, const XMLAttributes& attributes) {
  if (name != "sheet") return Listed::other;
  // A sheet element lacking its name or id still takes an element index but yields no entry.
  return attributes["name"] && attributes["id"] ? Listed::sheet : Listed::passedOver;
}

namespace {

struct ListedChildren final : XMLScanHandler {
  std::vector<WorkbookPart::Listed> listed;
  std::size_t depth = 0;
  void start(std::string_view name, const XMLAttributes& attributes) override {
    // Depth 0 is the scanned list element itself, so only its direct children are classified, in
    // document order.
    if (depth++ == 1) listed.push_back(WorkbookPart::listed(name, attributes));
  }
  void end(std::string_view, std::string_view) override { --depth; }
};

}  // namespace

std::vector<WorkbookPart::Listed> WorkbookPart::listedChildren(std::string_view sheetList,
                                                               std::string_view part) {
  ListedChildren handler;
  // Only the list's own text is scanned, so the root the handler sees is the list element.
  XMLScanner::scan(sheetList, part, handler);
  return std::move(handler.listed);
}

void WorkbookPart::start(std::string_view name, const XMLAttributes& attributes) {
  // The root is at depth 0, so its children are at 1 and the children of a sheet list are at 2.
  const std::size_t depth = depth_++;
  // Only the first sheets child of the root is read; once it closes the state is past, and any
  // later list is ignored.
  if (depth == 1 && sheetList_ == SheetList::ahead && name == "sheets") {
    sheetList_ = SheetList::open;
  } else if (depth == 2 && sheetList_ == SheetList::open) {
    readListed(name, attributes);
  }
  // Matched at any depth, so a later workbookPr overrides an earlier one; a date1904 that
  // PartValues::truth does not accept reads as the 1900 system.
  if (name == "workbookPr") {
    dateSystem = PartValues::truth(attributes["date1904"]) ? DateSystem::from1904 : DateSystem::from1900;
  } else if (name == "definedName") {
    const auto nameText = attributes["name"];
    // A definedName without a name is skipped, and its end then finds no pending name.
    if (!nameText) return;
    PendingName pending{std::string(*nameText), PartValues::integer(attributes["localSheetId"]), {}};
    for (const XMLAttribute& attribute : attributes) {
      // Every attribute besides these two is kept in extra, to be written back with the name.
      if (attribute.name == "name" || attribute.name == "localSheetId") continue;
      pending.extra.emplace(std::string(attribute.name), std::string(attribute.value));
    }
    pendingName_ = std::move(pending);
  }
}

void WorkbookPart::readListed(std::string_view name, const XMLAttributes& attributes) {
  const Listed kind = listed(name, attributes);
  if (kind == Listed::other) return;
  // Passed-over sheet elements still take an element index, so indexes count every sheet-named
  // child; other children take none.
  const std::size_t element = sheetElements_++;
  if (kind == Listed::passedOver) return;
  SheetVisibility visibility = SheetVisibility::visible;
  // Any state besides hidden and veryHidden leaves the sheet visible.
  if (const auto state = attributes["state"]) {
    if (*state == "hidden") visibility = SheetVisibility::hidden;
    if (*state == "veryHidden") visibility = SheetVisibility::veryHidden;
  }
  // A missing or unreadable sheetId becomes one more than the sheets read so far: the third entry
  // gets 3.
  const std::int64_t sheetID =
      PartValues::integer(attributes["sheetId"]).value_or(static_cast<std::int64_t>(sheets.size()) + 1);
  sheets.push_back(SheetEntry{std::string(*attributes["name"]), sheetID, std::string(*attributes["id"]),
                              visibility, element});
}

void WorkbookPart::end(std::string_view name, std::string_view text) {
  // Returning to depth 1 while the list is open means the sheets element itself closed.
  if (--depth_ == 1 && sheetList_ == SheetList::open) sheetList_ = SheetList::past;
  if (name != "definedName" || !pendingName_) return;
  // The element's text is kept as the formula, and sheetPosition is the localSheetId as read.
  definedNames.push_back(NameEntry{std::move(pendingName_->name), pendingName_->sheetPosition,
                                   std::string(text), std::move(pendingName_->extra)});
  pendingName_.reset();
}

// --- Writing ---------------------------------------------------------------------

namespace WorkbookWriter {
namespace {

std::string_view visibilityText(SheetVisibility visibility) {
  // Called only for sheets that are not visible, so any value besides veryHidden writes hidden.
  return visibility == SheetVisibility::veryHidden ? "veryHidden" : "hidden";
}

// A child of the sheet list: a model sheet by id, or any other child by its
// position as read.
struct Slot {
  bool isSheet = false;
  std::int64_t key = 0;
  // The defaulted ordering compares isSheet first, so a sheet id and a child index of the same
  // number are distinct keys.
  friend auto operator<=>(const Slot&, const Slot&) = default;
};

// The prefix (with its colon) under which the root start tag declares the
// relationships namespace in double quotes; none without such a declaration.
std::optional<std::string> relationshipsPrefix(std::string_view rootStart) {
  const auto prefix = XMLFragments::namespacePrefix(rootStart, OOXML::officeRelationshipsNamespace);
  if (!prefix) return std::nullopt;
  return std::string(*prefix) + ":";
}

std::string definedNameText(const DefinedName& name, std::string_view prefix,
                            std::optional<std::size_t> scope) {
  std::string out =
      "<" + std::string(prefix) + "definedName name=\"" + XMLFragments::escapeAttribute(name.name) + "\"";
  // localSheetId is written only for a scoped name, as a position in the written list; the other
  // attributes follow in the map's key order.
  if (scope) out += " localSheetId=\"" + std::to_string(*scope) + "\"";
  for (const auto& [key, value] : name.extraAttributes) {
    out += " " + key + "=\"" + XMLFragments::escapeAttribute(value) + "\"";
  }
  out += ">" + XMLFragments::escapeFormulaText(name.formula) + "</" + std::string(prefix) + "definedName>";
  return out;
}

// `more` is the text of further names, written after the others.
template <class Element>
std::optional<std::string> namesElement(std::span<const DefinedName> names, std::string_view prefix,
                                        Element&& element, std::string_view more = {}) {
  std::string inner;
  bool any = false;
  for (const DefinedName& name : names) {
    if (auto text = element(name)) {
      inner += *text;
      any = true;
    }
  }
  inner += more;
  // With no element and no further text there is no container, so callers drop definedNames
  // instead of writing an empty one.
  if (!any && more.empty()) return std::nullopt;
  return "<" + std::string(prefix) + "definedNames>" + inner + "</" + std::string(prefix) + "definedNames>";
}

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace

std::string sheetElement(const Entry& entry, std::string_view prefix,
                         std::optional<std::string_view> relationshipsPrefix) {
  std::string out = "<" + std::string(prefix) + "sheet name=\"" +
                    XMLFragments::escapeAttribute(entry.sheet.name) + "\" sheetId=\"" +
                    std::to_string(entry.sheet.id) + "\"";
  if (entry.sheet.visibility != SheetVisibility::visible) {
    out += " state=\"" + std::string(visibilityText(entry.sheet.visibility)) + "\"";
  }
  // A relationships prefix declared on the root is reused; without one, the element declares r for
  // itself.
  if (relationshipsPrefix) {
    out += " " + std::string(*relationshipsPrefix) + "id=\"";
  } else {
    out += " xmlns:r=\"" + std::string(OOXML::officeRelationshipsNamespace) + "\" r:id=\"";
  }
  out += entry.relationshipID + "\"/>";
  return out;
}

std::optional<std::size_t> position(std::optional<int> sheetIndex, const std::vector<Sheet>& sheets,
                                    const SheetPositions& positions) {
  // The name's index counts the model's sheets; the result is where that sheet, found by its id,
  // stands in the written list, or none when out of range or unwritten.
  if (!sheetIndex || *sheetIndex < 0 || static_cast<std::size_t>(*sheetIndex) >= sheets.size())
    return std::nullopt;
  const auto found = positions.find(sheets[static_cast<std::size_t>(*sheetIndex)].id);
  if (found == positions.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> definedNameElement(const DefinedName& name, std::string_view prefix,
                                              const std::vector<Sheet>& sheets,
                                              const SheetPositions& positions) {
  std::optional<std::size_t> scope;
  if (name.sheetIndex) {
    scope = position(name.sheetIndex, sheets, positions);
    // A name local to a sheet that is not written is dropped, not written as global.
    if (!scope) return std::nullopt;
  }
  return definedNameText(name, prefix, scope);
}

std::optional<std::string> definedNameElement(const DefinedName& name, std::string_view prefix,
                                              std::size_t sheetCount) {
  std::optional<std::size_t> scope;
  if (name.sheetIndex) {
    // For a new part the model index is written as the position itself, once it is in range.
    if (*name.sheetIndex < 0 || static_cast<std::size_t>(*name.sheetIndex) >= sheetCount) return std::nullopt;
    scope = static_cast<std::size_t>(*name.sheetIndex);
  }
  return definedNameText(name, prefix, scope);
}

std::optional<std::string> definedNamesElement(std::span<const DefinedName> names, std::string_view prefix,
                                               const std::vector<Sheet>& sheets,
                                               const SheetPositions& positions) {
  return namesElement(names, prefix, [&](const DefinedName& name) {
    return definedNameElement(name, prefix, sheets, positions);
  });
}

std::optional<std::string> definedNamesElement(std::span<const DefinedName> names, std::string_view prefix,
                                               std::size_t sheetCount) {
  return namesElement(names, prefix,
                      [&](const DefinedName& name) { return definedNameElement(name, prefix, sheetCount); });
}

namespace {

using EntriesByID = std::map<std::int64_t, const Entry*>;

// The sheets of the list as read, each as a slot; its other children are
// in `notes`.
struct SheetListAsRead {
  std::vector<Slot> slots;
  std::map<Slot, std::string_view> text;
  // The other children that follow each model sheet (or lead, before any).
  std::map<std::optional<std::int64_t>, std::vector<Slot>> followers;
  // The relationship each model sheet's element named.
  std::map<std::int64_t, std::string_view> relationship;
  // Children that are no sheet (comments, instructions, elements the reader
  // passes over or does not list, and whatever they hold): written where they
  // stand but no position of the list, which a tab index or a name's sheet
  // counts in sheets, as the reader counts them. They are in no slot of
  // `slots`.
  std::set<Slot> notes;
};

// `listed` holds what the reader makes of each element child of the list.
SheetListAsRead readSheetList(const XMLFragments& sheetList, std::span<const WorkbookPart::Listed> listed,
                              const SourceSheets& sourceSheets, const EntriesByID& entryByID) {
  using Listed = WorkbookPart::Listed;
  SheetListAsRead read;
  std::optional<std::int64_t> anchor;
  std::size_t elements = 0;
  std::size_t sheetElements = 0;
  for (std::size_t i = 0; i < sheetList.children.size(); ++i) {
    const std::string_view raw = sheetList.children[i].raw.view();
    // Element children take the scan's classifications in turn; listedChildren has checked that
    // both counts agree.
    const Listed kind = sheetList.children[i].isElement() ? listed[elements++] : Listed::other;
    // Counts sheet and passed-over children alike, as WorkbookPart::readListed does; sourceSheets
    // is keyed by this index.
    const std::size_t element = kind == Listed::other ? 0 : sheetElements++;
    const auto source = kind == Listed::sheet ? sourceSheets.find(element) : sourceSheets.end();
    if (source != sourceSheets.end()) {
      const std::int64_t id = source->second.id;
      const Slot slot{true, id};
      read.slots.push_back(slot);
      read.text.emplace(slot, raw);
      read.relationship.emplace(id, source->second.relationshipID);
      // Only sheets the model still holds become anchors. A removed sheet keeps its slot as read,
      // so it is never written, and children after it follow the previous held sheet.
      if (entryByID.contains(id)) anchor = id;
    } else {
      const Slot slot{false, static_cast<std::int64_t>(i)};
      // A listed sheet without a model source still counts as a position; passed-over and
      // non-element children become notes.
      if (kind == Listed::sheet) {
        read.slots.push_back(slot);
      } else {
        read.notes.insert(slot);
      }
      read.text.emplace(slot, raw);
      // Example: as read A, comment, B with A held, the comment follows A; children before any
      // held sheet are keyed by none.
      read.followers[anchor].push_back(slot);
    }
  }
  return read;
}

// The children of the sheet list as they are written: the model's sheets in
// its order, each with the other children that followed it.
struct NewOrder {
  std::vector<Slot> slots;
  std::map<Slot, std::size_t> slotPositions;
  SheetPositions positions;

  // The new position of the sheet element that stood at `old` among them as
  // read, if it is still written.
  std::optional<std::size_t> moved(std::int64_t old, const SheetListAsRead& read) const {
    // `old` is a position in the list as read, counted over `read.slots`.
    if (old < 0 || static_cast<std::uint64_t>(old) >= read.slots.size()) return std::nullopt;
    const auto found = slotPositions.find(read.slots[static_cast<std::size_t>(old)]);
    if (found == slotPositions.end()) return std::nullopt;
    return found->second;
  }
};

NewOrder newOrder(const SheetListAsRead& read, std::span<const Entry> entries) {
  NewOrder order;
  auto appendFollowers = [&](std::optional<std::int64_t> key) {
    if (const auto found = read.followers.find(key); found != read.followers.end()) {
      order.slots.insert(order.slots.end(), found->second.begin(), found->second.end());
    }
  };
  // Example: read A, X, B, where X is a listed sheet the model did not read, with model order B,
  // A: written B, A, X, at positions 0, 1, 2.
  appendFollowers(std::nullopt);
  for (const Entry& entry : entries) {
    // A sheet new to the model has a slot but no stored text, so sheetTexts writes its element
    // afresh.
    order.slots.push_back(Slot{true, entry.sheet.id});
    appendFollowers(entry.sheet.id);
  }
  std::size_t position = 0;
  for (const Slot& slot : order.slots) {
    // Notes take no position, so positions count only sheet slots: the model's, and listed ones
    // without a model source.
    if (read.notes.contains(slot)) continue;
    order.slotPositions.emplace(slot, position);
    if (slot.isSheet) order.positions.emplace(slot.key, position);
    ++position;
  }
  return order;
}

// The name a sheet element's attribute is written under, as the reader
// finds it by its local name: the first that is no namespace declaration;
// the local name itself when there is none, for one to add.
std::string writtenName(std::string_view tag, std::string_view local) {
  std::string written(local);
  const std::string_view start = tag.substr(0, XMLFragments::startTagEnd(tag));
  XMLFragments::findAttribute(start, [&](std::string_view name, std::string_view) {
    // Namespace declarations and other local names are passed over, and the first match ends the
    // search.
    if (XMLTokens::isNamespaceDeclaration(name) || XMLTokens::localName(name) != local) return false;
    written = name;
    return true;
  });
  return written;
}

// A model sheet's element as read, with the attributes the model changed set.
std::string updatedSheetText(std::string text, const Entry& entry, const Sheet* baselineSheet) {
  // A missing or repeated sheetId was read as another id.
  const std::string id = writtenName(text, "sheetId");
  const auto idText = XMLFragments::attribute(id, text);
  // Compared as numbers, so an id that reads as the entry's id stays in the text as written.
  if (!idText || PartValues::integer(std::string_view(*idText)) != entry.sheet.id) {
    text = XMLFragments::settingAttribute(id, std::to_string(entry.sheet.id), text);
  }
  // Without a baseline sheet, name and state are always set; with one, only what changed, so the
  // other attributes keep their original text.
  if (!baselineSheet || baselineSheet->name != entry.sheet.name) {
    text = XMLFragments::settingAttribute(writtenName(text, "name"), entry.sheet.name, text);
  }
  if (!baselineSheet || baselineSheet->visibility != entry.sheet.visibility) {
    if (entry.sheet.visibility != SheetVisibility::visible) {
      text = XMLFragments::settingAttribute(writtenName(text, "state"),
                                            visibilityText(entry.sheet.visibility), text);
    } else {
      // A visible sheet has no state: every one the reader could read goes.
      for (std::string state = writtenName(text, "state"); XMLFragments::attribute(state, text);
           state = writtenName(text, "state"))
        text = XMLFragments::settingAttribute(state, std::nullopt, text);
    }
  }
  return text;
}

// The text of each child of the sheet list in its new order.
std::vector<std::string> sheetTexts(const NewOrder& order, const SheetListAsRead& read,
                                    const EntriesByID& entryByID, const Workbook* baseline,
                                    std::string_view prefix, const std::optional<std::string>& relPrefix) {
  std::map<std::int64_t, const Sheet*> baselineSheets;
  if (baseline) {
    for (const Sheet& sheet : *baseline->sheets) baselineSheets.emplace(sheet.id, &sheet);
  }
  std::vector<std::string> texts;
  texts.reserve(order.slots.size());
  for (const Slot& slot : order.slots) {
    const auto stored = read.text.find(slot);
    if (!slot.isSheet) {
      // Non-sheet slots all come from the list as read, so their text is always stored.
      texts.emplace_back(stored->second);
      continue;
    }
    // Every sheet slot in the new order comes from entries, so this lookup succeeds.
    const Entry& entry = *entryByID.at(slot.key);
    // A new sheet, or one whose relationship id changed, is written fresh; otherwise its element
    // as read is edited, so attributes the model does not know survive.
    if (stored == read.text.end() || read.relationship.at(slot.key) != entry.relationshipID) {
      texts.push_back(sheetElement(entry, prefix, relPrefix));
      continue;
    }
    const auto twin = baselineSheets.find(slot.key);
    texts.push_back(updatedSheetText(std::string(stored->second), entry,
                                     twin == baselineSheets.end() ? nullptr : twin->second));
  }
  return texts;
}

// Sets the sheet list, child `listAt` of the part, to the texts when they
// differ from it; whether they did.
bool replaceSheetList(XMLFragments& out, std::size_t listAt, XMLFragments& sheetList,
                      std::vector<std::string> texts) {
  // Comparing texts first leaves the list untouched when nothing moved or changed.
  bool changed = texts.size() != sheetList.children.size();
  for (std::size_t i = 0; !changed && i < texts.size(); ++i) {
    changed = texts[i] != sheetList.children[i].raw.view();
  }
  if (!changed) return false;
  std::vector<XMLFragments::Child> children;
  children.reserve(texts.size());
  for (std::string& text : texts)
    children.push_back(XMLFragments::childOf(XMLFragments::Raw(std::move(text))));
  sheetList.children = std::move(children);
  sheetList.declaration = XMLFragments::Raw();
  // The list's new text replaces its child in the copy of the part.
  out.children[listAt].raw = XMLFragments::Raw(sheetList.text());
  return true;
}

// Writes the defined names anew when they changed, or when sheets moved and
// some name is local to a sheet; whether it did.
bool replaceNames(XMLFragments& out, const Workbook& workbook, const Workbook* baseline, bool sheetsChanged,
                  std::span<const DefinedName> unreadSheetNames, const SheetListAsRead& read,
                  const NewOrder& order, const std::string& prefix) {
  const std::vector<DefinedName> noNames;
  const std::vector<DefinedName>& baselineNames = baseline ? *baseline->definedNames : noNames;
  const bool namesEqual = *workbook.definedNames == baselineNames;
  const bool anyScoped = !unreadSheetNames.empty() ||
                         std::any_of(workbook.definedNames->begin(), workbook.definedNames->end(),
                                     [](const DefinedName& name) { return name.sheetIndex.has_value(); });
  // No rewrite when the names equal the baseline, unless sheets changed and some name carries a
  // sheet scope whose position may have shifted.
  if (namesEqual && (!sheetsChanged || !anyScoped)) return false;
  // A name local to an entry the model does not hold follows that entry.
  std::string unreadNames;
  for (const DefinedName& name : unreadSheetNames) {
    // Kept only when its old position maps to a written slot that is no model sheet, a listed
    // sheet without a model source, and it takes that slot's new position.
    const auto at = name.sheetIndex ? order.moved(*name.sheetIndex, read) : std::nullopt;
    if (at && !read.slots[static_cast<std::size_t>(*name.sheetIndex)].isSheet)
      unreadNames += definedNameText(name, prefix, at);
  }
  auto element = namesElement(
      *workbook.definedNames, prefix,
      [&](const DefinedName& name) {
        return definedNameElement(name, prefix, *workbook.sheets, order.positions);
      },
      unreadNames);
  // With no names left the container is removed; otherwise it is set where workbookChildOrder
  // places it.
  out.setChild(
      "definedNames",
      element ? std::optional<XMLFragments::Raw>(XMLFragments::Raw(std::move(*element))) : std::nullopt,
      workbookChildOrder);
  return true;
}

// Asks for a full calculation on load unless the part already does; whether it did.
bool setFullCalcOnLoad(XMLFragments& out, const XMLFragments& fragments, const std::string& prefix) {
  const XMLFragments::Child* calc = fragments.child("calcPr");
  // Without calcPr, an empty one under the root's prefix is edited, so the new child holds only
  // fullCalcOnLoad.
  const std::string calcText = calc ? std::string(calc->raw.view()) : "<" + prefix + "calcPr/>";
  // Only the exact text 1 counts as already set; any other value is replaced.
  if (XMLFragments::attribute("fullCalcOnLoad", calcText) == "1") return false;
  out.setChild("calcPr", XMLFragments::Raw(XMLFragments::settingAttribute("fullCalcOnLoad", "1", calcText)),
               workbookChildOrder);
  return true;
}

bool isVisible(const EntriesByID& entryByID, std::int64_t id) {
  const auto found = entryByID.find(id);
  // An id the model does not hold counts as not visible.
  return found != entryByID.end() && found->second->sheet.visibility == SheetVisibility::visible;
}

// A workbook view's active and first tab follow their sheets to their new
// positions; a tab whose sheet is gone or hidden becomes the first visible one.
std::string movedView(std::string text, const SheetListAsRead& read, const NewOrder& order,
                      std::size_t firstVisible, const EntriesByID& entryByID) {
  const auto activeText = XMLFragments::attribute("activeTab", text);
  // A missing or unreadable activeTab is taken as 0.
  const std::int64_t oldActive =
      (activeText ? PartValues::integer(std::string_view(*activeText)) : std::nullopt).value_or(0);
  std::size_t newActive = firstVisible;
  if (const auto moved = order.moved(oldActive, read)) {
    const Slot& slot = read.slots[static_cast<std::size_t>(oldActive)];
    // A model sheet now hidden yields to the first visible one, while a listed sheet without a
    // model source keeps its place. Example: as read A, B, C with activeTab 2, written C, A, B, it
    // becomes 0.
    newActive = (slot.isSheet && !isVisible(entryByID, slot.key)) ? firstVisible : *moved;
  }
  // Rewritten only when the number changes, so an unchanged view keeps its bytes.
  if (static_cast<std::int64_t>(newActive) != oldActive) {
    text = XMLFragments::settingAttribute("activeTab", std::to_string(newActive), text);
  }
  const auto firstText = XMLFragments::attribute("firstSheet", text);
  if (const auto oldFirst = firstText ? PartValues::integer(std::string_view(*firstText)) : std::nullopt) {
    // Edited only when present; a position no longer written falls back to the first visible
    // sheet.
    const std::size_t newFirst = order.moved(*oldFirst, read).value_or(firstVisible);
    if (static_cast<std::int64_t>(newFirst) != *oldFirst) {
      text = XMLFragments::settingAttribute("firstSheet", std::to_string(newFirst), text);
    }
  }
  return text;
}

void moveBookViews(XMLFragments& out, const XMLFragments& fragments, const SheetListAsRead& read,
                   const NewOrder& order, const EntriesByID& entryByID) {
  const XMLFragments::Child* views = fragments.child("bookViews");
  auto viewList = views ? XMLFragments::fromData(views->raw.view()) : std::nullopt;
  // A part without bookViews, or one whose views do not split, is left as it is.
  if (!viewList) return;
  // The new position of the first visible model sheet, or 0 when none is visible.
  std::size_t firstVisible = 0;
  for (const Slot& slot : order.slots) {
    if (slot.isSheet && isVisible(entryByID, slot.key)) {
      firstVisible = order.slotPositions.at(slot);
      break;
    }
  }
  for (XMLFragments::Child& view : viewList->children) {
    // Only workbookView children are edited; other children stay as read.
    if (view.name != "workbookView") continue;
    view.raw =
        XMLFragments::Raw(movedView(std::string(view.raw.view()), read, order, firstVisible, entryByID));
  }
  viewList->declaration = XMLFragments::Raw();
  out.setChild("bookViews", XMLFragments::Raw(viewList->text()), workbookChildOrder);
}

// The child that the reader reads the sheets from: the first it names
// "sheets".
std::size_t sheetListChild(const XMLFragments& fragments, std::string_view part) {
  const auto found = std::find_if(
      fragments.children.begin(), fragments.children.end(),
      [](const XMLFragments::Child& child) { return child.isElement() && child.name == "sheets"; });
  if (found == fragments.children.end()) throw XLSXWriteError::unreadablePart(std::string(part));
  return std::size_t(found - fragments.children.begin());
}

// What the reader makes of each element child of the split list `text`.
std::vector<WorkbookPart::Listed> listedChildren(const XMLFragments& sheetList, std::string_view text,
                                                 std::string_view part) {
  std::vector<WorkbookPart::Listed> listed;
  try {
    listed = WorkbookPart::listedChildren(text, part);
  } catch (const XLSXError&) {
    // A scan error means the list cannot be matched to what the reader makes of it, so writing
    // stops with unreadablePart.
    throw XLSXWriteError::unreadablePart(std::string(part));
  }
  const auto elements = std::count_if(sheetList.children.begin(), sheetList.children.end(),
                                      [](const XMLFragments::Child& child) { return child.isElement(); });
  // readSheetList pairs split elements with scan results one by one, so their counts must agree.
  if (std::size_t(elements) != listed.size()) throw XLSXWriteError::unreadablePart(std::string(part));
  return listed;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> rewrite(const XMLFragments& fragments, std::string_view part,
                                                 std::span<const Entry> entries, const Workbook& workbook,
                                                 const Workbook* baseline, const SourceSheets& sourceSheets,
                                                 bool structureChanged,
                                                 std::span<const DefinedName> unreadSheetNames) {
  // Edits go into a copy, so `fragments` keeps calcPr and bookViews as read.
  XMLFragments out = fragments;
  const std::size_t listAt = sheetListChild(fragments, part);
  const std::string_view listText = fragments.children[listAt].raw.view();
  auto sheetList = XMLFragments::fromData(listText);
  if (!sheetList) throw XLSXWriteError::unreadablePart(std::string(part));

  const std::string prefix = fragments.rootPrefix();
  EntriesByID entryByID;
  for (const Entry& entry : entries) entryByID.emplace(entry.sheet.id, &entry);
  const SheetListAsRead asRead =
      readSheetList(*sheetList, listedChildren(*sheetList, listText, part), sourceSheets, entryByID);
  const NewOrder order = newOrder(asRead, entries);
  std::vector<std::string> texts =
      sheetTexts(order, asRead, entryByID, baseline, prefix, relationshipsPrefix(fragments.rootStart));
  // The list goes first, since whether it changed decides whether names and views must follow
  // moved sheets.
  const bool sheetsChanged = replaceSheetList(out, listAt, *sheetList, std::move(texts));
  const bool namesRewritten =
      replaceNames(out, workbook, baseline, sheetsChanged, unreadSheetNames, asRead, order, prefix);
  // Short-circuiting leaves calcPr alone when the structure did not change.
  const bool calcSet = structureChanged && setFullCalcOnLoad(out, fragments, prefix);
  if (sheetsChanged) moveBookViews(out, fragments, asRead, order, entryByID);
  // None when nothing changed, so the part's bytes stay as they were.
  if (!sheetsChanged && !namesRewritten && !calcSet) return std::nullopt;
  return out.data();
}

std::vector<std::uint8_t> newPart(std::span<const Entry> entries, const Workbook& workbook) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  out += "<workbook xmlns=\"" + std::string(OOXML::spreadsheetNamespace) + "\" xmlns:r=\"" +
         std::string(OOXML::officeRelationshipsNamespace) + "\">";
  // The 1900 system is left implicit; only 1904 is written.
  if (workbook.dateSystem == DateSystem::from1904) out += "<workbookPr date1904=\"1\"/>";
  // The first visible model sheet is active, or 0 when none is visible.
  std::size_t activeTab = 0;
  for (std::size_t i = 0; i < workbook.sheets->size(); ++i) {
    if ((*workbook.sheets)[i].visibility == SheetVisibility::visible) {
      activeTab = i;
      break;
    }
  }
  out += "<bookViews><workbookView activeTab=\"" + std::to_string(activeTab) + "\"/></bookViews>";
  out += "<sheets>";
  // The root declares r, so each sheet element uses that prefix.
  for (const Entry& entry : entries) out += sheetElement(entry, "", std::string_view("r:"));
  out += "</sheets>";
  // Scopes here are model indexes, written as positions once in range.
  if (auto names = definedNamesElement(*workbook.definedNames, "", workbook.sheets->size())) out += *names;
  // A new part always asks for a full calculation on load.
  out += "<calcPr fullCalcOnLoad=\"1\"/></workbook>";
  return bytes(out);
}

}  // namespace WorkbookWriter
}  // namespace tavlo
