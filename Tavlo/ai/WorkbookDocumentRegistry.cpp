/*
 * Gives the AI side one DocumentView per open workbook document, stored in adapters_ under the
 * document's ownership. adapter() first prunes the views of documents that are freed or gone from
 * the controller's list, detaching each one. It then returns the stored view or makes one, so
 * documents() and currentDocument() yield the same view for a document while it stays open. open()
 * asks the controller to read the file in the background and hands `done` either the view or the
 * error.
 */
#include "Tavlo/ai/WorkbookDocumentRegistry.h"

#include <algorithm>
#include <filesystem>

namespace tavlo {

namespace {

// Holds the document weakly and lets go of it once it is closed: a view the AI
// side kept past closing answers like a document without a window, and never
// keeps a closed document alive or reachable.
class DocumentView final : public AIWorkbookDocument {
 public:
  explicit DocumentView(const std::shared_ptr<WorkbookDocument>& document) : document_(document) {}

  // After detach every accessor answers as for a closed document: null session and source, no
  // path, empty names, not edited.
  void detach() { document_.reset(); }

  std::shared_ptr<SheetSession> session() const override {
    auto document = document_.lock();
    return document ? document->session() : nullptr;
  }
  std::optional<std::string> filePath() const override {
    auto document = document_.lock();
    if (!document || !document->filePath()) return std::nullopt;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(*document->filePath(), error);
    // An absolute, lexically normal path: with the current folder /w, "a/../b.xlsx" gives
    // "/w/b.xlsx". If making it absolute fails, the stored path is returned as is.
    return error ? *document->filePath() : absolute.lexically_normal().string();
  }
  std::string displayName() const override {
    auto document = document_.lock();
    return document ? document->displayName() : "";
  }
  std::string fileType() const override {
    auto document = document_.lock();
    return document ? document->fileType() : "";
  }
  bool isEdited() const override {
    auto document = document_.lock();
    return document && document->isEdited();
  }
  const XLSXSource* source() const override {
    auto document = document_.lock();
    // A package that cannot take a save of its own is copied as a new one.
    return document && document->source() && !document->updateRefusal() ? &*document->source() : nullptr;
  }
  const Workbook* baseline() const override {
    auto document = document_.lock();
    return document && document->baseline() ? &*document->baseline() : nullptr;
  }
  void bringWindowToFront() override {
    auto document = document_.lock();
    if (document && document->window()) document->window()->showWithoutActivating();
  }

 private:
  std::weak_ptr<WorkbookDocument> document_;
};

}  // namespace

void WorkbookDocumentRegistry::prune() const {
  const auto& open = controller_.documents();
  std::erase_if(adapters_, [&](const auto& entry) {
    auto document = entry.first.lock();
    // A document still alive but no longer in the controller's list counts as closed too.
    // Detaching before the erase cuts off any copy of the view the AI side still holds. The cast
    // holds because adapter() makes every stored view.
    bool closed = !document || std::find(open.begin(), open.end(), document) == open.end();
    if (closed) std::static_pointer_cast<DocumentView>(entry.second)->detach();
    return closed;
  });
}

std::shared_ptr<AIWorkbookDocument> WorkbookDocumentRegistry::adapter(
    const std::shared_ptr<WorkbookDocument>& document) const {
  // A null document gives a null view, before any pruning.
  if (!document) return nullptr;
  prune();
  // operator[] adds an empty slot for a new document, which the next line fills.
  auto& view = adapters_[document];
  if (!view) view = std::make_shared<DocumentView>(document);
  return view;
}

std::vector<std::shared_ptr<AIWorkbookDocument>> WorkbookDocumentRegistry::documents() const {
  std::vector<std::shared_ptr<AIWorkbookDocument>> views;
  // Each call to adapter() prunes again; the views follow the controller's order.
  for (const auto& document : controller_.documents()) views.push_back(adapter(document));
  return views;
}

std::shared_ptr<AIWorkbookDocument> WorkbookDocumentRegistry::currentDocument() const {
  return adapter(controller_.currentDocument());
}

void WorkbookDocumentRegistry::open(const std::string& path, Opened done) {
  auto opened = [this, done](std::shared_ptr<WorkbookDocument> document, std::exception_ptr error) {
    // On failure `done` gets no view. On success the window is shown without activating the
    // application before the view is handed over.
    if (error) return done(nullptr, error);
    if (document->window()) document->window()->showWithoutActivating();
    done(adapter(document), nullptr);
  };
  try {
    controller_.openDocumentInBackground(path, false, opened);
  } catch (...) {
    done(nullptr, std::current_exception());
  }
}

}  // namespace tavlo
