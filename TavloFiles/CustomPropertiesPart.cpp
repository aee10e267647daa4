/*
 * Reads, writes and updates a custom-properties part. Reading is driven by XML scan callbacks:
 * start records the name of the open property, end stores the decoded text of its string value
 * under that name, and the property's end clears it. Writing turns a map of marks into property
 * elements numbered from a given pid. A new part numbers them from 2. A merge first drops the
 * existing AI-prefixed properties and then numbers the marks after the highest pid left.
 */
#include "TavloFiles/CustomPropertiesPart.h"

#include <algorithm>
#include <limits>

#include "TavloFiles/OOXML.h"
#include "TavloFiles/PackageIndex.h"
#include "TavloFiles/XMLFragments.h"
#include "core/model/IntegerText.h"

namespace tavlo {

namespace {

bool isStringValue(std::string_view name) {
  return name == "lpwstr" || name == "lpstr" || name == "bstr";
}

// The first prefix-length bytes are skipped without being compared; a short name or a non-numeric
// tail gives 0, so it sorts first. "Tavlo.AI.10" gives 10.
std::int64_t sheetIDOf(std::string_view propertyName) {
  const std::size_t prefix = CustomProperties::aiPropertyPrefix.size();
  if (propertyName.size() < prefix) return 0;
  return IntegerText::parse(propertyName.substr(prefix)).value_or(0);
}

// The prefix bound to the variant-types namespace in a root start tag.
std::optional<std::string> variantTypesPrefix(std::string_view rootStart) {
  const auto prefix = XMLFragments::namespacePrefix(rootStart, OOXML::variantTypesNamespace);
  if (!prefix) return std::nullopt;
  return std::string(*prefix);
}

}  // namespace

void CustomPropertiesPart::start(std::string_view name, const XMLAttributes& attributes) {
  if (name != "property") return;
  // A property without a name attribute clears current, so its value is not stored.
  const auto propertyName = attributes["name"];
  current = propertyName ? std::optional<std::string>(*propertyName) : std::nullopt;
}

bool CustomPropertiesPart::keepsText(std::string_view name) const {
  return isStringValue(name);
}

void CustomPropertiesPart::end(std::string_view name, std::string_view text) {
  // A value element outside a named property is ignored, and a repeated name keeps the last value.
  if (isStringValue(name) && current) {
    values[*current] = XMLFragments::decodeHexEscapes(text);
  } else if (name == "property") {
    current.reset();
  }
}

namespace CustomProperties {

std::string propertyElements(const Properties& marks, std::int64_t firstPID, std::string_view prefix,
                             std::string_view vtPrefix) {
  std::vector<const Properties::value_type*> ordered;
  for (const auto& entry : marks) ordered.push_back(&entry);
  // By sheet id, numerically: the mark of sheet 2 before that of sheet 10.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return sheetIDOf(a->first) < sheetIDOf(b->first); });
  std::string out;
  // Pids are consecutive in sort order: firstPID 2 with three marks gives 2, 3 and 4.
  std::int64_t pid = firstPID;
  for (const auto* entry : ordered) {
    out += "<" + std::string(prefix) + "property fmtid=\"" + std::string(formatID) + "\" pid=\"" +
           std::to_string(pid++) + "\" name=\"" + XMLFragments::escapeAttribute(entry->first) + "\"><" +
           std::string(vtPrefix) + "lpwstr>" + XMLFragments::escapeText(entry->second) + "</" +
           std::string(vtPrefix) + "lpwstr></" + std::string(prefix) + "property>";
  }
  return out;
}

std::vector<std::uint8_t> customPropertiesPart(const Properties& marks) {
  // Starting at 2 matches what mergingAIProperties picks when the existing part has no readable
  // pid.
  const std::string text = std::string(PackageIndex::xmlDeclaration) + "\n<Properties xmlns=\"" +
                           std::string(OOXML::customPropertiesNamespace) + "\" xmlns:vt=\"" +
                           std::string(OOXML::variantTypesNamespace) + "\">" +
                           propertyElements(marks, 2, "", "vt:") + "</Properties>";
  return {text.begin(), text.end()};
}

std::optional<std::vector<std::uint8_t>> mergingAIProperties(const Properties& marks,
                                                             std::span<const std::uint8_t> existing) {
  auto fragments = XMLFragments::fromData(existing);
  if (!fragments) return std::nullopt;

  // Removing the old marks first keeps their pids out of lastPID, so the new marks may take
  // numbers those held.
  std::erase_if(fragments->children, [](const XMLFragments::Child& child) {
    if (child.name != "property") return false;
    const auto name = XMLFragments::attribute("name", child.raw.view());
    return name && name->starts_with(aiPropertyPrefix);
  });

  std::optional<std::int64_t> lastPID;
  for (const XMLFragments::Child& child : fragments->children) {
    if (!child.isElement()) continue;  // a comment's text is no property
    const auto pidText = XMLFragments::attribute("pid", child.raw.view());
    if (!pidText) continue;
    // Pids that do not parse as integers are skipped; lastPID ends as the largest of the rest.
    if (const auto pid = IntegerText::parse(*pidText)) lastPID = std::max(lastPID.value_or(*pid), *pid);
  }

  std::string vtPrefix;
  // The prefix the root already binds is reused; otherwise "vt" is declared on the root so the
  // written lpwstr elements resolve.
  if (const auto bound = variantTypesPrefix(fragments->rootStart)) {
    vtPrefix = *bound + ":";
  } else {
    vtPrefix = "vt:";
    fragments->rootStart =
        XMLFragments::settingAttribute("xmlns:vt", OOXML::variantTypesNamespace, fragments->rootStart);
  }

  // A crafted pid near the top of the range must not make the numbering overflow.
  const auto highest = std::numeric_limits<std::int64_t>::max() - 1 - std::int64_t(marks.size());
  // With three marks, highest is max-4; a pid at max then gives firstPID max-3, and the last mark
  // takes max-1. With no pid, firstPID is 2.
  const std::int64_t firstPID = std::min(lastPID.value_or(1), highest) + 1;
  std::string added = propertyElements(marks, firstPID, fragments->rootPrefix(), vtPrefix);
  // All marks go in as one raw child; with no marks, the part only loses its AI properties.
  if (!added.empty()) fragments->children.push_back({"property", XMLFragments::Raw(std::move(added))});
  return fragments->data();
}

}  // namespace CustomProperties

}  // namespace tavlo
