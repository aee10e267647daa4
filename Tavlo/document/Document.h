#pragma once
// One open document of the application's document framework: the file it
// belongs to (or none), the type name it is saved as, the file's modification
// date as last read or written, its name, and the edited flag, which is on
// while the change count differs from the count at the last save. No GUI code;
// WorkbookDocument is the application's one kind of document.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/MainExecutor.h"
#include "platform/UndoManager.h"

namespace tavlo {

// How a save came about. Only save, saveAs and saveTo make backups; only save
// and saveAs adopt the saved state.
enum class SaveOperation { save, saveAs, saveTo, autosaveInPlace, autosaveElsewhere, autosaveAs };

inline bool isAutosave(SaveOperation operation) {
  return operation == SaveOperation::autosaveInPlace || operation == SaveOperation::autosaveElsewhere ||
         operation == SaveOperation::autosaveAs;
}

using FileTime = std::chrono::system_clock::time_point;

// The content modification time of the file (links followed); none when it cannot be read.
std::optional<FileTime> modificationDate(const std::string& path);

class Document {
 public:
  explicit Document(MainExecutor& executor);
  virtual ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const std::optional<std::string>& filePath() const { return filePath_; }
  void setFilePath(std::optional<std::string> path) { filePath_ = std::move(path); }
  const std::string& fileType() const { return fileType_; }
  void setFileType(std::string type) { fileType_ = std::move(type); }
  const std::optional<FileTime>& fileModificationDate() const { return fileModificationDate_; }
  void setFileModificationDate(std::optional<FileTime> date) { fileModificationDate_ = date; }

  // The name set for the document, else its file's name, else "Untitled".
  std::string displayName() const;
  void setDisplayName(std::optional<std::string> name) { displayName_ = std::move(name); }

  // Unsaved changes: the change count differs from the saved point. A change
  // done after undoing past the saved point makes that point unreachable.
  bool isEdited() const { return !savedPoint_ || *savedPoint_ != changeCount_; }
  void updateChangeCount(UndoManager::Change change);
  // The current state is the saved one (after a save, a read or a revert).
  void markSaved() { savedPoint_ = changeCount_; }

  // The document's undo history; its changes feed the change count.
  const std::shared_ptr<UndoManager>& undoManager() const { return undoManager_; }
  MainExecutor& executor() const { return executor_; }

 private:
  MainExecutor& executor_;
  std::shared_ptr<UndoManager> undoManager_;
  int changeHandler_ = 0;
  std::optional<std::string> filePath_;
  std::string fileType_;
  std::optional<FileTime> fileModificationDate_;
  std::optional<std::string> displayName_;
  int changeCount_ = 0;
  std::optional<int> savedPoint_ = 0;
};

}  // namespace tavlo
