#pragma once
// Which workbook and sheet a tool acts on, and the one way AI changes enter a
// document: the open workbooks as the AI sees them, the "workbook" argument (a
// path or a name) with a memory of the workbook used last, sheets by name, the
// guard that keeps the user's own sheets read-only for the AI, and the edit
// wrapper that makes each AI change one undo group authored by the AI client
// and counted in the AI session's round. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavlo/ai/AISession.h"
#include "Tavlo/ai/AIWorkbookDocument.h"
#include "platform/JSONValue.h"

namespace tavlo {

class AIWorkbooks {
 public:
  struct Target {
    std::shared_ptr<AIWorkbookDocument> document;
    std::shared_ptr<SheetSession> session;
  };
  using Touched = std::function<SheetSession::AITouched(const Workbook& after)>;

  // Both must outlive this.
  AIWorkbooks(AIDocumentRegistry& registry, AISession& aiSession);

  AIDocumentRegistry& registry() const { return registry_; }
  AISession& aiSession() const { return aiSession_; }

  // The open workbook documents that have a session, in the controller's order.
  std::vector<std::shared_ptr<AIWorkbookDocument>> openWorkbookDocuments() const;
  // The file name, else the display name, else "Untitled".
  static std::string aiDisplayName(const AIWorkbookDocument& document);
  // Whether the document is the one a "workbook" argument names: by its file
  // path, by aiDisplayName or by its display name (letter case ignored).
  static bool matches(const AIWorkbookDocument& document, const std::string& expandedPath,
                      std::string_view name);
  // A path as the AI gave it: a leading "~" expanded ($HOME when absolute, else
  // the user's home), made absolute against the current folder, "." and ".."
  // resolved, no trailing slash.
  static std::string standardizedPath(std::string_view path);

  std::shared_ptr<AIWorkbookDocument> resolveWorkbook(const std::optional<std::string>& argument);
  // Reads "workbook", resolves it and remembers it as the workbook used last.
  Target targetWorkbook(const JSONValue& arguments);
  // The 0-based index of the sheet (name trimmed, letter case ignored).
  std::size_t sheetIndex(std::string_view name, const AIWorkbookDocument& document,
                         const SheetSession& session) const;
  // Throws unless the sheet at the (valid) index is an AI sheet.
  void requireAISheet(std::size_t index, const SheetSession& session) const;
  // What every write tool resolves first: targetWorkbook, then the sheet that
  // "sheet" names (required), then requireAISheet. Returns the sheet's index.
  std::size_t targetAISheet(const JSONValue& arguments, Target& target);
  // One AI change: begins the round, runs the edit through the session's
  // pipeline as one undo group authored by the AI, and records the change
  // with the cells `touched` names (none when absent). Rethrows the edit's error.
  void performAIEdit(const std::string& actionName, const std::shared_ptr<SheetSession>& session,
                     const std::function<void(Workbook&)>& edit, const Touched& touched = {});

  // Runs a change the user's open entry may hold back (SheetSession::OpenEditInTheWay),
  // answering the AI that the user is typing there. performAIEdit runs its edit so.
  static void waitingForTheUser(const std::function<void()>& change);
  // Refuses, before anything happens, a call that would show another sheet
  // while the user has an entry open: it stays on the sheet it was typed on.
  static void requireNoEntryTakenAway(const SheetSession& session);

  std::shared_ptr<AIWorkbookDocument> currentAIWorkbook() const { return current_.lock(); }
  void setCurrentAIWorkbook(const std::shared_ptr<AIWorkbookDocument>& document) { current_ = document; }

 private:
  AIDocumentRegistry& registry_;
  AISession& aiSession_;
  // The workbook used last; weak, so it empties when that document closes.
  std::weak_ptr<AIWorkbookDocument> current_;
};

// The file extension without its dot, lower-cased ("" when there is none).
std::string lowercasedExtension(const std::string& path);

// "csv" when the document is a delimited text (by its type or the extension
// csv, tsv or txt), else "xlsx".
std::string documentKind(const AIWorkbookDocument& document);

}  // namespace tavlo
