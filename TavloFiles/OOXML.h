#pragma once
// The fixed names of the Office Open XML formats that the package and workbook
// code reads and writes: XML namespaces, relationship types and content types.

#include <string_view>

namespace tavlo::OOXML {

// --- XML namespaces ----------------------------------------------------------------

inline constexpr std::string_view spreadsheetNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The same in a Strict package, which the writer refuses.
inline constexpr std::string_view strictSpreadsheetNamespace =
    "http://purl.oclc.org/ooxml/spreadsheetml/main";
// Of the r: attributes (r:id) that point through a part's relationships.
inline constexpr std::string_view officeRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Of the relationships parts themselves (_rels/*.rels).
inline constexpr std::string_view packageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view contentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view customPropertiesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr std::string_view variantTypesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr std::string_view extendedPropertiesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr std::string_view corePropertiesNamespace =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";

// --- Relationship types ------------------------------------------------------------

// A relationship type is matched by its last segment, the name after the final
// "/", so that Strict and transitional packages both match; types are written
// as relationshipTypeBase followed by that name.
inline constexpr std::string_view relationshipTypeBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

namespace RelationshipName {
inline constexpr std::string_view officeDocument = "officeDocument";
inline constexpr std::string_view worksheet = "worksheet";
inline constexpr std::string_view styles = "styles";
inline constexpr std::string_view sharedStrings = "sharedStrings";
inline constexpr std::string_view theme = "theme";
inline constexpr std::string_view calcChain = "calcChain";
inline constexpr std::string_view customProperties = "custom-properties";
inline constexpr std::string_view extendedProperties = "extended-properties";
}  // namespace RelationshipName

// The one type written outside relationshipTypeBase.
inline constexpr std::string_view corePropertiesRelationshipType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

// --- Content types -----------------------------------------------------------------

namespace ContentType {
inline constexpr std::string_view relationships = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view xml = "application/xml";
inline constexpr std::string_view workbook =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view worksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view sharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view styles =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view customProperties =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";
inline constexpr std::string_view coreProperties =
    "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::string_view extendedProperties =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
}  // namespace ContentType

}  // namespace tavlo::OOXML
