/*
 * Keeps the controller's list of open documents and opens files into it, either at once or with
 * the read done on a std::async thread and the rest finished by a task posted to the main
 * executor. Opening first looks for a document already open at the same resolved path. Otherwise a
 * WorkbookDocument is made, added, given its window controllers and made current through install
 * and show. Closing and the quit review wait for canClose answers that come in callbacks, so the
 * review re-enters reviewNext once per answer, and reviewing_ keeps a second review from starting
 * meanwhile.
 */
#include "Tavlo/document/DocumentController.h"

#include <algorithm>
#include <chrono>

namespace tavlo {

std::shared_ptr<WorkbookDocument> DocumentController::currentDocument() const {
  // When the weak current_ has expired, the last document in the list stands in for it; an empty
  // list gives nullptr.
  if (auto current = current_.lock()) return current;
  return documents_.empty() ? nullptr : documents_.back();
}

void DocumentController::setCurrentDocument(const std::shared_ptr<WorkbookDocument>& document) {
  current_ = document;
}

std::shared_ptr<WorkbookDocument> DocumentController::documentForPath(const std::string& path) const {
  // Both sides go through resolvedTarget so two names of one file compare equal; documents without
  // a path never match.
  std::string wanted = SafeReplace::resolvedTarget(path);
  for (const auto& document : documents_)
    if (document->filePath() && SafeReplace::resolvedTarget(*document->filePath()) == wanted) return document;
  return nullptr;
}

std::shared_ptr<WorkbookDocument> DocumentController::makeDocument(const std::string& path,
                                                                   const std::string& typeName) {
  auto document = std::make_shared<WorkbookDocument>(environment_);
  document->read(path, typeName);
  return document;
}

DocumentController::~DocumentController() {
  // Resetting alive_ first makes any finish task still queued see its weak pointer expired and
  // return. Clearing reads_ then destroys the std::async futures, each of which blocks until its
  // thread ends.
  alive_.reset();
  reads_.clear();  // each waits for its read to end
}

std::shared_ptr<WorkbookDocument> DocumentController::show(const std::shared_ptr<WorkbookDocument>& open,
                                                           bool display) {
  if (display && open->window()) open->window()->show();
  current_ = open;
  return open;
}

std::shared_ptr<WorkbookDocument> DocumentController::install(std::shared_ptr<WorkbookDocument> document,
                                                              bool display) {
  addDocument(document);
  document->makeWindowControllers();
  return show(document, display);
}

std::shared_ptr<WorkbookDocument> DocumentController::openDocument(const std::string& path, bool display) {
  if (auto open = documentForPath(path)) return show(open, display);
  return install(makeDocument(path, DocumentLoader::typeForPath(path)), display);
}

void DocumentController::openDocumentInBackground(const std::string& path, bool display, Opened done) {
  if (auto open = documentForPath(path)) return done(show(open, display), nullptr);
  // A zero wait only polls, so this drops just the futures whose threads have ended; without it
  // reads_ would grow with every background open.
  std::erase_if(reads_, [](const std::future<void>& read) {
    return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  const std::string type = DocumentLoader::typeForPath(path);
  auto finish = [this, alive = std::weak_ptr<bool>(alive_), path, type, display, done](
                    std::shared_ptr<WorkbookDocument::Fetched> fetched, std::exception_ptr error) {
    // The controller is gone, so done is never called for this read.
    if (alive.expired()) return;
    if (error) return done(nullptr, error);
    // The user may have opened the file meanwhile.
    if (auto open = documentForPath(path)) return done(show(open, display), nullptr);
    // If adopt or install throws, the error reaches done instead of escaping the posted task.
    try {
      auto document = std::make_shared<WorkbookDocument>(environment_);
      document->adopt(path, type, std::move(*fetched));
      done(install(std::move(document), display), nullptr);
    } catch (...) {
      done(nullptr, std::current_exception());
    }
  };
  MainExecutor& executor = environment_.executor;
  // The finishing work moves to the main thread whole: nothing the caller gave
  // is released on the reading thread.
  reads_.push_back(
      std::async(std::launch::async, [&executor, path, type, finish = std::move(finish)]() mutable {
        std::shared_ptr<WorkbookDocument::Fetched> fetched;
        std::exception_ptr error;
        try {
          // The fetch runs on the worker thread, and any exception it throws is carried across as
          // an exception_ptr.
          fetched = std::make_shared<WorkbookDocument::Fetched>(WorkbookDocument::fetch(path, type));
        } catch (...) {
          error = std::current_exception();
        }
        executor.post(
            [finish = std::move(finish), fetched = std::move(fetched), error] { finish(fetched, error); });
      }));
}

void DocumentController::addDocument(std::shared_ptr<WorkbookDocument> document) {
  // A document already in the list is not added again, so it keeps a single entry.
  if (std::find(documents_.begin(), documents_.end(), document) == documents_.end())
    documents_.push_back(std::move(document));
}

void DocumentController::closeDocument(const std::shared_ptr<WorkbookDocument>& document) {
  document->close();
  // Erase-remove drops every entry equal to this pointer.
  documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
}

std::vector<std::shared_ptr<WorkbookDocument>> DocumentController::editedDocuments() const {
  std::vector<std::shared_ptr<WorkbookDocument>> edited;
  for (const auto& document : documents_)
    if (document->isEdited()) edited.push_back(document);
  return edited;
}

void DocumentController::askToCloseDocument(const std::shared_ptr<WorkbookDocument>& document,
                                            std::function<void(bool)> done) {
  // The callback may run on a later turn, and its copy of document keeps that document alive until
  // the answer comes.
  document->canClose([this, document, done](bool may) {
    if (may) closeDocument(document);
    if (done) done(may);
  });
}

void DocumentController::reviewUnsavedDocuments(std::function<void(bool)> done) {
  if (reviewing_) {
    if (done) done(false);
    return;
  }
  reviewing_ = true;
  reviewNext(std::move(done));
}

void DocumentController::reviewNext(std::function<void(bool)> done) {
  // The list is looked at afresh each time: answers come on later turns, and
  // documents may have been opened or closed meanwhile. Every window's
  // typing is taken in first: a field's composition may be all there is, with
  // no edit open yet, and is as much to ask about as any other.
  for (const auto& document : documents_) {
    if (const auto session = document->session(); session && session->keepComposition)
      session->keepComposition();
  }
  std::shared_ptr<WorkbookDocument> next;
  for (const auto& document : documents_) {
    // A document needs an answer when it is edited or when its session still has an edit open.
    if (document->isEdited() || (document->session() && document->session()->editing())) {
      next = document;
      break;
    }
  }
  if (!next) {
    // The loop works on a copy because closeDocument erases from documents_.
    auto rest = documents_;
    for (const auto& document : rest) closeDocument(document);
    reviewing_ = false;
    if (done) done(true);
    return;
  }
  if (next->window()) next->window()->show();
  current_ = next;
  // A closed answer starts a fresh scan from the front of the list. A refusal clears reviewing_,
  // so a later review can start, and reports false.
  askToCloseDocument(next, [this, done](bool closed) {
    if (!closed) {
      reviewing_ = false;
      if (done) done(false);
      return;
    }
    reviewNext(done);
  });
}

}  // namespace tavlo
