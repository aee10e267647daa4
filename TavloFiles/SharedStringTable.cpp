#include "TavloFiles/SharedStringTable.h"

#include <algorithm>
#include <stdexcept>

#include "TavloFiles/OOXML.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLFragments.h"

namespace tavlo {

namespace {

std::string itemElement(std::string_view prefix, std::string_view text) {
  std::string p(prefix);
  return "<" + p + "si><" + p + "t xml:space=\"preserve\">" + XMLFragments::escapeText(text) + "</" + p +
         "t></" + p + "si>";
}

}  // namespace

void SharedStringsPart::start(std::string_view name, const XMLAttributes&) {
  if (name == "si") {
    current = std::string();
    currentLimit = {};
    isRich = false;
  } else if (name == "r") {
    if (phoneticDepth == 0) isRich = true;
  } else if (name == "rPh") {
    ++phoneticDepth;
  }
}

void SharedStringsPart::end(std::string_view name, std::string_view text) {
  if (name == "t") {
    if (phoneticDepth == 0 && current && !currentLimit.cut()) {
      std::string decoded;
      currentLimit.append(*current, XMLFragments::decodedHexEscapes(text, decoded));
    }
  } else if (name == "rPh") {
    // A stray end never drives the depth below zero, which would swallow the
    // text of every later item.
    if (phoneticDepth > 0) --phoneticDepth;
  } else if (name == "si") {
    if (isRich) richIndices.insert(static_cast<std::int64_t>(strings.size()));
    if (currentLimit.cut()) cutIndices.insert(static_cast<std::int64_t>(strings.size()));
    strings.push_back(current ? std::move(*current) : std::string());
    current.reset();
    currentLimit = {};
    isRich = false;
  }
}

std::optional<std::int64_t> SharedStringTable::find(std::string_view text,
                                                    std::optional<std::int64_t> original) const {
  if (original && *original >= 0 && *original < static_cast<std::int64_t>(existing.size()) &&
      existing[static_cast<std::size_t>(*original)] == text) {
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
  const auto next = static_cast<std::int64_t>(existing.size() + added.size());
  added.emplace_back(text);
  index.emplace(std::string(text), next);
  return next;
}

SharedStringTable sharedStringLookup(std::vector<std::string> strings, const std::set<std::int64_t>& rich) {
  SharedStringTable table;
  table.index.reserve(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (rich.contains(static_cast<std::int64_t>(i))) continue;
    table.index.try_emplace(strings[i], static_cast<std::int64_t>(i));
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
  items.reserve(table.added.size());
  for (const std::string& text : table.added) items.push_back({"si", itemElement(prefix, text)});
  auto& children = fragments->children;
  const auto extLst = std::find_if(children.begin(), children.end(),
                                   [](const XMLFragments::Child& child) { return child.name == "extLst"; });
  children.insert(extLst, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));

  const auto count = std::count_if(children.begin(), children.end(),
                                   [](const XMLFragments::Child& child) { return child.name == "si"; });
  std::string root =
      XMLFragments::settingAttribute("uniqueCount", std::to_string(count), fragments->rootStart);
  fragments->rootStart = XMLFragments::settingAttribute("count", std::nullopt, root);
  return fragments->data();
}

std::vector<std::uint8_t> sharedStringsPart(const SharedStringTable& table) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"";
  text += OOXML::spreadsheetNamespace;
  text += "\" uniqueCount=\"" + std::to_string(table.added.size()) + "\">";
  for (const std::string& added : table.added) text += itemElement("", added);
  text += "</sst>";
  return {text.begin(), text.end()};
}

}  // namespace tavlo
