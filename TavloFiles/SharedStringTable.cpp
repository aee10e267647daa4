#include "TavloFiles/SharedStringTable.h"

#include <algorithm>
#include <stdexcept>

#include "TavloFiles/OOXML.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLTokens.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

std::string itemElement(std::string_view prefix, std::string_view text) {
  std::string p(prefix);
  return "<" + p + "si><" + p + "t xml:space=\"preserve\">" + XMLFragments::escapeText(text) + "</" + p +
         "t></" + p + "si>";
}

// The padding, then the added texts, each as an item.
template <typename Out>
void writeAddedItems(const SharedStringTable& table, std::string_view prefix, Out&& out) {
  if (table.padding > 0) {
    const std::string p(prefix);
    const std::string empty = "<" + p + "si><" + p + "t/></" + p + "si>";
    std::string run;
    for (std::size_t i = 0; i < table.padding; ++i) {
      run += empty;
      if (run.size() >= 64 * 1024 || i + 1 == table.padding) {
        out(std::move(run));
        run.clear();
      }
    }
  }
  for (const std::string_view text : table.added) out(itemElement(prefix, text));
}

// Whether a child of the root is an item: an "si" under the root's prefix.
// A prefix bound anew on the child itself is taken as the root binds it.
bool isItem(std::string_view qualifiedName, std::string_view rootName) {
  return XMLFragments::localName(qualifiedName) == "si" &&
         XMLFragments::prefixOf(qualifiedName) == XMLFragments::prefixOf(rootName) &&
         qualifiedName.find(':') == qualifiedName.rfind(':');
}

using XMLTokens::characterLength;
using XMLTokens::continuesCharacter;

// Whether the bytes so far are UTF-8, told piece by piece: a character cut at
// the end of a piece waits in `carry` for the rest of it. A piece that is not
// UTF-8 goes the whole part's way, which repairs it.
bool continuesUTF8(std::string& carry, std::string_view bytes) {
  std::size_t lead = 0;
  while (lead < bytes.size() && lead < 4 && continuesCharacter(bytes[lead])) ++lead;
  if (lead == bytes.size() && lead < 4) {
    carry.append(bytes);
    return carry.size() <= 4;
  }
  std::string joined = std::move(carry);
  carry.clear();
  joined.append(bytes.substr(0, lead));
  if (!Text::isValidUTF8(joined)) return false;
  std::size_t end = bytes.size();
  for (std::size_t k = end; k > lead && end - k < 4;) {
    if (!continuesCharacter(bytes[--k])) {
      if (characterLength(bytes[k]) > end - k) end = k;
      break;
    }
  }
  if (!Text::isValidUTF8(bytes.substr(lead, end - lead))) return false;
  carry.assign(bytes.substr(end));
  return true;
}

}  // namespace

void SharedStringsPart::start(std::string_view name, const XMLAttributes&) {
  // The root begins no item, run or phonetic run, whatever its name.
  if (!rootSeen_) [[unlikely]] {
    rootSeen_ = true;
    return;
  }
  if (isElement(name, "si")) {
    // An item inside another begins anew, as the outer one did.
    current.clear();
    inItem = true;
    currentLimit = {};
    isRich = false;
  } else if (isElement(name, "r")) {
    if (phoneticDepth == 0) isRich = true;
  } else if (isElement(name, "rPh")) {
    ++phoneticDepth;
  }
}

void SharedStringsPart::end(std::string_view name, std::string_view text) {
  if (isElement(name, "t")) {
    if (phoneticDepth == 0 && inItem && !currentLimit.cut()) {
      std::string decoded;
      currentLimit.append(current, XMLFragments::decodedHexEscapes(text, decoded));
    }
  } else if (isElement(name, "rPh")) {
    // A stray end never drives the depth below zero, which would swallow the
    // text of every later item.
    if (phoneticDepth > 0) --phoneticDepth;
  } else if (isElement(name, "si")) {
    if (isRich) richIndices.insert(static_cast<std::int64_t>(strings.size()));
    if (currentLimit.cut()) cutIndices.insert(static_cast<std::int64_t>(strings.size()));
    strings.push_back(current);
    current.clear();
    inItem = false;
    currentLimit = {};
    isRich = false;
  }
}

std::optional<std::int64_t> SharedStringTable::find(std::string_view text,
                                                    std::optional<std::int64_t> original) const {
  if (original && *original >= 0 && *original < static_cast<std::int64_t>(existing->size()) &&
      (*existing)[static_cast<std::size_t>(*original)] == text) {
    return *original;
  }
  if (const auto found = index.find(text); found != index.end()) return found->second;
  return std::nullopt;
}

std::int64_t SharedStringTable::numberedIndex(std::string_view text,
                                              std::optional<std::int64_t> original) const {
  if (const auto found = find(text, original)) return *found;
  throw std::logic_error("a worksheet text was not numbered before rendering");
}

std::int64_t SharedStringTable::sharedStringIndex(std::string_view text,
                                                  std::optional<std::int64_t> original) {
  if (const auto found = find(text, original)) return *found;
  const auto next = static_cast<std::int64_t>(items());
  added.push_back(text);
  index.emplace(std::string(text), next);
  return next;
}

