/*
 * Builds small .xlsx packages in memory for tests, and damages them in set ways. zipOf deflates a
 * list of (name, contents) parts into one archive. rels, worksheet, workbookXML, rootRels and
 * contentTypes produce the XML text of the usual parts, and dataAndOther puts them together into a
 * two-sheet workbook with optional extra parts. withBadCRC and patchCentralRecord then edit the
 * finished archive bytes directly, finding an entry's header records by scanning for their
 * signatures and names.
 */
#pragma once
// Small .xlsx packages written part by part, for the workbook reader, writer,
// verifier and structure-lock tests.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace tavlo::testing {

using Part = std::pair<std::string, std::string>;

// Entries go in the order given, each deflated and stamped with the same fixed date and time.
inline std::vector<std::uint8_t> zipOf(const std::vector<Part>& parts) {
  ZipWriter writer;
  for (const auto& [name, contents] : parts) {
    writer.addFile(name, contents, ZipWriter::Packing::deflate, DOSDateTime(0x6000, 0x5821));
  }
  return std::move(writer).finished();
}

// The package with the CRC-32 its headers record for one entry changed, so
// that the entry no longer extracts.
inline std::vector<std::uint8_t> withBadCRC(std::vector<std::uint8_t> bytes, std::string_view name) {
  // True when a record with this signature starts at `at` and the file name beginning nameAt bytes
  // in (30 in a local header, 46 in a central one) equals `name`. The bound is tested first, so
  // byte() and the name view never read past the end. The signature is read little-endian.
  const auto matches = [&](std::size_t at, std::uint32_t signature, std::size_t nameAt) {
    const auto byte = [&](std::size_t i) { return std::uint32_t(bytes[at + i]); };
    return at + nameAt + name.size() <= bytes.size() &&
           (byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24) == signature &&
           std::string_view(reinterpret_cast<const char*>(bytes.data() + at + nameAt), name.size()) == name;
  };
  // Every offset is tried, so both the local header and the central record of the entry are
  // changed. Their CRC fields still agree with each other but no longer match the data. The low
  // CRC byte sits at offset 14 in a local header and 16 in a central record. A name with no entry
  // leaves the bytes unchanged.
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (matches(at, 0x04034b50, 30)) bytes[at + 14] ^= 0x5A;  // local header
    if (matches(at, 0x02014b50, 46)) bytes[at + 16] ^= 0x5A;  // central directory
  }
  return bytes;
}

inline const std::string mainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string relNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string typeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// <Relationships> of (id, type's last segment, target[, " TargetMode=..."]) entries.
inline std::string rels(const std::vector<std::vector<std::string>>& list) {
  // The optional fourth item is pasted in as it is, so it must begin with its own space.
  std::string out =
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& r : list) {
    out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + typeBase + r[1] + "\" Target=\"" + r[2] + "\"" +
           (r.size() > 3 ? r[3] : "") + "/>";
  }
  return out + "</Relationships>";
}

inline std::string worksheet(const std::string& sheetData, const std::string& after = "") {
  return "<?xml version=\"1.0\"?><worksheet xmlns=\"" + mainNS + "\" xmlns:r=\"" + relNS + "\"><sheetData>" +
         sheetData + "</sheetData>" + after + "</worksheet>";
}

// A workbook part listing (name, sheetId, r:id[, extra attributes]) and the given tail.
inline std::string workbookXML(const std::vector<std::vector<std::string>>& sheets,
                               const std::string& tail = "", const std::string& ns = mainNS) {
  // ns replaces the main namespace, for tests of a workbook root in another namespace. A fourth
  // item gets a space put before it.
  std::string out =
      "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + relNS + "\"><sheets>";
  for (const auto& s : sheets) {
    out += "<sheet name=\"" + s[0] + "\" sheetId=\"" + s[1] + "\" r:id=\"" + s[2] + "\"" +
           (s.size() > 3 ? " " + s[3] : "") + "/>";
  }
  return out + "</sheets>" + tail + "</workbook>";
}

// The overrides name the workbook, sheet1 and calcChain parts, so any other .xml part, such as
// sheet2, falls to the application/xml default.
inline const std::string contentTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/calcChain.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>"
    "</Types>";

// Sets a 16-bit field of the named entry's central-directory record: its
// compression method at 10, the low half of its CRC at 16.
inline void patchCentralRecord(std::vector<std::uint8_t>& data, std::string_view name, std::size_t offset,
                               std::uint16_t value) {
  // Looks for the central-directory signature P K 1 2 at each offset. The name length is the
  // little-endian 16-bit field at 28, and the name starts at 46.
  for (std::size_t at = 0; at + 46 <= data.size(); ++at) {
    if (data[at] != 'P' || data[at + 1] != 'K' || data[at + 2] != 1 || data[at + 3] != 2) continue;
    const std::size_t length = data[at + 28] | (data[at + 29] << 8);
    // A length that would run past the end means a chance match inside other data, so the search
    // goes on.
    if (at + 46 + length > data.size()) continue;
    if (std::string_view(reinterpret_cast<const char*>(&data[at + 46]), length) != name) continue;
    // Only the first entry with this name is changed, low byte first, so offset must leave room
    // for two bytes inside the record.
    data[at + offset] = std::uint8_t(value & 0xFF);
    data[at + offset + 1] = std::uint8_t(value >> 8);
    return;
  }
  // Finding no central record with this name is an error rather than a silent no-op.
  throw std::invalid_argument("no entry " + std::string(name));
}

inline std::string rootRels() {
  return rels({{"rId1", "officeDocument", "xl/workbook.xml"}});
}

// A package of two sheets, "Data" and "Other", with their parts' text, plus
// extra parts.
inline std::vector<std::uint8_t> dataAndOther(const std::string& data, const std::string& other,
                                              const std::vector<Part>& extra = {}) {
  // Sheet ids 1 and 2 map through rId1 and rId2 to sheet1.xml and sheet2.xml. Extra parts are
  // stored after these, in their own order.
  std::vector<Part> parts = {
      {"[Content_Types].xml", contentTypes},
      {"_rels/.rels", rootRels()},
      {"xl/workbook.xml", workbookXML({{"Data", "1", "rId1"}, {"Other", "2", "rId2"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "worksheet", "worksheets/sheet2.xml"}})},
      {"xl/worksheets/sheet1.xml", data},
      {"xl/worksheets/sheet2.xml", other}};
  parts.insert(parts.end(), extra.begin(), extra.end());
  return zipOf(parts);
}

}  // namespace tavlo::testing
