/*
 * Works out which open workbook document and sheet an AI tool call acts on, and runs every AI edit
 * through a document's session. resolveWorkbook compares the "workbook" argument with each open
 * document, first by standardized path and then by name. Without that argument it falls back to
 * the workbook remembered from the last call, then the registry's front document, then the only
 * open one. targetWorkbook stores that choice in the weak current_ pointer. Sheet lookup and the
 * AI-sheet guard run before any edit. performAIEdit then begins the AI session's round, runs the
 * edit inside an undo group of its own (OwnUndoGroup) and records the change only when the
 * session's revision moved. Failures reach the AI client as AIToolError messages that say what to
 * do next.
 */
#include "Tavlo/ai/AIWorkbooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "Tavlo/ai/AIToolArguments.h"
#include "Tavlo/ai/AIToolError.h"
#include "platform/Folders.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// Joins the aiDisplayName of each document with ", " for error messages; two documents "a.xlsx"
// and "Untitled" give "a.xlsx, Untitled", and an empty list gives "".
std::string joinedNames(const std::vector<std::shared_ptr<AIWorkbookDocument>>& documents) {
  std::string names;
  for (const auto& document : documents) {
    if (!names.empty()) names += ", ";
    names += AIWorkbooks::aiDisplayName(*document);
  }
  return names;
}

// The last path component; a path ending in a separator gives "", which aiDisplayName treats as
// having no file name.
std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// One explicit undo group for an AI edit, with the event-loop grouping off
// meanwhile, so the edit is one step of its own whatever else the turn does;
// both are put back however the edit ends, a throw included.
class OwnUndoGroup {
 public:
  // The event-grouping flag is read before it is switched off, so close can restore exactly what
  // was there.
  explicit OwnUndoGroup(UndoManager& undo) : undo_(undo), groupedByEvent_(undo.groupsByEvent()) {
    undo_.setGroupsByEvent(false);
    undo_.beginUndoGrouping();
  }
  // After an edit that succeeded: closing announces the change, and a change
  // handler's failure is passed on to the caller.
  void close() {
    // Marked closed first, so a throw from ending the group does not make the destructor try to
    // close it a second time.
    closed_ = true;
    // Regroup's destructor restores the event-grouping flag, so the flag comes back even when
    // endUndoGrouping throws.
    struct Regroup {
      UndoManager& undo;
      bool groupedByEvent;
      ~Regroup() { undo.setGroupsByEvent(groupedByEvent); }
    } regroup{undo_, groupedByEvent_};
    // Ends the group only while one is open; at level 0 only the flag is restored.
    if (undo_.groupingLevel() > 0) undo_.endUndoGrouping();
  }
  ~OwnUndoGroup() {
    // close already ran for a successful edit; only a failed edit reaches the code below.
    if (closed_) return;
    // The edit failed and its failure is on its way out; a second one from
    // closing the group cannot be passed on with it, so it is only logged.
    try {
      close();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Tavlo: closing a failed AI edit's undo group failed too: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "Tavlo: closing a failed AI edit's undo group failed too\n");
    }
  }
  OwnUndoGroup(const OwnUndoGroup&) = delete;
  OwnUndoGroup& operator=(const OwnUndoGroup&) = delete;

 private:
  UndoManager& undo_;
  const bool groupedByEvent_;
  bool closed_ = false;
};

}  // namespace

// Example: "/x/Data.CSV" gives ".CSV", then "CSV", then "csv"; "notes" gives "".
std::string lowercasedExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return Text::lowercased(extension);
}

AIWorkbooks::AIWorkbooks(AIDocumentRegistry& registry, AISession& aiSession)
    : registry_(registry), aiSession_(aiSession) {}

std::vector<std::shared_ptr<AIWorkbookDocument>> AIWorkbooks::openWorkbookDocuments() const {
  std::vector<std::shared_ptr<AIWorkbookDocument>> open;
  // Keeps the registry's order and skips null entries and documents with no session, that is, no
  // window yet.
  for (auto& document : registry_.documents()) {
    if (document && document->session()) open.push_back(std::move(document));
  }
  return open;
}

std::string AIWorkbooks::aiDisplayName(const AIWorkbookDocument& document) {
  // A saved document is named by the file name in its path. An unsaved one, or one whose path
  // yields no file name, falls back to the display name, and to "Untitled" when that is empty too.
  if (std::optional<std::string> path = document.filePath()) {
    std::string name = fileName(*path);
    if (!name.empty()) return name;
  }
  std::string display = document.displayName();
  return display.empty() ? "Untitled" : display;
}

