#pragma once
// Stand-ins for the application's documents in the AI tests: documents with a
// session (or without one), a path, a type and an edited flag, and a document
// list that opens files by making such documents.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/ai/AIWorkbookDocument.h"
#include "Tavlo/session/tests/SessionFixture.h"

namespace tavlo::testing {

class FakeDocument : public AIWorkbookDocument {
 public:
  FakeDocument(ManualExecutor& executor, std::optional<std::string> path, Workbook book,
               std::string displayName = "")
      : undo(std::make_shared<UndoManager>(executor)),
        path_(std::move(path)),
        displayName_(std::move(displayName)) {
    session_ = std::make_shared<SheetSession>(std::move(book));
    session_->undoManager = undo;
  }

  std::shared_ptr<SheetSession> session() const override { return session_; }
  std::optional<std::string> filePath() const override { return path_; }
  std::string displayName() const override { return displayName_; }
  std::string fileType() const override { return fileType_; }
  bool isEdited() const override { return edited; }
  const XLSXSource* source() const override { return nullptr; }
  const Workbook* baseline() const override { return nullptr; }
  void bringWindowToFront() override { ++broughtToFront; }

  void dropSession() { session_.reset(); }

  bool edited = false;
  int broughtToFront = 0;
  std::shared_ptr<UndoManager> undo;

 private:
  std::optional<std::string> path_;
  std::string displayName_;
  std::string fileType_ = "org.openxmlformats.spreadsheetml.sheet";
  std::shared_ptr<SheetSession> session_;
};

class FakeRegistry : public AIDocumentRegistry {
 public:
  explicit FakeRegistry(ManualExecutor& executor) : executor_(executor) {}

  std::vector<std::shared_ptr<AIWorkbookDocument>> documents() const override {
    return {documents_.begin(), documents_.end()};
  }
  std::shared_ptr<AIWorkbookDocument> currentDocument() const override { return front; }
  // A file already open yields its document; another becomes a new one-sheet
  // workbook, announced on a later turn as the document controller would.
  void open(const std::string& path, Opened done) override {
    opened.push_back(path);
    for (const auto& document : documents_) {
      if (document->filePath() == path) {
        executor_.post([done, document] { done(document, nullptr); });
        return;
      }
    }
    auto document = std::make_shared<FakeDocument>(executor_, path, makeBook({"Sheet1"}));
    executor_.post([this, done, document] {
      documents_.push_back(document);
      done(document, nullptr);
    });
  }

  std::shared_ptr<FakeDocument> add(std::optional<std::string> path,
                                    std::vector<std::string> sheets = {"Sheet1"},
                                    std::string displayName = "") {
    auto document = std::make_shared<FakeDocument>(executor_, std::move(path), makeBook(sheets), displayName);
    documents_.push_back(document);
    return document;
  }
  void close(const std::shared_ptr<FakeDocument>& document) { std::erase(documents_, document); }

  std::shared_ptr<AIWorkbookDocument> front;
  std::vector<std::string> opened;

 private:
  ManualExecutor& executor_;
  std::vector<std::shared_ptr<FakeDocument>> documents_;
};

}  // namespace tavlo::testing
