#pragma once
// The application's list of open documents, in the order they were opened,
// and the current (front) one. Opening a file that is already open returns its
// document; the type name comes from the file's extension.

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

  DocumentEnvironment& environment() const { return environment_; }

 private:
  DocumentEnvironment& environment_;
  std::vector<std::shared_ptr<WorkbookDocument>> documents_;
  std::weak_ptr<WorkbookDocument> current_;
};

}  // namespace tavlo
