/*
 * Shows each open WorkbookDocument to the AI tools through a DocumentAdapter that holds only a
 * weak pointer, so an adapter never keeps a closed document alive and answers empty values once
 * the document is gone. adapter() keeps one adapter per document address in adapters_ and drops
 * entries whose document has expired before each lookup. documents(), currentDocument() and open()
 * all go through adapter(), so the tools get the same adapter object for a document on every call.
 */
#include "Tavlo/app/AppDocumentRegistry.h"

#include <algorithm>

namespace tavlo {
namespace {

class DocumentAdapter final : public AIWorkbookDocument {
 public:
  explicit DocumentAdapter(std::weak_ptr<WorkbookDocument> document) : document_(std::move(document)) {}

  // Each accessor locks the weak pointer anew; after the document closes it answers null, no path,
  // empty names or not edited.
  std::shared_ptr<SheetSession> session() const override {
    auto document = document_.lock();
    return document ? document->session() : nullptr;
  }
  std::optional<std::string> filePath() const override {
    auto document = document_.lock();
    return document ? document->filePath() : std::nullopt;
  }
  std::string displayName() const override {
    auto document = document_.lock();
    return document ? document->displayName() : std::string();
  }
  std::string fileType() const override {
    auto document = document_.lock();
    return document ? document->fileType() : std::string();
  }
  bool isEdited() const override {
    auto document = document_.lock();
    return document && document->isEdited();
  }
  const XLSXSource* source() const override {
    auto document = document_.lock();
    return document && document->source() ? &*document->source() : nullptr;
  }
  const Workbook* baseline() const override {
    auto document = document_.lock();
    return document && document->baseline() ? &*document->baseline() : nullptr;
  }
  void bringWindowToFront() override {
    auto document = document_.lock();
    // Shows the window without activating the application, so an AI request does not take the
    // user's focus.
    if (document && document->window()) document->window()->showWithoutActivating();
  }

 private:
  std::weak_ptr<WorkbookDocument> document_;
};

}  // namespace

std::shared_ptr<AIWorkbookDocument> AppDocumentRegistry::adapter(
    const std::shared_ptr<WorkbookDocument>& document) const {
  // A null document, as when no document is in front, gives a null adapter.
  if (!document) return nullptr;
  // Forget the adapters of closed documents first, so an address used again gets a new one.
  std::erase_if(adapters_, [](const auto& entry) { return entry.second.first.expired(); });
  auto found = adapters_.find(document.get());
  if (found != adapters_.end()) return found->second.second;
  auto made = std::make_shared<DocumentAdapter>(document);
  adapters_.emplace(document.get(), std::pair{std::weak_ptr(document), made});
  return made;
}

std::vector<std::shared_ptr<AIWorkbookDocument>> AppDocumentRegistry::documents() const {
  std::vector<std::shared_ptr<AIWorkbookDocument>> result;
  for (const auto& document : controller_.documents()) result.push_back(adapter(document));
  return result;
}

std::shared_ptr<AIWorkbookDocument> AppDocumentRegistry::currentDocument() const {
  return adapter(controller_.currentDocument());
}

void AppDocumentRegistry::open(const std::string& path, Opened done) {
  std::shared_ptr<WorkbookDocument> document;
  try {
    document = controller_.openDocument(path, false);
    if (document->window()) document->window()->showWithoutActivating();
  } catch (...) {
    // A failure to open reaches `done` with a null adapter and the exception; success reaches it
    // with the adapter, so `done` runs exactly once either way.
    return done(nullptr, std::current_exception());
  }
  done(adapter(document), nullptr);
}

}  // namespace tavlo
