#include "Tavlo/document/Document.h"

#include <sys/stat.h>

namespace tavlo {

std::optional<FileTime> modificationDate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return FileTime(std::chrono::duration_cast<FileTime::duration>(since));
}

Document::Document(MainExecutor& executor)
    : executor_(executor), undoManager_(std::make_shared<UndoManager>(executor)) {
  changeHandler_ =
      undoManager_->addChangeHandler([this](UndoManager::Change change) { updateChangeCount(change); });
}

Document::~Document() {
  undoManager_->removeChangeHandler(changeHandler_);
}

std::string Document::displayName() const {
  if (displayName_) return *displayName_;
  if (filePath_) {
    auto slash = filePath_->rfind('/');
    return slash == std::string::npos ? *filePath_ : filePath_->substr(slash + 1);
  }
  return "Untitled";
}

void Document::updateChangeCount(UndoManager::Change change) {
  // A new change below the saved point drops the redo history that led back
  // to it: no count can reach the saved state again.
  if (change == UndoManager::Change::done && savedPoint_ && changeCount_ < *savedPoint_) savedPoint_.reset();
  changeCount_ += UndoManager::countDelta(change);
}

}  // namespace tavlo