std::string AIWorkbooks::standardizedPath(std::string_view path) {
  std::string text(path);
  // Only "~" alone or "~/…" is expanded. With HOME="/Users/a", "~/x.csv" becomes "/Users/a/x.csv".
  // When HOME is unset or not absolute, Folders::realHomeDirectory() is used instead.
  if (text == "~" || text.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    std::string folder = home && *home == '/' ? home : Folders::realHomeDirectory();
    text = folder + text.substr(1);
  }
  std::filesystem::path result = std::filesystem::path(text);
  // The error_code overload keeps a failure to read the current folder from throwing.
  if (result.is_relative()) {
    std::error_code error;
    result = std::filesystem::absolute(result, error);
  }
  // lexically_normal works on the text alone and follows no links. "/a/b/../c/" becomes "/a/c/",
  // and the loop below trims it to "/a/c" while a lone "/" stays.
  std::string normal = result.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool AIWorkbooks::matches(const AIWorkbookDocument& document, const std::string& expandedPath,
                          std::string_view name) {
  if (std::optional<std::string> path = document.filePath()) {
    // Both sides are standardized, so "~/x.xlsx" and "/Users/a/x.xlsx" compare equal for a user
    // whose home is /Users/a.
    if (standardizedPath(*path) == standardizedPath(expandedPath)) return true;
  }
  // An unsaved document has no path, so it can only match here, by its name, with letter case
  // ignored.
  if (Text::equalsCaseInsensitive(name, aiDisplayName(document))) return true;
  return Text::equalsCaseInsensitive(name, document.displayName());
}

std::shared_ptr<AIWorkbookDocument> AIWorkbooks::resolveWorkbook(const std::optional<std::string>& argument) {
  std::vector<std::shared_ptr<AIWorkbookDocument>> open = openWorkbookDocuments();
  if (open.empty()) {
    throw AIToolError("No workbook is open in Tavlo. Ask the user which file to use, then call open_file.");
  }
  // The argument is trimmed, so a blank or whitespace-only value counts as absent and falls
  // through to the defaults below.
  std::string_view name = argument ? Text::trimmed(*argument) : std::string_view();
  if (!name.empty()) {
    // Every name is also standardized as a path. "Budget.xlsx" thus becomes a file under the
    // current folder, and matches still tries the raw name.
    std::string expanded = standardizedPath(name);
    std::vector<std::shared_ptr<AIWorkbookDocument>> found;
    for (const auto& document : open) {
      if (matches(*document, expanded, name)) found.push_back(document);
    }
    if (found.size() == 1) return found.front();
    // Two documents with the same file name in different folders land here, and only a full path
    // tells them apart.
    if (found.size() > 1) {
      throw AIToolError("Several open workbooks are called " + echoed(name) +
                        "; pass the full path instead.");
    }
    throw AIToolError("No open workbook is called " + echoed(name) +
                      ". Open workbooks: " + joinedNames(open) + ". Use open_file to open another.");
  }
  // The remembered workbook counts only while it is still among the open documents with a session;
  // its weak pointer may also be empty.
  auto isOpen = [&](const std::shared_ptr<AIWorkbookDocument>& document) {
    return document && std::find(open.begin(), open.end(), document) != open.end();
  };
  // A call without "workbook" goes to the workbook used last, even when another window is in
  // front.
  if (auto current = currentAIWorkbook(); isOpen(current)) return current;
  if (auto front = registry_.currentDocument(); front && front->session()) return front;
  if (open.size() == 1) return open.front();
  throw AIToolError("Several workbooks are open (" + joinedNames(open) +
                    "); pass workbook to say which one.");
}

// The choice is remembered only after the session check passes, so a refused call leaves the
// workbook used last unchanged.
AIWorkbooks::Target AIWorkbooks::targetWorkbook(const JSONValue& arguments) {
  std::shared_ptr<AIWorkbookDocument> document = resolveWorkbook(optionalString("workbook", arguments));
  std::shared_ptr<SheetSession> session = document->session();
  if (!session) throw AIToolError("That workbook has no window yet. Try again.");
  setCurrentAIWorkbook(document);
  return {std::move(document), std::move(session)};
}

std::size_t AIWorkbooks::sheetIndex(std::string_view name, const AIWorkbookDocument& document,
                                    const SheetSession& session) const {
  const Workbook& workbook = session.workbook();
  // When the name is unknown, the error lists every sheet of the workbook in tab order, so the AI
  // can pick a real name.
  if (std::optional<std::size_t> index = workbook.sheetIndex(Text::trimmed(name))) return *index;
  std::string names;
  for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
    if (i > 0) names += ", ";
    names += workbook.sheet(i).name;
  }
  throw AIToolError(aiDisplayName(document) + " has no sheet named " + echoed(name) +
                    ". Its sheets: " + names + ".");
}

