/*
 * Fills each style index's entry on its first lookup, reading its format code, parsing it and
 * marking a date first section; later lookups return the stored entry.
 */
#include "core/tables/StyleFormats.h"

#include "core/formats/FormatCodeCache.h"

namespace tavlo {

const StyleFormats::Entry& StyleFormats::of(int styleIndex) {
  auto [it, inserted] = cache_.try_emplace(styleIndex);
  if (inserted) {
    Entry& entry = it->second;
    entry.code = styles_.formatCode(styleIndex);
    entry.parsed = FormatCodeCache::shared().sections(entry.code);
    entry.isDate = entry.parsed->sections.front().kind == FormatSection::Kind::date;
  }
  return it->second;
}

}  // namespace tavlo