SharedStringTable sharedStringLookup(Shared<SharedStringTexts> strings, const std::set<std::int64_t>& rich) {
  // No bucket is reserved per item: the distinct plain texts may be far
  // fewer than the items (millions of empty ones), and the index grows by
  // what it holds.
  SharedStringTable table;
  for (std::size_t i = 0; i < strings->size(); ++i) {
    if (rich.contains(static_cast<std::int64_t>(i))) continue;
    const std::string_view text = (*strings)[i];
    if (!table.index.contains(text)) table.index.emplace(text, static_cast<std::int64_t>(i));
  }
  table.existing = std::move(strings);
  return table;
}

std::vector<std::uint8_t> appendingSharedStrings(const SharedStringTable& table,
                                                 std::span<const std::uint8_t> part, std::string_view path) {
  std::optional<XMLFragments> fragments = XMLFragments::fromData(part);
  if (!fragments) throw XLSXWriteError::unreadablePart(std::string(path));
  const std::string prefix = fragments->rootPrefix();

  std::vector<XMLFragments::Child> items;
  items.reserve(table.added.size() + 1);
  writeAddedItems(table, prefix, [&](std::string text) { items.push_back({"si", std::move(text)}); });
  auto& children = fragments->children;
  const auto extLst = std::find_if(children.begin(), children.end(),
                                   [](const XMLFragments::Child& child) { return child.name == "extLst"; });
  const auto before = std::count_if(children.begin(), children.end(), [&](const XMLFragments::Child& child) {
    return child.isElement() && isItem(XMLFragments::elementName(child.raw.view()), fragments->rootName);
  });
  children.insert(extLst, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  const std::size_t count = std::size_t(before) + table.padding + table.added.size();
  std::string root =
      XMLFragments::settingAttribute("uniqueCount", std::to_string(count), fragments->rootStart);
  fragments->rootStart = XMLFragments::settingAttribute("count", std::nullopt, root);
  return fragments->data();
}

SharedStringsAppend::SharedStringsAppend(const SharedStringTable& table, std::string path, Out out,
                                         std::optional<std::size_t> items)
    : table_(table),
      path_(std::move(path)),
      out_(std::move(out)),
      expectedItems_(items.value_or(table.existing->size())),
      stream_(*this) {}

bool SharedStringsAppend::feed(std::string_view bytes) {
  if (!whole_ && !continuesUTF8(carry_, bytes)) whole_ = true;
  if (!whole_) stream_.feed(bytes);
  if (stream_.needsWholePart()) whole_ = true;
  return !whole_;
}

bool SharedStringsAppend::finish() {
  if (whole_) return false;
  const bool split = stream_.finish();
  if (stream_.needsWholePart() || !carry_.empty()) return false;
  if (!split) throw XLSXWriteError::unreadablePart(path_);
  if (!rootSeen_ || childOpen_) return false;
  // The cells give the added texts the indices after the table's items. The
  // reader also counts items inside other elements, so a part with fewer at
  // the top level may still number the new ones right: it is left to the
  // whole split, whose save the verifier checks, or to a second pass told
  // their count, which writes the same bytes.
  if (items_ != expectedItems_) {
    differingItems_ = items_;
    return false;
  }
  if (!inserted_) writeItems();
  out_("</" + rootName_ + ">");
  return true;
}

void SharedStringsAppend::rootStarts(std::string_view declaration, std::string_view startTag) {
  if (whole_) return;
  rootSeen_ = true;
  std::string root(startTag);
  if (root.ends_with("/>")) root.erase(root.size() - 2, 1);
  rootName_ = std::string(XMLFragments::elementName(root));
  const std::size_t count = expectedItems_ + table_.padding + table_.added.size();
  root = XMLFragments::settingAttribute("uniqueCount", std::to_string(count), root);
  root = XMLFragments::settingAttribute("count", std::nullopt, root);
  out_(declaration);
  out_(root);
}

void SharedStringsAppend::childStarts(std::string_view qualifiedName) {
  if (!rootSeen_) whole_ = true;
  if (whole_) return;
  const std::string_view name = XMLFragments::localName(qualifiedName);
  if (!inserted_ && name == "extLst") writeItems();
  if (isItem(qualifiedName, rootName_)) ++items_;
  childOpen_ = true;
}

void SharedStringsAppend::childText(std::string_view raw) {
  if (!whole_) out_(raw);
}

void SharedStringsAppend::childEnds() {
  childOpen_ = false;
}

void SharedStringsAppend::writeItems() {
  writeAddedItems(table_, XMLFragments::prefixOf(rootName_), [&](const std::string& text) { out_(text); });
  inserted_ = true;
}

std::vector<std::uint8_t> sharedStringsPart(const SharedStringTable& table) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"";
  text += OOXML::spreadsheetNamespace;
  text += "\" uniqueCount=\"" + std::to_string(table.padding + table.added.size()) + "\">";
  writeAddedItems(table, "", [&](const std::string& item) { text += item; });
  text += "</sst>";
  return {text.begin(), text.end()};
}

}  // namespace tavlo
