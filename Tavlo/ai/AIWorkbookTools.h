#pragma once
// The workbook tools: get_status (what is open), open_file, show (point the
// user at a range) and save_copy (a verified copy of a workbook in a new file,
// never over an existing one). Handlers run on the main thread, called by the
// router; they read their arguments through AIToolArguments and find their
// workbook through AIWorkbooks.

#include <optional>
#include <string>
#include <string_view>

#include "Tavlo/ai/AIToolError.h"
#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/ai/AIWorkbooks.h"
#include "core/model/AIAuthorship.h"
#include "core/model/CellAddress.h"
#include "platform/JSONValue.h"

namespace tavlo {

class AIWorkbookTools {
 public:
  // `appInfo` is the application's information file (version and build date).
  AIWorkbookTools(AIWorkbooks& workbooks, std::optional<JSONValue> appInfo);

  // Installs the four handlers.
  void registerWith(AIToolRouter& router);

  JSONValue getStatus(const JSONValue& arguments);
  void openFile(const JSONValue& arguments, AIToolRouter::Done done);
  JSONValue show(const JSONValue& arguments);
  JSONValue saveCopy(const JSONValue& arguments);

  // {"version", "built"?}
  JSONValue appStatus() const;
  // The eight keys of an open workbook; {} for a document without a session.
  JSONValue workbookStatus(const AIWorkbookDocument& document, bool isCurrent) const;
  static JSONValue sheetStatus(const Sheet& sheet);

 private:
  AIWorkbooks& workbooks_;
  std::optional<JSONValue> appInfo_;
};

// "client (model)", the client alone, or "the user".
std::string authorText(const AIAuthorship::Mark::Author& author);

// The refusal of a text file of `range` of the sheet that the writer found too
// large: what does not fit and the limit it passes, then `instead`, what to do.
AIToolError textFileTooLarge(const std::string& sheet, const CellRange& range, std::string_view instead);

}  // namespace tavlo
