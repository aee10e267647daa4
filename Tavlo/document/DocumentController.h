#pragma once
// The application's list of open documents, in the order they were opened,
// and the current (front) one. Opening a file that is already open returns its
// document; the type name comes from the file's extension.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/document/WorkbookDocument.h"

namespace tavlo {

class DocumentController {
 public:
  explicit DocumentController(DocumentEnvironment& environment) : environment_(environment) {}

  const std::vector<std::shared_ptr<WorkbookDocument>>& documents() const { return documents_; }
  // The document in front; none when no document is open.
  std::shared_ptr<WorkbookDocument> currentDocument() const;
  void setCurrentDocument(const std::shared_ptr<WorkbookDocument>& document);

  // The open document of the file (links followed, so two names of one file find it).
  std::shared_ptr<WorkbookDocument> documentForPath(const std::string& path) const;

  // Opens the file: its open document, or a new one read, added and given its
  // window (shown when `display`). Throws the read's error; nothing is added then.
  std::shared_ptr<WorkbookDocument> openDocument(const std::string& path, bool display = true);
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

  DocumentEnvironment& environment_;
  std::vector<std::shared_ptr<WorkbookDocument>> documents_;
  std::weak_ptr<WorkbookDocument> current_;
  bool reviewing_ = false;
};

}  // namespace tavlo
