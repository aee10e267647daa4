#include "TavloFiles/WorkbookPart.h"

#include <algorithm>
#include <utility>

#include "TavloFiles/OOXML.h"
#include "TavloFiles/PartValues.h"
#include "TavloFiles/XLSXWriteError.h"

namespace tavlo {

// --- Reading ---------------------------------------------------------------------

void WorkbookPart::start(std::string_view name, const XMLAttributes& attributes) {
  if (name == "sheet") {
    const std::size_t element = sheetElements_++;
    const auto sheetName = attributes["name"];
    const auto relationshipID = attributes["id"];
    if (!sheetName || !relationshipID) return;
    SheetVisibility visibility = SheetVisibility::visible;
    if (const auto state = attributes["state"]) {
      if (*state == "hidden") visibility = SheetVisibility::hidden;
      if (*state == "veryHidden") visibility = SheetVisibility::veryHidden;
    }
    const std::int64_t sheetID =
        PartValues::integer(attributes["sheetId"]).value_or(static_cast<std::int64_t>(sheets.size()) + 1);
    sheets.push_back(
        SheetEntry{std::string(*sheetName), sheetID, std::string(*relationshipID), visibility, element});
  } else if (name == "workbookPr") {
    dateSystem = PartValues::truth(attributes["date1904"]) ? DateSystem::from1904 : DateSystem::from1900;
  } else if (name == "definedName") {
    const auto nameText = attributes["name"];
    if (!nameText) return;
    PendingName pending{std::string(*nameText), PartValues::integer(attributes["localSheetId"]), {}};
    for (const XMLAttribute& attribute : attributes) {
      if (attribute.name == "name" || attribute.name == "localSheetId") continue;
      pending.extra.emplace(std::string(attribute.name), std::string(attribute.value));
    }
    pendingName_ = std::move(pending);
  }
}

void WorkbookPart::end(std::string_view name, std::string_view text) {
  if (name != "definedName" || !pendingName_) return;
  definedNames.push_back(NameEntry{std::move(pendingName_->name), pendingName_->sheetPosition,
                                   std::string(text), std::move(pendingName_->extra)});
  pendingName_.reset();
}

// --- Writing ---------------------------------------------------------------------

namespace WorkbookWriter {
namespace {

std::string_view visibilityText(SheetVisibility visibility) {
  return visibility == SheetVisibility::veryHidden ? "veryHidden" : "hidden";
}

// A child of the sheet list: a model sheet by id, or any other child by its
// position as read.
struct Slot {
  bool isSheet = false;
  std::int64_t key = 0;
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
    if (!scope) return std::nullopt;
  }
  return definedNameText(name, prefix, scope);
}

std::optional<std::string> definedNameElement(const DefinedName& name, std::string_view prefix,
                                              std::size_t sheetCount) {
  std::optional<std::size_t> scope;
  if (name.sheetIndex) {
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

std::optional<std::vector<std::uint8_t>> rewrite(const XMLFragments& fragments, std::string_view part,
                                                 std::span<const Entry> entries, const Workbook& workbook,
                                                 const Workbook* baseline, const SourceSheets& sourceSheets,
                                                 bool structureChanged,
                                                 std::span<const DefinedName> unreadSheetNames) {
  XMLFragments out = fragments;
  const XMLFragments::Child* sheetsChild = fragments.child("sheets");
  if (!sheetsChild) throw XLSXWriteError::unreadablePart(std::string(part));
  auto sheetList = XMLFragments::fromData(sheetsChild->raw.view());
  if (!sheetList) throw XLSXWriteError::unreadablePart(std::string(part));

  const std::string prefix = fragments.rootPrefix();
  const std::optional<std::string> relPrefix = relationshipsPrefix(fragments.rootStart);

  std::map<std::int64_t, const Sheet*> baselineSheets;
  if (baseline) {
    for (const Sheet& sheet : *baseline->sheets) baselineSheets.emplace(sheet.id, &sheet);
  }
  std::map<std::int64_t, const Entry*> entryByID;
  for (const Entry& entry : entries) entryByID.emplace(entry.sheet.id, &entry);

  // The children as read, each as a slot, and the other children that follow
  // each model sheet (or lead, before any).
  std::vector<Slot> slotsAsRead;
  std::map<Slot, std::string_view> storedText;
  std::map<std::optional<std::int64_t>, std::vector<Slot>> followers;
  std::map<std::int64_t, std::string_view> readRelationship;
  std::optional<std::int64_t> anchor;
  std::size_t sheetElements = 0;
  for (std::size_t i = 0; i < sheetList->children.size(); ++i) {
    const std::string_view raw = sheetList->children[i].raw.view();
    const auto source =
        sheetList->children[i].name == "sheet" ? sourceSheets.find(sheetElements++) : sourceSheets.end();
    if (source != sourceSheets.end()) {
      const std::int64_t id = source->second.id;
      const Slot slot{true, id};
      slotsAsRead.push_back(slot);
      storedText.emplace(slot, raw);
      readRelationship.emplace(id, source->second.relationshipID);
      if (entryByID.contains(id)) anchor = id;
    } else {
      const Slot slot{false, static_cast<std::int64_t>(i)};
      slotsAsRead.push_back(slot);
      storedText.emplace(slot, raw);
      followers[anchor].push_back(slot);
    }
  }

  std::vector<Slot> newOrder;
  auto appendFollowers = [&](std::optional<std::int64_t> key) {
    if (const auto found = followers.find(key); found != followers.end()) {
      newOrder.insert(newOrder.end(), found->second.begin(), found->second.end());
    }
  };
  appendFollowers(std::nullopt);
  for (const Entry& entry : entries) {
    newOrder.push_back(Slot{true, entry.sheet.id});
    appendFollowers(entry.sheet.id);
  }

  std::vector<std::string> newTexts;
  newTexts.reserve(newOrder.size());
  for (const Slot& slot : newOrder) {
    const auto stored = storedText.find(slot);
    if (!slot.isSheet) {
      newTexts.emplace_back(stored->second);
      continue;
    }
    const Entry& entry = *entryByID.at(slot.key);
    if (stored == storedText.end() || readRelationship.at(slot.key) != entry.relationshipID) {
      newTexts.push_back(sheetElement(entry, prefix, relPrefix));
      continue;
    }
    std::string text(stored->second);
    // A missing or repeated sheetId was read as another id.
    const auto idText = XMLFragments::attribute("sheetId", text);
    if (!idText || PartValues::integer(std::string_view(*idText)) != entry.sheet.id) {
      text = XMLFragments::settingAttribute("sheetId", std::to_string(entry.sheet.id), text);
    }
    const auto twin = baselineSheets.find(slot.key);
    const Sheet* baselineSheet = twin == baselineSheets.end() ? nullptr : twin->second;
    if (!baselineSheet || baselineSheet->name != entry.sheet.name) {
      text = XMLFragments::settingAttribute("name", entry.sheet.name, text);
    }
    if (!baselineSheet || baselineSheet->visibility != entry.sheet.visibility) {
      std::optional<std::string_view> state;
      if (entry.sheet.visibility != SheetVisibility::visible) state = visibilityText(entry.sheet.visibility);
      text = XMLFragments::settingAttribute("state", state, text);
    }
    newTexts.push_back(std::move(text));
  }

  bool sheetsChanged = newTexts.size() != sheetList->children.size();
  for (std::size_t i = 0; !sheetsChanged && i < newTexts.size(); ++i) {
    sheetsChanged = newTexts[i] != sheetList->children[i].raw.view();
  }
  if (sheetsChanged) {
    std::vector<XMLFragments::Child> children;
    children.reserve(newTexts.size());
    for (std::string& text : newTexts) {
      std::string name(XMLFragments::localName(text));
      children.push_back(XMLFragments::Child{std::move(name), XMLFragments::Raw(std::move(text))});
    }
    sheetList->children = std::move(children);
    sheetList->declaration = XMLFragments::Raw();
    out.setChild("sheets", XMLFragments::Raw(sheetList->text()), workbookChildOrder);
  }

  std::map<Slot, std::size_t> slotPositions;
  SheetPositions positions;
  for (std::size_t i = 0; i < newOrder.size(); ++i) {
    slotPositions.emplace(newOrder[i], i);
    if (newOrder[i].isSheet) positions.emplace(newOrder[i].key, i);
  }
  // The new position of the child that stood at `old`, if it is still written.
  auto movedPosition = [&](std::int64_t old) -> std::optional<std::size_t> {
    if (old < 0 || static_cast<std::uint64_t>(old) >= slotsAsRead.size()) return std::nullopt;
    const auto found = slotPositions.find(slotsAsRead[static_cast<std::size_t>(old)]);
    if (found == slotPositions.end()) return std::nullopt;
    return found->second;
  };

  bool namesRewritten = false;
  const std::vector<DefinedName> noNames;
  const std::vector<DefinedName>& baselineNames = baseline ? *baseline->definedNames : noNames;
  const bool namesEqual = *workbook.definedNames == baselineNames;
  const bool anyScoped = !unreadSheetNames.empty() ||
                         std::any_of(workbook.definedNames->begin(), workbook.definedNames->end(),
                                     [](const DefinedName& name) { return name.sheetIndex.has_value(); });
  if (!(namesEqual && (!sheetsChanged || !anyScoped))) {
    namesRewritten = true;
    // A name local to an entry the model does not hold follows that entry.
    std::string unreadNames;
    for (const DefinedName& name : unreadSheetNames) {
      const auto at = name.sheetIndex ? movedPosition(*name.sheetIndex) : std::nullopt;
      if (at && !slotsAsRead[static_cast<std::size_t>(*name.sheetIndex)].isSheet)
        unreadNames += definedNameText(name, prefix, at);
    }
    auto element = namesElement(
        *workbook.definedNames, prefix,
        [&](const DefinedName& name) {
          return definedNameElement(name, prefix, *workbook.sheets, positions);
        },
        unreadNames);
    out.setChild(
        "definedNames",
        element ? std::optional<XMLFragments::Raw>(XMLFragments::Raw(std::move(*element))) : std::nullopt,
        workbookChildOrder);
  }

  bool calcSet = false;
  if (structureChanged) {
    const XMLFragments::Child* calc = fragments.child("calcPr");
    const std::string calcText = calc ? std::string(calc->raw.view()) : "<" + prefix + "calcPr/>";
    if (XMLFragments::attribute("fullCalcOnLoad", calcText) != "1") {
      calcSet = true;
      out.setChild("calcPr",
                   XMLFragments::Raw(XMLFragments::settingAttribute("fullCalcOnLoad", "1", calcText)),
                   workbookChildOrder);
    }
  }

  if (sheetsChanged) {
    const XMLFragments::Child* views = fragments.child("bookViews");
    auto viewList = views ? XMLFragments::fromData(views->raw.view()) : std::nullopt;
    if (viewList) {
      auto isVisible = [&](std::int64_t id) {
        const auto found = entryByID.find(id);
        return found != entryByID.end() && found->second->sheet.visibility == SheetVisibility::visible;
      };
      std::size_t firstVisible = 0;
      for (std::size_t i = 0; i < newOrder.size(); ++i) {
        if (newOrder[i].isSheet && isVisible(newOrder[i].key)) {
          firstVisible = i;
          break;
        }
      }
      for (XMLFragments::Child& view : viewList->children) {
        if (view.name != "workbookView") continue;
        std::string text(view.raw.view());
        const auto activeText = XMLFragments::attribute("activeTab", text);
        const std::int64_t oldActive =
            (activeText ? PartValues::integer(std::string_view(*activeText)) : std::nullopt).value_or(0);
        std::size_t newActive = firstVisible;
        if (const auto moved = movedPosition(oldActive)) {
          const Slot& slot = slotsAsRead[static_cast<std::size_t>(oldActive)];
          newActive = (slot.isSheet && !isVisible(slot.key)) ? firstVisible : *moved;
        }
        if (static_cast<std::int64_t>(newActive) != oldActive) {
          text = XMLFragments::settingAttribute("activeTab", std::to_string(newActive), text);
        }
        const auto firstText = XMLFragments::attribute("firstSheet", text);
        if (const auto oldFirst =
                firstText ? PartValues::integer(std::string_view(*firstText)) : std::nullopt) {
          const std::size_t newFirst = movedPosition(*oldFirst).value_or(firstVisible);
          if (static_cast<std::int64_t>(newFirst) != *oldFirst) {
            text = XMLFragments::settingAttribute("firstSheet", std::to_string(newFirst), text);
          }
        }
        view.raw = XMLFragments::Raw(std::move(text));
      }
      viewList->declaration = XMLFragments::Raw();
      out.setChild("bookViews", XMLFragments::Raw(viewList->text()), workbookChildOrder);
    }
  }

  if (!sheetsChanged && !namesRewritten && !calcSet) return std::nullopt;
  return out.data();
}

std::vector<std::uint8_t> newPart(std::span<const Entry> entries, const Workbook& workbook) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  out += "<workbook xmlns=\"" + std::string(OOXML::spreadsheetNamespace) + "\" xmlns:r=\"" +
         std::string(OOXML::officeRelationshipsNamespace) + "\">";
  if (workbook.dateSystem == DateSystem::from1904) out += "<workbookPr date1904=\"1\"/>";
  std::size_t activeTab = 0;
  for (std::size_t i = 0; i < workbook.sheets->size(); ++i) {
    if ((*workbook.sheets)[i].visibility == SheetVisibility::visible) {
      activeTab = i;
      break;
    }
  }
  out += "<bookViews><workbookView activeTab=\"" + std::to_string(activeTab) + "\"/></bookViews>";
  out += "<sheets>";
  for (const Entry& entry : entries) out += sheetElement(entry, "", std::string_view("r:"));
  out += "</sheets>";
  if (auto names = definedNamesElement(*workbook.definedNames, "", workbook.sheets->size())) out += *names;
  out += "<calcPr fullCalcOnLoad=\"1\"/></workbook>";
  return bytes(out);
}

}  // namespace WorkbookWriter
}  // namespace tavlo
