#pragma once
// Small .xlsx packages written part by part, for the workbook reader, writer,
// verifier and structure-lock tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace tavlo::testing {

using Part = std::pair<std::string, std::string>;

inline std::vector<std::uint8_t> zipOf(const std::vector<Part>& parts) {
  ZipWriter writer;
  for (const auto& [name, contents] : parts) {
    writer.addFile(name, contents, ZipWriter::Packing::deflate, DOSDateTime(0x6000, 0x5821));
  }
  return std::move(writer).finished();
}

inline const std::string mainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string relNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string typeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// <Relationships> of (id, type's last segment, target[, " TargetMode=..."]) entries.
inline std::string rels(const std::vector<std::vector<std::string>>& list) {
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
  std::string out =
      "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + relNS + "\"><sheets>";
  for (const auto& s : sheets) {
    out += "<sheet name=\"" + s[0] + "\" sheetId=\"" + s[1] + "\" r:id=\"" + s[2] + "\"" +
           (s.size() > 3 ? " " + s[3] : "") + "/>";
  }
  return out + "</sheets>" + tail + "</workbook>";
}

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

inline std::string rootRels() {
  return rels({{"rId1", "officeDocument", "xl/workbook.xml"}});
}

}  // namespace tavlo::testing