void AIWorkbooks::requireAISheet(std::size_t index, const SheetSession& session) const {
  const Sheet& sheet = session.workbook().sheet(index);
  // Only the role decides; the index is not range-checked here.
  if (sheet.role.isAI()) return;
  throw AIToolError(sheet.name +
                    " is original data, which is read-only for you. Use add_sheet with copy_from=\"" +
                    sheet.name + "\" and change the copy instead.");
}

std::size_t AIWorkbooks::targetAISheet(const JSONValue& arguments, Target& target) {
  // The workbook is resolved and remembered before the sheet name is looked up in it, so the
  // caller's target is already set when the sheet lookup throws.
  target = targetWorkbook(arguments);
  const std::size_t index = sheetIndex(requiredString("sheet", arguments), *target.document, *target.session);
  requireAISheet(index, *target.session);
  return index;
}

void AIWorkbooks::performAIEdit(const std::string& actionName, const std::shared_ptr<SheetSession>& session,
                                const std::function<void(Workbook&)>& edit, const Touched& touched) {
  aiSession_.begin(session);
  // Compared after the edit, to tell whether the edit changed anything at all.
  const std::uint64_t revisionBefore = session->revision();
  const EditAuthor author{aiSession_.clientName(), aiSession_.model()};
  // The undo manager is held weakly; when it is gone, the edit runs without an undo group.
  std::shared_ptr<UndoManager> undo = session->undoManager.lock();
  {
    std::optional<OwnUndoGroup> group;
    // Opens its own group only at level 0; inside a group that is already open, the edit joins
    // that one.
    if (undo && undo->groupingLevel() == 0) group.emplace(*undo);
    // When the edit throws, the group's destructor still closes it and only logs a second failure,
    // so the edit's own error is the one passed on.
    waitingForTheUser([&] { session->performEdit(actionName, author, edit); });
    // Closing after a successful edit may throw from a change handler, and that error is passed on
    // to the caller.
    if (group) group->close();
  }
  // An edit that left the revision unchanged is not recorded in the round.
  if (session->revision() == revisionBefore) return;
  // touched is given the workbook as it is after the edit.
  aiSession_.recordChange(session, revisionBefore,
                          touched ? touched(session->workbook()) : SheetSession::AITouched{});
}

void AIWorkbooks::waitingForTheUser(const std::function<void()>& change) {
  try {
    change();
  } catch (const SheetSession::OpenEditInTheWay& typing) {
    // Example message: "The user is typing in Data!B4, which this change would move or cover…".
    throw AIToolError("The user is typing in " + typing.sheetName + "!" + typing.cell.a1() +
                      ", which this change would move or cover. Ask them to finish or cancel that entry, "
                      "then try again.");
  }
}

void AIWorkbooks::requireNoEntryTakenAway(const SheetSession& session) {
  if (!session.editing()) return;
  throw AIToolError("The user is typing in " + session.currentSheet().name + "!" +
                    session.editing()->address.a1() +
                    ", which showing another sheet would take away. Ask them to finish or cancel that entry, "
                    "then try again.");
}

std::string documentKind(const AIWorkbookDocument& document) {
  // Example: a type containing "delimited", or a path ending ".TSV", gives "csv". An unsaved
  // document with some other type gives "xlsx".
  std::string type = document.fileType();
  if (type.find("separated-values") != std::string::npos || type.find("delimited") != std::string::npos) {
    return "csv";
  }
  if (std::optional<std::string> path = document.filePath()) {
    std::string extension = lowercasedExtension(*path);
    if (extension == "csv" || extension == "tsv" || extension == "txt") return "csv";
  }
  return "xlsx";
}

}  // namespace tavlo
