#pragma once
// edit_rows_columns: whole rows or columns of one of the AI's sheets, either
// inserted or deleted (cells move and every formula that refers to them is
// rewritten) or given another look (width, height, a size fitted to the
// content, hidden or shown, frozen panes). Each call is one undoable AI
// change. The handler runs on the main thread, called by the router.

#include <cstdint>
#include <functional>
#include <memory>

#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/ai/AIWorkbooks.h"
#include "display/TextMeasurer.h"
#include "platform/JSONValue.h"

namespace tavlo {

class AIRowColumnTools {
 public:
  // The most rows one call may resize, hide or fit.
  static constexpr std::int64_t maxLookRows = 100'000;

  // Makes the text measurer an autofit measures with (a fresh font book per call).
  using MeasurerFactory = std::function<std::unique_ptr<TextMeasurer>()>;

  // `workbooks` must outlive this.
  AIRowColumnTools(AIWorkbooks& workbooks, MeasurerFactory fonts)
      : workbooks_(workbooks), fonts_(std::move(fonts)) {}

  void registerWith(AIToolRouter& router);

  JSONValue editRowsColumns(const JSONValue& arguments);

 private:
  AIWorkbooks& workbooks_;
  MeasurerFactory fonts_;
};

}  // namespace tavlo
