#pragma once
// The application's open documents as the AI tools see them: the document
// controller's workbook documents behind AIDocumentRegistry, each behind one
// AIWorkbookDocument for as long as it is open (so the AI side's weak memory of
// the workbook used last and its per-document bookkeeping keep their identity).
// It lives here, above the document library, so that library never needs the
// AI side. Main thread only.

#include <map>
#include <memory>

#include "Tavlo/ai/AIWorkbookDocument.h"
#include "Tavlo/document/DocumentController.h"

namespace tavlo {

class WorkbookDocumentRegistry : public AIDocumentRegistry {
 public:
  // The controller must outlive this.
  explicit WorkbookDocumentRegistry(DocumentController& controller) : controller_(controller) {}

  std::vector<std::shared_ptr<AIWorkbookDocument>> documents() const override;
  std::shared_ptr<AIWorkbookDocument> currentDocument() const override;
  // Opens through the controller, reading the file off the main thread (so
  // get_status answers meanwhile), and shows the window without activating
  // the application; `done` runs on a later turn of the main thread.
  void open(const std::string& path, Opened done) override;

  // The AI side's view of one open document (the same object while it stays open).
  std::shared_ptr<AIWorkbookDocument> adapter(const std::shared_ptr<WorkbookDocument>& document) const;

 private:
  // Drops the views of documents no longer in the controller's list.
  void prune() const;

  DocumentController& controller_;
  // Keyed by the document's ownership, not its address: a freed document's
  // address handed to a new one can never find the old view.
  mutable std::map<std::weak_ptr<WorkbookDocument>, std::shared_ptr<AIWorkbookDocument>,
                   std::owner_less<std::weak_ptr<WorkbookDocument>>>
      adapters_;
};

}  // namespace tavlo
