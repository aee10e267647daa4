/*
 * Builds the package's index parts as UTF-8 bytes by joining strings: relationship and override
 * elements go through one attribute writer that escapes every value, and each whole new part
 * begins with the XML declaration and a newline. updatingContentTypes works on an existing
 * content-types part instead: it splits the part into its root's children, drops the overrides
 * named in `removing`, appends new ones in the root's own prefix, and joins the part again, so the
 * rest of its markup stays as it was.
 */
#include "TavloFiles/PackageIndex.h"

#include "TavloFiles/OOXML.h"
#include "TavloFiles/OPCPackage.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLFragments.h"
#include "platform/Text.h"

namespace tavlo::PackageIndex {

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += XMLFragments::escapeAttribute(value);
  out += '"';
}

std::string overrideElement(const Override& entry, std::string_view prefix) {
  std::string out = "<" + std::string(prefix) + "Override";
  // Override holds part names without the leading slash, so it is added here: "xl/workbook.xml" is
  // written as PartName="/xl/workbook.xml".
  appendAttribute(out, "PartName", "/" + entry.first);
  appendAttribute(out, "ContentType", entry.second);
  out += "/>";
  return out;
}

std::string start() {
  return std::string(xmlDeclaration) + "\n";
}

}  // namespace

std::string relationshipElement(const NewRelationship& relationship, std::string_view prefix) {
  std::string out = "<" + std::string(prefix) + "Relationship";
  appendAttribute(out, "Id", relationship.id);
  appendAttribute(out, "Type", relationship.type);
  appendAttribute(out, "Target", relationship.target);
  out += "/>";
  return out;
}

std::vector<std::uint8_t> relationshipsPart(std::span<const NewRelationship> relationships) {
  std::string out =
      start() + "<Relationships xmlns=\"" + std::string(OOXML::packageRelationshipsNamespace) + "\">";
  for (const NewRelationship& relationship : relationships) out += relationshipElement(relationship);
  out += "</Relationships>";
  return bytes(out);
}

std::optional<std::vector<std::uint8_t>> updatingContentTypes(std::span<const std::uint8_t> existing,
                                                              std::span<const Override> overrides,
                                                              const std::set<std::string>& removing) {
  auto fragments = XMLFragments::fromData(existing);
  if (!fragments) throw XLSXWriteError::unreadablePart("[Content_Types].xml");

  // Only Override children that have a PartName can be dropped. The name loses its leading slash,
  // is percent-decoded (kept as written when decoding fails) and is lower-cased before the lookup,
  // so "/XL/Book%201.xml" matches "xl/book 1.xml" in `removing`.
  const auto dropped = [&](const XMLFragments::Child& child) {
    if (child.name != "Override") return false;
    const auto partName = XMLFragments::attribute("PartName", child.raw.view());
    if (!partName) return false;
    std::string_view name = *partName;
    if (name.starts_with('/')) name.remove_prefix(1);
    const std::string decoded = percentDecoded(name).value_or(std::string(name));
    return removing.contains(Text::lowercased(decoded));
  };
  const std::size_t before = fragments->children.size();
  std::erase_if(fragments->children, dropped);
  // When nothing was removed and nothing is to be added, the caller gets none and can keep the
  // part's bytes as they are.
  if (fragments->children.size() == before && overrides.empty()) return std::nullopt;

  // New overrides take the root's prefix, placed before "Override" exactly as returned, so they
  // share the namespace of the children already there.
  const std::string prefix = fragments->rootPrefix();
  for (const Override& entry : overrides) {
    fragments->children.push_back({"Override", XMLFragments::Raw(overrideElement(entry, prefix))});
  }
  return fragments->data();
}

std::vector<std::uint8_t> contentTypesPart(std::span<const Override> overrides) {
  std::string out =
      start() + "<Types xmlns=\"" + std::string(OOXML::contentTypesNamespace) + "\">" +
      "<Default Extension=\"rels\" ContentType=\"" + std::string(OOXML::ContentType::relationships) +
      "\"/><Default Extension=\"xml\" ContentType=\"" + std::string(OOXML::ContentType::xml) + "\"/>";
  // Empty prefix: the new root binds the content-types namespace as its default.
  for (const Override& entry : overrides) out += overrideElement(entry, {});
  out += "</Types>";
  return bytes(out);
}

}  // namespace tavlo::PackageIndex
