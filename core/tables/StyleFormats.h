#pragma once
// The number-format code of a cell's style and whether it shows dates, worked
// out once per style index rather than once per cell: a table of 200,000 rows
// usually has a handful of styles.

#include <memory>
#include <string>
#include <unordered_map>

#include "core/formats/FormatCode.h"
#include "core/model/StyleTable.h"

namespace tavlo {

class StyleFormats {
 public:
  struct Entry {
    std::string code;  // custom, else built in, else "General"
    std::shared_ptr<const FormatCode> parsed;
    bool isDate = false;  // the first section shows dates
  };

  explicit StyleFormats(const StyleTable& styles) : styles_(styles) {}

  const Entry& of(int styleIndex);

 private:
  const StyleTable& styles_;
  std::unordered_map<int, Entry> cache_;
};

}  // namespace tavlo
