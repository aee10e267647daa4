#pragma once
// edit_sheet (rename, move or delete one of the AI's own sheets) and undo (the
// AI's last change, or its whole round, but only while nobody else changed the
// workbook since: an AI never takes back the user's work). Handlers run on the
// main thread, called by the router.

#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/ai/AIWorkbooks.h"
#include "platform/JSONValue.h"

namespace tavlo {

class AISheetTools {
 public:
  // `workbooks` must outlive this.
  explicit AISheetTools(AIWorkbooks& workbooks) : workbooks_(workbooks) {}

  void registerWith(AIToolRouter& router);

  JSONValue editSheet(const JSONValue& arguments);
  JSONValue undo(const JSONValue& arguments);

 private:
  AIWorkbooks& workbooks_;
};

}  // namespace tavlo
