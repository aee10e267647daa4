/*
 * Opens a package from its bytes, turning a file the zip reader rejects but that starts with the
 * compound signature into a password or legacy-format error. It indexes the archive's entries
 * under their exact names and under lowercased names. Parts are read whole, handed out in pieces,
 * or scanned by one of two scanners chosen by the part's size. Relationship targets are resolved
 * into package paths relative to the part that holds them.
 */
#include "TavloFiles/OPCPackage.h"

#include <algorithm>
#include <functional>

#include "TavloFiles/RegexClasses.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLEventRelay.h"
#include "TavloFiles/XMLScanner.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

constexpr std::string_view compoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// False when the bytes are shorter than the prefix; bytes and chars are compared as unsigned
// values.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// A compound file holding the stream that carries an encrypted package.
bool holdsEncryptedPackage(std::span<const std::uint8_t> bytes) {
  std::string needle;
  // The stream name with a zero byte after each character, as a little-endian UTF-16 name is
  // stored.
  for (const char c : std::string_view("EncryptedPackage")) needle += {c, '\0'};
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const auto* end = begin + bytes.size();
  return std::search(begin, end, searcher) != end;
}

ZipArchive openArchive(std::vector<std::uint8_t> data, ZipLimits limits) {
  // Kept only for the rare file that may be a compound file, to look into it
  // once the zip reader has said it is not a zip archive.
  std::optional<std::vector<std::uint8_t>> compound;
  // Copied before `data` is moved into the ZipArchive; otherwise the bytes would be gone by the
  // time the catch looks into them.
  if (startsWith(data, compoundSignature)) compound = data;
  try {
    return ZipArchive(std::move(data), limits);
  } catch (const ZipError& error) {
    // Other zip errors, and a non-zip without the signature, are wrapped as XLSXError::zip.
    if (error.kind() == ZipError::Kind::notAZip && compound) {
      if (holdsEncryptedPackage(*compound)) throw XLSXError::passwordProtected();
      throw XLSXError::legacyExcelFormat();
    }
    throw XLSXError::zip(error);
  }
}

// Empty components are skipped, so leading, trailing and doubled slashes vanish: "a//b/" gives
// {"a", "b"}. The views point into `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) result.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return result;
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two hex digits after it: "a%20b" gives "a b", while "a%2" or "%zz" gives
    // nullopt.
    if (i + 2 >= text.size() || !RegexClasses::isHexDigit(text[i + 1]) ||
        !RegexClasses::isHexDigit(text[i + 2])) {
      return std::nullopt;
    }
    out += char(RegexClasses::hexValue(text[i + 1]) * 16 + RegexClasses::hexValue(text[i + 2]));
    i += 2;
  }
  // Decoded bytes that are not valid UTF-8, such as a lone "%FF", reject the whole text.
  if (!Text::isValidUTF8(out)) return std::nullopt;
  return out;
}

void RelationshipCollector::start(std::string_view name, const XMLAttributes& attributes) {
  if (name != "Relationship") return;
  const auto id = attributes["Id"];
  const auto target = attributes["Target"];
  // A Relationship with no Id or Target is skipped; a missing Type becomes empty.
  if (!id || !target) return;
  Relationship relationship;
  relationship.id = std::string(*id);
  relationship.type = std::string(attributes["Type"].value_or(""));
  relationship.isExternal = attributes["TargetMode"] == "External";
  relationship.target =
      relationship.isExternal ? std::string(*target) : OPCPackage::resolveTarget(*target, source);
  relationships.push_back(std::move(relationship));
}

OPCPackage::OPCPackage(std::vector<std::uint8_t> data, ZipLimits limits)
    : OPCPackage(openArchive(std::move(data), limits)) {}

OPCPackage::OPCPackage(ZipArchive zip) : zip_(std::move(zip)) {
  entries_.reserve(zip_.entries().size());
  for (const ZipEntry& entry : zip_.entries()) {
    // One entry per name: the one the archive's own lookup returns for that name.
    if (zip_.entry(entry.name) == &entry) entries_.push_back(entry);
  }
  for (const ZipEntry& entry : zip_.entries()) {
    if (entry.isDirectory()) continue;
    // try_emplace keeps the first entry for each lowercased name; later case variants are ignored.
    lowercasedNames_.try_emplace(Text::lowercased(entry.name), entry.name);
  }
}

std::optional<std::string> OPCPackage::actualName(std::string_view part) const {
  // An exact match wins; only then is the name matched without regard to case.
  if (zip_.entry(part) != nullptr) return std::string(part);
  const auto found = lowercasedNames_.find(Text::lowercased(part));
  if (found == lowercasedNames_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::uint8_t> OPCPackage::data(std::string_view part) const {
  const auto name = actualName(part);
  if (!name) throw XLSXError::missingPart(std::string(part));
  try {
    return zip_.contents(*zip_.entry(*name));
  } catch (const ZipError& error) {
    throw XLSXError::zip(error);
  }
}

void OPCPackage::dataInPieces(std::string_view part,
                              const std::function<void(std::string_view)>& sink) const {
  const auto name = actualName(part);
  if (!name) throw XLSXError::missingPart(std::string(part));
  try {
    zip_.contentsInChunks(*zip_.entry(*name), [&](std::span<const std::uint8_t> piece) {
      sink(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
    });
  } catch (const ZipError& error) {
    throw XLSXError::zip(error);
  }
}

void OPCPackage::scan(std::string_view part, XMLScanHandler& handler, std::int64_t relayFrom,
                      MarkupBudget* budget) const {
  const auto name = actualName(part);
  if (!name) throw XLSXError::missingPart(std::string(part));
  const ZipEntry& entry = *zip_.entry(*name);
  // Entries whose uncompressed size is at least `relayFrom` go through XMLEventRelay, smaller ones
  // through XMLScanner.
  if (entry.uncompressedSize >= relayFrom) {
    XMLEventRelay::scan(zip_, entry, part, handler, budget);
  } else {
    XMLScanner::scan(zip_, entry, part, handler, budget);
  }
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a name with no slash gives
// "_rels/<name>.rels".
std::string OPCPackage::relationshipsPath(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

std::string OPCPackage::resolveTarget(std::string_view target, std::string_view source) {
  // A target that does not decode is used as written.
  const std::string decoded = percentDecoded(target).value_or(std::string(target));
  std::vector<std::string_view> path;
  if (!decoded.starts_with('/')) {
    // A relative target starts from the source's folder: from "xl/workbook.xml",
    // "worksheets/s.xml" gives "xl/worksheets/s.xml".
    path = components(source);
    if (!path.empty()) path.pop_back();
  }
  for (const std::string_view component : components(decoded)) {
    if (component == ".") continue;
    if (component == "..") {
      // ".." never climbs above the package root: from "xl/workbook.xml", "../../a.xml" gives
      // "a.xml".
      if (!path.empty()) path.pop_back();
      continue;
    }
    path.push_back(component);
  }
  std::string result;
  for (const std::string_view component : path) {
    if (!result.empty()) result += '/';
    result += component;
  }
  // The result never has a leading slash, so "/xl/x.xml" gives "xl/x.xml".
  return result;
}

}  // namespace tavlo
