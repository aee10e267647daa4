#pragma once
// Writers of the package's index parts: relationship elements, whole
// relationships parts, and the content-types part, new or updated in place.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavlo::PackageIndex {

inline constexpr std::string_view xmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

struct NewRelationship {
  std::string id;
  std::string type;
  std::string target;  // as it is to be written
};

// (part name without leading "/", content type)
using Override = std::pair<std::string, std::string>;

// <prefix:Relationship Id=".." Type=".." Target=".."/>; always internal.
std::string relationshipElement(const NewRelationship& relationship, std::string_view prefix = {});
// A complete new relationships part.
std::vector<std::uint8_t> relationshipsPart(std::span<const NewRelationship> relationships);
// The existing content-types part with the overrides of `removing` (lower-cased
// part names without leading "/") dropped and `overrides` appended; none when
// nothing changes. Throws XLSXWriteError::unreadablePart when it does not split.
std::optional<std::vector<std::uint8_t>> updatingContentTypes(std::span<const std::uint8_t> existing,
                                                              std::span<const Override> overrides,
                                                              const std::set<std::string>& removing);
// A complete new content-types part.
std::vector<std::uint8_t> contentTypesPart(std::span<const Override> overrides);

}  // namespace tavlo::PackageIndex
