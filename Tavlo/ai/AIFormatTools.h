#pragma once
// format_cells: the look of a range of one of the AI's sheets (number format,
// bold, italic, colours, alignment, wrapping, merging), the width of its
// columns and the sheet's frozen panes, all in one undoable AI change. The
// handler runs on the main thread, called by the router.

#include <cstdint>

#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/ai/AIWorkbooks.h"
#include "platform/JSONValue.h"

namespace tavlo {

class AIFormatTools {
 public:
  // The most cells one style change may cover, and the most it marks as touched.
  static constexpr std::int64_t maxStyledCells = 50'000;
  static constexpr std::int64_t maxMarkedCells = 10'000;

  // `workbooks` must outlive this.
  explicit AIFormatTools(AIWorkbooks& workbooks) : workbooks_(workbooks) {}

  void registerWith(AIToolRouter& router);

  JSONValue formatCells(const JSONValue& arguments);

 private:
  AIWorkbooks& workbooks_;
};

}  // namespace tavlo
