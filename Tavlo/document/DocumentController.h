#pragma once
// The application's list of open documents, in the order they were opened,
// and the current (front) one. Opening a file that is already open returns its
// document; the type name comes from the file's extension.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/document/WorkbookDocument.h"

namespace tavlo {

class DocumentController {
 public:
  // The document opened, or why it did not open.
  using Opened = std::function<void(std::shared_ptr<WorkbookDocument>, std::exception_ptr)>;

  explicit DocumentController(DocumentEnvironment& environment) : environment_(environment) {}
  // Waits for files still being read in the background; their documents are not made.
  ~DocumentController();
  DocumentController(const DocumentController&) = delete;
  DocumentController& operator=(const DocumentController&) = delete;

  const std::vector<std::shared_ptr<WorkbookDocument>>& documents() const { return documents_; }
  // The document in front; none when no document is open.
  std::shared_ptr<WorkbookDocument> currentDocument() const;
  void setCurrentDocument(const std::shared_ptr<WorkbookDocument>& document);

  // The open document of the file (links followed, so two names of one file find it).
  std::shared_ptr<WorkbookDocument> documentForPath(const std::string& path) const;

  // Opens the file: its open document, or a new one read, added and given its
  // window (shown when `display`). Throws the read's error; nothing is added then.
  std::shared_ptr<WorkbookDocument> openDocument(const std::string& path, bool display = true);
  // The same, with the file read and recalculated on another thread so the
  // main thread stays free meanwhile; the document is made, added and given
  // its window on the main thread, where `done` runs, on a later turn (at once
  // for a file already open). The executor of the environment must outlive this.
  void openDocumentInBackground(const std::string& path, bool display, Opened done);
  // A document read from the file under the type name, not added to the list.
  std::shared_ptr<WorkbookDocument> makeDocument(const std::string& path, const std::string& typeName);

  void addDocument(std::shared_ptr<WorkbookDocument> document);
  // Closes the document (its recovery snapshot goes) and takes it off the list.
  void closeDocument(const std::shared_ptr<WorkbookDocument>& document);

  // The documents with unsaved changes, for review at quit.
  std::vector<std::shared_ptr<WorkbookDocument>> editedDocuments() const;

  // The window's close button and the Close command: closes the document once
  // it may (an edited one asks Save / Don't Save / Cancel). `done` gets whether it closed.
  void askToCloseDocument(const std::shared_ptr<WorkbookDocument>& document, std::function<void(bool)> done);
  // At quit: the edited documents, in the list's order, each in turn brought to
  // the front and asked about, and closed once answered; Cancel, or a Save that
  // did not save, stops the review and the quit. When no edited document is
  // left the others close too (their recovery snapshots go) and `done(true)`
  // lets the application quit. A review already running refuses a second one.
  void reviewUnsavedDocuments(std::function<void(bool quit)> done);

  DocumentEnvironment& environment() const { return environment_; }

 private:
  void reviewNext(std::function<void(bool)> done);
  // The open document brought forward, or the new one added with its window.
  std::shared_ptr<WorkbookDocument> show(const std::shared_ptr<WorkbookDocument>& open, bool display);
  std::shared_ptr<WorkbookDocument> install(std::shared_ptr<WorkbookDocument> document, bool display);

  DocumentEnvironment& environment_;
  // Reads in the background, each ending with a task posted to the main thread;
  // finished ones are dropped when the next starts.
  std::vector<std::future<void>> reads_;
  // Goes first when this goes, so a posted task that runs later does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::shared_ptr<WorkbookDocument>> documents_;
  std::weak_ptr<WorkbookDocument> current_;
  bool reviewing_ = false;
};

}  // namespace tavlo
