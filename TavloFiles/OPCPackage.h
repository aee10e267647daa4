#pragma once
// A workbook package (Open Packaging Conventions) over a zip archive: parts
// found by name as other producers spell them, relationships read with their
// targets resolved to part names. Password-protected and old binary workbooks
// are recognised (never decrypted or parsed) so that they can be reported.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TavloFiles/XMLScanHandler.h"
#include "zip/ZipArchive.h"

namespace tavlo {

class MarkupBudget;

struct Relationship {
  std::string id;
  std::string type;    // empty when absent
  std::string target;  // the resolved part name, or as written when external
  bool isExternal = false;
  bool operator==(const Relationship&) const = default;
};

// Reads the relationships of one relationships part; `source` is the part they
// belong to ("" for the package's own).
class RelationshipCollector : public XMLScanHandler {
 public:
  explicit RelationshipCollector(std::string source) : source(std::move(source)) {}

  std::string source;
  std::vector<Relationship> relationships;

  void start(std::string_view name, const XMLAttributes& attributes) override;
  void end(std::string_view, std::string_view) override {}
};

class OPCPackage {
 public:
  // Throws XLSXError: zip failures, passwordProtected, legacyExcelFormat.
  explicit OPCPackage(std::vector<std::uint8_t> data, ZipLimits limits = {});
  explicit OPCPackage(std::span<const std::uint8_t> data, ZipLimits limits = {})
      : OPCPackage(std::vector<std::uint8_t>(data.begin(), data.end()), limits) {}

  const ZipArchive& zip() const { return zip_; }
  // The entries that name lookups reach, in archive order: what a save copies
  // and its verifier compares. A later entry whose name (as stored, or once
  // decoded) an earlier one already has is never read, and copying it would
  // make the written archive hold the name twice, so it is left out here.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Lower-cased part name → the entry name as stored; directories left out.
  const std::unordered_map<std::string, std::string>& lowercasedNames() const { return lowercasedNames_; }

  // The stored entry name of a part: exact first, then ignoring case.
  std::optional<std::string> actualName(std::string_view part) const;
  // The part's uncompressed bytes; throws XLSXError (missingPart, zip).
  std::vector<std::uint8_t> data(std::string_view part) const;
  // The same in pieces, for a part too large to hold whole: the sink has seen
  // every byte when the CRC is checked; throws as `data`.
  void dataInPieces(std::string_view part, const std::function<void(std::string_view)>& sink) const;
  // Scans the part straight from the archive in pieces; throws XLSXError. A
  // part of at least `relayFrom` inflated bytes is scanned on a second thread
  // while the handler runs on this one (XMLEventRelay). The markup counts
  // against `budget`, when given.
  void scan(std::string_view part, XMLScanHandler& handler,
            std::int64_t relayFrom = std::numeric_limits<std::int64_t>::max(),
            MarkupBudget* budget = nullptr) const;

  // "xl/_rels/workbook.xml.rels" for "xl/workbook.xml"; "_rels/.rels" for "".
  static std::string relationshipsPath(std::string_view part);
  // The part name that a relative or absolute target of `source` points to.
  static std::string resolveTarget(std::string_view target, std::string_view source);

 private:
  explicit OPCPackage(ZipArchive zip);

  ZipArchive zip_;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, std::string> lowercasedNames_;
};

// Percent-decoding as URLs use it; none for an invalid escape or bytes that
// are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace tavlo
