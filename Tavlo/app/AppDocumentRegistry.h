#pragma once
// The application's open documents as the AI tools see them: every workbook
// document of the document controller, the one in front, and opening a file
// with its window shown but the application not activated. Each document is
// seen through one lasting adapter, so the tools' memory of the workbook used
// last holds while the document is open.

#include <map>
#include <memory>

#include "Tavlo/ai/AIWorkbookDocument.h"
#include "Tavlo/document/DocumentController.h"

namespace tavlo {

class AppDocumentRegistry final : public AIDocumentRegistry {
 public:
  explicit AppDocumentRegistry(DocumentController& controller) : controller_(controller) {}

  std::vector<std::shared_ptr<AIWorkbookDocument>> documents() const override;
  std::shared_ptr<AIWorkbookDocument> currentDocument() const override;
  void open(const std::string& path, Opened done) override;

  // The adapter of an open document (made on first use).
  std::shared_ptr<AIWorkbookDocument> adapter(const std::shared_ptr<WorkbookDocument>& document) const;

 private:
  DocumentController& controller_;
  mutable std::map<const WorkbookDocument*,
                   std::pair<std::weak_ptr<WorkbookDocument>, std::shared_ptr<AIWorkbookDocument>>>
      adapters_;
};

}  // namespace tavlo
