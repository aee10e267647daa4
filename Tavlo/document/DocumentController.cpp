#include "Tavlo/document/DocumentController.h"

#include <algorithm>

namespace tavlo {

std::shared_ptr<WorkbookDocument> DocumentController::currentDocument() const {
  if (auto current = current_.lock()) return current;
  return documents_.empty() ? nullptr : documents_.back();
}

void DocumentController::setCurrentDocument(const std::shared_ptr<WorkbookDocument>& document) {
  current_ = document;
}

std::shared_ptr<WorkbookDocument> DocumentController::documentForPath(const std::string& path) const {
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

std::shared_ptr<WorkbookDocument> DocumentController::openDocument(const std::string& path, bool display) {
  if (auto open = documentForPath(path)) {
    if (display && open->window()) open->window()->show();
    current_ = open;
    return open;
  }
  auto document = makeDocument(path, DocumentLoader::typeForPath(path));
  addDocument(document);
  document->makeWindowControllers();
  if (display && document->window()) document->window()->show();
  current_ = document;
  return document;
}

void DocumentController::addDocument(std::shared_ptr<WorkbookDocument> document) {
  if (std::find(documents_.begin(), documents_.end(), document) == documents_.end())
    documents_.push_back(std::move(document));
}

void DocumentController::closeDocument(const std::shared_ptr<WorkbookDocument>& document) {
  document->close();
  documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
}

std::vector<std::shared_ptr<WorkbookDocument>> DocumentController::editedDocuments() const {
  std::vector<std::shared_ptr<WorkbookDocument>> edited;
  for (const auto& document : documents_)
    if (document->isEdited()) edited.push_back(document);
  return edited;
}

}  // namespace tavlo
