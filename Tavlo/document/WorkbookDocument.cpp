/*
 * Loads a workbook or text table into a document, builds its sheet session and window, and carries
 * every save through a chain of steps. saveDocument, saveDocumentAs and saveDocumentTo first
 * commit the open edit. A plain save also checks for outside changes on disk. A save panel picks
 * the target where needed, and saveToURL asks about text-table losses and about replacing a
 * package that cannot be updated. saveConfirmed then backs up the existing file, writes it through
 * SafeReplace and adopts the result. The write's verify step stores the verified state in
 * pendingSave_, and didSave adopts it only for a successful save or Save As. Every asynchronous
 * callback holds a weak pointer, so a closed document simply stops the chain.
 */
#include "Tavlo/document/WorkbookDocument.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "Tavlo/document/FileErrorMessages.h"
#include "Tavlo/document/SaveSafetyError.h"
#include "Tavlo/session/SheetCommands.h"
#include "TavloFiles/CSVWriter.h"
#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/SheetReferences.h"
#include "TavloFiles/XLSXWriter.h"
#include "platform/Folders.h"

namespace tavlo {

namespace {

// Everything after the last '/', or the whole path when it has none.
std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "report.xlsx" gives "report", "a.b.csv" gives "a.b", and a name whose only dot is its first
// character, such as ".data", stays whole.
std::string withoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool isWritable(const std::string& type) {
  const auto& types = WorkbookDocument::writableTypes();
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The document's own file and a target are the same file.
bool sameFile(const std::optional<std::string>& own, const std::string& target) {
  // Both sides go through the symlink-following resolution that SafeReplace uses, so a link and
  // the file it names count as the same. A document without a file path never matches.
  return own && SafeReplace::resolvedTarget(*own) == SafeReplace::resolvedTarget(target);
}

// For a filesystem_error only the error code's message is used; for other exceptions, what(). This
// text goes into the backup-failure error.
std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& failure) {
    return failure.code().message();
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

// Cell counts by sheet id, in the workbook's sheet order, as the list an
// alert names them in ("2 cells on “Data” and 1 cell on “Notes”").
struct SheetCounts {
  std::string list;
  std::size_t sheets = 0;
  std::int64_t cells = 0;
};

// Walks the sheets in workbook order and counts only ids present in the map. With three sheets the
// list reads "2 cells on “Data”, 1 cell on “Notes” and 3 cells on “Sum”": a comma between earlier
// items and " and " before the last.
SheetCounts sheetCounts(const Workbook& workbook, const std::map<std::int64_t, std::int64_t>& bySheet) {
  std::vector<std::string> counts;
  SheetCounts result;
  for (const Sheet& sheet : *workbook.sheets) {
    const auto found = bySheet.find(sheet.id);
    if (found == bySheet.end()) continue;
    result.cells += found->second;
    counts.push_back(std::to_string(found->second) + (found->second == 1 ? " cell" : " cells") +
                     " on \u201C" + sheet.name + "\u201D");
  }
  for (std::size_t i = 0; i < counts.size(); ++i)
    result.list += (i == 0 ? "" : i + 1 == counts.size() ? " and " : ", ") + counts[i];
  result.sheets = counts.size();
  return result;
}

// What the reading left out, said once when the document's window opens.
std::optional<Alert> openingLosses(const DocumentLoader::Loaded& loaded, const std::string& name) {
  if (loaded.cellsOutsideSheet.empty()) return std::nullopt;
  const SheetCounts counted = sheetCounts(loaded.workbook, loaded.cellsOutsideSheet);
  const std::string& list = counted.list;
  const std::int64_t cells = counted.cells;
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.messageText = "\u201C" + name + "\u201D has cells past the end of a sheet.";
  // The wording follows the counts: one sheet reads "this sheet", and a total of exactly one cell
  // reads "that cell".
  alert.informativeText =
      "A sheet ends at row 1,048,576 and column XFD. Tavlo left out what lies past that: " + list +
      ". Saving changes to " + (counted.sheets == 1 ? "this sheet" : "these sheets") + " removes " +
      (cells == 1 ? "that cell" : "those cells") + " from the file.";
  alert.buttons = {"OK"};
  return alert;
}

// Texts longer than a cell holds, read cut to that length: said once when
// the document's window opens.
std::optional<Alert> shortenedTexts(const DocumentLoader::Loaded& loaded, const std::string& name) {
  // Built in the same way as openingLosses, but from the cells whose text was cut while reading.
  if (loaded.cellsWithTextCut.empty()) return std::nullopt;
  const SheetCounts counted = sheetCounts(loaded.workbook, loaded.cellsWithTextCut);
  const std::string& list = counted.list;
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.messageText = "\u201C" + name + "\u201D has cells with more text than a cell holds.";
  alert.informativeText =
      "A cell holds at most 32,767 characters. Tavlo shows the first 32,767 of longer texts: " + list +
      ". Saving changes to " + (counted.sheets == 1 ? "this sheet" : "these sheets") +
      " may keep only what Tavlo shows.";
  alert.buttons = {"OK"};
  return alert;
}

// What a new package made from the workbook lacks: all Tavlo keeps of a
// file without showing it.
constexpr std::string_view leftOutOfANewPackage =
    "comments, drop-down lists and other data validation, conditional formatting, hyperlinks, tables, "
    "charts and pictures";

// That the package cannot take a save of its own, said once when the
// document's window opens.
std::optional<Alert> updateNotice(const std::optional<XLSXWriteError>& refusal, const std::string& name) {
  // There is no notice when the package accepted an update in place. Otherwise the reason comes
  // from updateRefusalReason, followed by what Save As leaves out.
  if (!refusal) return std::nullopt;
  Alert alert;
  alert.messageText =
      "\u201C" + name + "\u201D can be viewed and saved under a new name, but not updated in place.";
  alert.informativeText =
      updateRefusalReason(*refusal) +
      " Save As writes a new file with what Tavlo shows and leaves this one as it is. What "
      "Tavlo doesn't show is left out of the new file: " +
      std::string(leftOutOfANewPackage) + ".";
  alert.buttons = {"OK"};
  return alert;
}

// A user cancellation must end a save silently. Every other error, including non-DocumentError
// ones, is presented.
bool isUserCancelled(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DocumentError& failure) {
    return failure.kind() == DocumentError::Kind::userCancelled;
  } catch (...) {
    return false;
  }
}

}  // namespace

WorkbookDocument::WorkbookDocument(DocumentEnvironment& environment)
    : Document(environment.executor), environment_(environment) {}

WorkbookDocument::~WorkbookDocument() = default;

// The workbook type comes first; it is the save panel's default when the document's own type
// cannot be written.
const std::vector<std::string>& WorkbookDocument::writableTypes() {
  static const std::vector<std::string> types = {DocumentLoader::workbookType, DocumentLoader::csvType,
                                                 DocumentLoader::tsvType};
  return types;
}

// --- Loading ---------------------------------------------------------------------------------

void WorkbookDocument::read(const std::string& path, const std::string& typeName) {
  // If load throws, adopt never runs and the document keeps its previous state, which revert()
  // relies on.
  adopt(path, typeName, fetch(path, typeName));
}

WorkbookDocument::Fetched WorkbookDocument::fetch(const std::string& path, const std::string& typeName) {
  // The date comes before the bytes: a change made while the file loads then
  // differs from it, and the next save asks instead of overwriting that change.
  std::optional<FileTime> date = modificationDate(path);
  return Fetched{date, DocumentLoader::load(path, typeName)};
}

void WorkbookDocument::adopt(const std::string& path, const std::string& typeName, Fetched fetched) {
  std::optional<FileTime> date = fetched.date;
  // Column widths are fitted only for text tables, and only when a text measurer is available.
  if (fetched.loaded.csvFormat && environment_.measurer) {
    DocumentLoader::fitColumns(fetched.loaded.workbook, *environment_.measurer);
  }
  loaded_ = std::move(fetched.loaded);
  source_ = loaded_->source;
  updateRefusal_ = loaded_->updateRefusal;
  // Both lock caches are derived from source_, so they are emptied whenever source_ changes.
  structureLocks_.clear();
  sheetNameLocks_.reset();
  // baseline_ is the workbook as last read or saved. The CSV formatting check and the workbook
  // writer compare the current workbook with it.
  baseline_ = loaded_->workbook;
  csvFormat_ = loaded_->csvFormat;
  setFilePath(path);
  // A text table opened under a workbook type must never reach the workbook
  // branch of Save: it keeps a delimited type name.
  bool table = loaded_->csvFormat.has_value();
  // For example, "data.csv" opened under the workbook type takes the type its extension gives. A
  // table whose extension gives no delimited type gets the generic delimited type, so Save never
  // writes it as a workbook.
  if (table && !DocumentLoader::isDelimitedText(std::nullopt, typeName)) {
    std::string byExtension = DocumentLoader::typeForPath(path);
    setFileType(DocumentLoader::isDelimitedText(std::nullopt, byExtension)
                    ? byExtension
                    : DocumentLoader::delimitedTextType);
  } else {
    setFileType(typeName);
  }
  setFileModificationDate(date);
  // A freshly read file counts as unedited.
  markSaved();
}

void WorkbookDocument::makeWindowControllers() {
  if (!loaded_) return;
  // The recalculation state is moved out of loaded_, so each new session or revert must read the
  // file again to get a fresh one.
  session_ = std::make_shared<SheetSession>(loaded_->workbook, std::move(loaded_->recalculation));
  session_->undoManager = undoManager();
  std::weak_ptr<WorkbookDocument> weak = weak_from_this();
  // The closures hold only a weak pointer, so the session does not keep the document alive, and
  // after the document is gone they answer "no lock".
  session_->structureLock = [weak](std::int64_t sheetID) -> std::optional<StructureLock> {
    auto document = weak.lock();
    return document ? document->structureLock(sheetID) : std::nullopt;
  };
  session_->sheetNameLock = [weak](std::int64_t sheetID) -> std::optional<StructureLock> {
    auto document = weak.lock();
    return document ? document->sheetNameLock(sheetID) : std::nullopt;
  };
  session_->showRefusal = [weak](const std::string& text) {
    if (auto document = weak.lock()) showSheetMessage(text, document->window().get());
  };
  if (environment_.windows) window_ = environment_.windows->makeWindow(*this, session_);
  // On the next turn, over the window its opener has shown by then.
  for (auto notice : {openingLosses(*loaded_, displayName()), shortenedTexts(*loaded_, displayName()),
                      updateNotice(updateRefusal_, displayName())}) {
    if (!notice || !window_) continue;
    executor().post([weak, alert = std::move(*notice)] {
      if (auto self = weak.lock(); self && self->window_)
        self->window_->present(alert, [](std::size_t, const std::string&) {});
    });
  }
}

// The file is read before anything in the session changes, so a failed read throws and leaves the
// open session as it was. Afterwards the session, selection and undo history are reset to the
// file.
void WorkbookDocument::revert() {
  if (!filePath()) return;
  read(*filePath(), fileType());
  if (!session_) return;
  session_->setEditing(std::nullopt);
  session_->replaceWorkbook(loaded_->workbook);
  session_->adoptRecalculation(std::move(loaded_->recalculation));
  session_->resetSelection();
  undoManager()->removeAllActions();
  markSaved();
  // After a revert, the next overwrite of the own file is backed up again.
  backedUp_ = false;
}

void WorkbookDocument::close() {
  // The recovery snapshot is dropped before the window closes.
  if (environment_.discardRecovery) environment_.discardRecovery(*this);
  if (window_) window_->close();
}

Alert WorkbookDocument::closeAlert() const {
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.messageText =
      "Do you want to save the changes made to the document \u201C" + displayName() + "\u201D?";
  alert.informativeText = "Your changes will be lost if you don't save them.";
  alert.buttons = {"Save", "Don't Save", "Cancel"};
  return alert;
}

void WorkbookDocument::canClose(std::function<void(bool)> then) {
  // A refused edit is typed text as any other: closing asks about it.
  const bool typingRefused = !commitEditing();
  if (!typingRefused && !isEdited()) return then(true);
  // Without a window nobody can be asked, so an edited document refuses to close.
  if (!window_) return then(false);
  std::weak_ptr<WorkbookDocument> weak = weak_from_this();
  // Button 0 is Save, button 1 is Don't Save, and any other button, including Cancel, keeps the
  // document open.
  window_->present(closeAlert(), [weak, then](std::size_t button, const std::string&) {
    auto self = weak.lock();
    if (!self) return then(false);
    switch (button) {
      case 0:
        // A save that did not happen (cancelled panel, failed write) keeps the document open.
        return self->saveDocument([then](bool saved) { then(saved); });
      case 1:
        return then(true);
      default:
        return then(false);
    }
  });
}

// Answers are cached per sheet, including "no lock", so the source is asked at most once for each
// sheet until the cache is cleared.
std::optional<StructureLock> WorkbookDocument::structureLock(std::int64_t sheetID) {
  auto found = structureLocks_.find(sheetID);
  if (found != structureLocks_.end()) return found->second;
  std::optional<StructureLock> answer = source_ ? source_->structureLock(sheetID) : std::nullopt;
  structureLocks_.emplace(sheetID, answer);
  return answer;
}

std::optional<StructureLock> WorkbookDocument::sheetNameLock(std::int64_t sheetID) {
  if (!source_) return std::nullopt;
  // The unrewritable references are computed for the whole source on first use, then looked up by
  // sheet id.
  if (!sheetNameLocks_) sheetNameLocks_ = SheetReferences::unrewritableReferences(*source_);
  const auto found = sheetNameLocks_->find(sheetID);
  if (found == sheetNameLocks_->end()) return std::nullopt;
  return StructureLock::referencedElsewhere(found->second);
}

// --- Saving ----------------------------------------------------------------------------------

bool WorkbookDocument::commitEditing() {
  // The session commits it as an undo step of its own, closed at once: left to
  // the turn's automatic group it would be counted only after the save had
  // marked the document saved (leaving it edited) or after the close question
  // was skipped.
  return !session_ || session_->commitOpenEdit();
}

// The order is: commit the edit, check for outside changes, then either save in place or go to the
// panel. done receives true only after a write that succeeded.
void WorkbookDocument::saveDocument(Done done) {
  // Saved without what the user typed, the file would be one they never asked for.
  if (!commitEditing()) {
    if (done) done(false);
    return;
  }
  std::weak_ptr<WorkbookDocument> weak = weak_from_this();
  checkChangedOnDisk([weak, done](bool go) {
    auto self = weak.lock();
    if (!self || !go) {
      if (done) done(false);
      return;
    }
    // A file of a type the application does not write (a .txt table) is
    // saved through the panel, never in place under another format.
    if (!self->filePath() || !isWritable(self->fileType())) {
      self->runSavePanel(SaveOperation::saveAs, done);
      return;
    }
    self->saveToURL(*self->filePath(), self->fileType(), SaveOperation::save,
                    [weak, done](std::exception_ptr error) {
                      if (auto self = weak.lock()) self->finishSave(error, done);
                    });
  });
}

void WorkbookDocument::saveDocumentAs(Done done) {
  if (!commitEditing()) {
    if (done) done(false);
    return;
  }
  runSavePanel(SaveOperation::saveAs, std::move(done));
}

// Save To writes a copy: saveConfirmed and didSave leave the document's path, type and state
// unchanged.
void WorkbookDocument::saveDocumentTo(Done done) {
  if (!commitEditing()) {
    if (done) done(false);
    return;
  }
  runSavePanel(SaveOperation::saveTo, std::move(done));
}

// A user cancellation gives done(false) without any alert; any other error is shown in the window
// when there is one.
void WorkbookDocument::finishSave(std::exception_ptr error, Done done) {
  if (error && !isUserCancelled(error) && window_) window_->presentError(error);
  if (done) done(!error);
}

// A restored document proposes a name beside the file it came from. For example, "/a/Budget.xlsx"
// gives folder "/a" and name "Budget (Recovered)".
SavePanelRequest WorkbookDocument::prepareSavePanel(SavePanelRequest request) const {
  if (recoveredFrom) {
    request.directory = Folders::parentPath(*recoveredFrom);
    request.proposedName = withoutExtension(fileName(*recoveredFrom)) + " (Recovered)";
  }
  return request;
}

void WorkbookDocument::runSavePanel(SaveOperation operation, Done done) {
  if (!window_) {
    if (done) done(false);
    return;
  }
  SavePanelRequest request;
  request.types = writableTypes();
  // The current type is offered when it can be written; otherwise the workbook type is offered.
  request.type = isWritable(fileType()) ? fileType() : DocumentLoader::workbookType;
  if (filePath()) {
    request.directory = Folders::parentPath(*filePath());
    request.proposedName = withoutExtension(fileName(*filePath()));
  } else {
    request.proposedName = withoutExtension(displayName());
  }
  std::weak_ptr<WorkbookDocument> weak = weak_from_this();
  window_->runSavePanel(
      prepareSavePanel(std::move(request)), [weak, operation, done](std::optional<SavePanelChoice> choice) {
        auto self = weak.lock();
        if (!self || !choice) {
          if (done) done(false);
          return;
        }
        self->saveToURL(choice->path, choice->type, operation, [weak, done](std::exception_ptr error) {
          if (auto self = weak.lock()) self->finishSave(error, done);
        });
      });
}

void WorkbookDocument::checkChangedOnDisk(std::function<void(bool)> then) {
  // When there is no file, no recorded date, or no readable date on disk, the save simply goes
  // ahead.
  if (!filePath() || !fileModificationDate()) return then(true);
  std::optional<FileTime> onDisk = modificationDate(*filePath());
  if (!onDisk) return then(true);
  auto apart = std::chrono::duration<double>(*onDisk - *fileModificationDate()).count();
  // Dates within 1 ms count as equal. A recorded 10.0000 s against 10.0004 s on disk passes, while
  // 10.002 s asks. Without a window the save goes ahead.
  if (std::fabs(apart) <= 0.001 || !window_) return then(true);
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.messageText =
      "\u201C" + fileName(*filePath()) + "\u201D was changed by another app after you opened it.";
  alert.informativeText =
      "Save As keeps both versions: yours goes to a new file. Overwrite replaces the other app's changes "
      "with yours (Tavlo backs up the current file first). Reload discards your unsaved changes and shows "
      "the file as it is now.";
  alert.buttons = {"Save As\u2026", "Overwrite", "Reload", "Cancel"};
  std::weak_ptr<WorkbookDocument> weak = weak_from_this();
  FileTime disk = *onDisk;
  window_->present(std::move(alert), [weak, then, disk](std::size_t button, const std::string&) {
    auto self = weak.lock();
    if (!self) return then(false);
    switch (button) {
      case 0:
        // The current save reports "not saved", and Save As starts on a later turn.
        then(false);
        self->executor().post([weak] {
          if (auto self = weak.lock()) self->saveDocumentAs(nullptr);
        });
        return;
      case 1:
        // Overwrite clears backedUp_ so that the other program's version is backed up before it is
        // replaced. It also adopts the disk date, so the check does not fire again for the same
        // change.
        self->backedUp_ = false;
        self->setFileModificationDate(disk);
        return then(true);
      case 2:
        then(false);
        self->executor().post([weak] {
          auto self = weak.lock();
          if (!self) return;
          try {
            self->revert();
          } catch (...) {
            if (self->window_) self->window_->presentError(std::current_exception());
          }
        });
        return;
      default:
        return then(false);
    }
  });
}

void WorkbookDocument::confirmCSVTarget(const std::string& path, const std::string& type,
                                        std::function<void(bool)> then) {
  // The check applies only to delimited targets, with a session and a window.
  if (!DocumentLoader::isDelimitedText(std::nullopt, type) || !session_ || !window_) return then(true);
  const Workbook& workbook = session_->workbook();
  const Sheet& sheet = session_->currentSheet();
  Alert alert;
  // A single sheet is compared with the sheet of the same id in the baseline. Only formatting that
  // losesFormatting reports leads to the question.
  if (workbook.sheetCount() <= 1) {
    const Sheet* baselineSheet = nullptr;
    if (const auto index = baseline_ ? baseline_->sheetIndexWithID(sheet.id) : std::nullopt)
      baselineSheet = &baseline_->sheet(*index);
    if (!CSVWriter::losesFormatting(sheet, *workbook.styles, baselineSheet,
                                    baseline_ ? &*baseline_->styles : nullptr))
      return then(true);
    alert.messageText = "A .csv file can't keep the formatting of \u201C" + sheet.name + "\u201D.";
    alert.informativeText =
        "Save as .xlsx keeps the formatting, merged cells, hidden rows and columns and frozen panes in a new "
        "file and leaves the .csv as it is. Save Only the Data writes the values to the .csv; the formatting "
        "is gone the next time you open it.";
    alert.buttons = {"Save as .xlsx\u2026", "Save Only the Data", "Cancel"};
  } else {
    // With several sheets the question is always asked, since only the current sheet can be
    // written.
    alert.messageText = "This workbook has " + std::to_string(workbook.sheetCount()) +
                        " sheets, but a .csv file holds only one.";
    alert.informativeText =
        "Save as .xlsx keeps every sheet in a new file and leaves the .csv as it is. Save Only \u201C" +
        sheet.name + "\u201D writes just the sheet you're looking at; the other sheets aren't saved.";
    alert.buttons = {"Save as .xlsx\u2026", "Save Only \u201C" + sheet.name + "\u201D", "Cancel"};
  }
  std::weak_ptr<WorkbookDocument> weak = weak_from_this();
  window_->present(std::move(alert), [weak, then, path](std::size_t button, const std::string&) {
    // Button 1 writes the table. Button 0 cancels this save and, on a later turn, opens a workbook
    // panel beside the table's path; Cancel only cancels.
    if (button == 1) return then(true);
    then(false);
    if (button != 0) return;
    auto self = weak.lock();
    if (!self) return;
    self->executor().post([weak, path] {
      if (auto self = weak.lock()) self->runSaveAsXLSXPanel(path);
    });
  });
}

// The save would put a new package in place of the document's own file:
// its package cannot take a save of its own, and the file is the target.
bool WorkbookDocument::replacesPackage(const std::string& path, const std::string& type) const {
  // All four conditions are needed. The document must have a package source, the package must
  // refuse updates, the target must not be delimited, and the target must be the document's own
  // file.
  return source_ && updateRefusal_ && !DocumentLoader::isDelimitedText(std::nullopt, type) &&
         sameFile(filePath(), path);
}

void WorkbookDocument::confirmReplacingPackage(const std::string& path, const std::string& type,
                                               std::function<void(bool go, bool agreed)> then) {
  // Without a window nobody can agree: the save is refused for the reason.
  if (!replacesPackage(path, type) || !window_) return then(true, false);
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.messageText = "\u201C" + fileName(path) + "\u201D can't be updated in place.";
  alert.informativeText = updateRefusalReason(*updateRefusal_) +
                          " Replace writes a new file in its place with what Tavlo shows (Tavlo backs up the "
                          "current file first). "
                          "What Tavlo doesn't show is left out of it: " +
                          std::string(leftOutOfANewPackage) + ". Save As keeps the current file as it is.";
  alert.buttons = {"Save As\u2026", "Replace", "Cancel"};
  std::weak_ptr<WorkbookDocument> weak = weak_from_this();
  window_->present(std::move(alert), [weak, then](std::size_t button, const std::string&) {
    // Only Replace gives agreement. Save As cancels this save and starts a Save As on a later
    // turn.
    if (button == 1) return then(true, true);
    then(false, false);
    auto self = weak.lock();
    if (button != 0 || !self) return;
    self->executor().post([weak] {
      if (auto self = weak.lock()) self->saveDocumentAs(nullptr);
    });
  });
}

void WorkbookDocument::runSaveAsXLSXPanel(const std::string& target) {
  if (!window_) return;
  SavePanelRequest request;
  request.types = {DocumentLoader::workbookType};
  request.type = DocumentLoader::workbookType;
  request.directory = Folders::parentPath(target);
  request.proposedName = withoutExtension(fileName(target));
  std::weak_ptr<WorkbookDocument> weak = weak_from_this();
  window_->runSavePanel(std::move(request), [weak](std::optional<SavePanelChoice> choice) {
    auto self = weak.lock();
    // The edit is committed again because the user may have typed while the panel was open. A
    // refused commit ends the save silently.
    if (!self || !choice || !self->commitEditing()) return;
    self->saveToURL(choice->path, DocumentLoader::workbookType, SaveOperation::saveAs,
                    [weak](std::exception_ptr error) {
                      auto self = weak.lock();
                      if (self && error && !isUserCancelled(error) && self->window_)
                        self->window_->presentError(error);
                    });
  });
}

void WorkbookDocument::saveToURL(const std::string& path, const std::string& type, SaveOperation operation,
                                 Completion completion) {
  std::weak_ptr<WorkbookDocument> weak = weak_from_this();
  // Each refusal along the chain reports a userCancelled error, which finishSave passes on without
  // an alert.
  const auto cancelled = [completion] {
    if (completion) completion(std::make_exception_ptr(DocumentError(DocumentError::Kind::userCancelled)));
  };
  if (!commitEditing()) return cancelled();
  confirmCSVTarget(path, type, [weak, path, type, operation, completion, cancelled](bool go) {
    auto self = weak.lock();
    if (!self || !go) return cancelled();
    self->confirmReplacingPackage(path, type,
                                  [weak, path, type, operation, completion, cancelled](bool go, bool agreed) {
                                    auto self = weak.lock();
                                    if (!self || !go) return cancelled();
                                    self->saveConfirmed(path, type, operation, agreed, completion);
                                  });
  });
}

void WorkbookDocument::saveConfirmed(const std::string& path, const std::string& type,
                                     SaveOperation operation, bool replacingAgreed,
                                     const Completion& completion) {
  try {
    // A failed backup stops the save before anything is written, reported as a SaveSafetyError.
    backUpBeforeFirstOverwrite(path, operation);
  } catch (...) {
    if (completion) completion(std::current_exception());
    return;
  }
  std::exception_ptr error;
  try {
    writeSafely(path, type, replacingAgreed);
  } catch (...) {
    error = std::current_exception();
  }
  // Save and Save As adopt the target as the document's file. Save To leaves the document on its
  // old file.
  if (!error && (operation == SaveOperation::save || operation == SaveOperation::saveAs)) {
    setFilePath(path);
    setFileType(type);
    setFileModificationDate(modificationDate(path));
    // A restored document's name ("… (Recovered)") gives way to its own file's.
    setDisplayName(std::nullopt);
    markSaved();
  } else if (!error && sameFile(filePath(), path)) {
    // An export over the document's own file: the next save must not take
    // this write of ours for another program's change.
    setFileModificationDate(modificationDate(*filePath()));
  }
  didSave(error, operation);
  if (completion) completion(error);
}

void WorkbookDocument::backUpBeforeFirstOverwrite(const std::string& path, SaveOperation operation) {
  // Autosaves never back up, and a target that does not exist yet has nothing to back up.
  if (isAutosave(operation)) return;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  bool own = operation == SaveOperation::save && sameFile(filePath(), path);
  // The document's own file is backed up once, until a revert or Overwrite clears backedUp_. Any
  // other existing target is backed up on every save to it.
  if (own && backedUp_) return;
  try {
    environment_.backups.backUp(SafeReplace::resolvedTarget(path), environment_.now());
  } catch (...) {
    throw SaveSafetyError::backupFailed(fileName(path), describe(std::current_exception()));
  }
  if (own) backedUp_ = true;
}

void WorkbookDocument::writeSafely(const std::string& path, const std::string& type, bool replacingAgreed) {
  // The pending state is cleared first, so a state left by an earlier write can never be adopted
  // for this one.
  pendingSave_.reset();
  if (!session_) throw DocumentError(DocumentError::Kind::fileWriteUnknown);
  Workbook workbook = session_->workbook();
  if (DocumentLoader::isDelimitedText(std::nullopt, type)) {
    // The table's own format is reused only when saving under the type it was read with. Otherwise
    // the standard format is used, with a tab delimiter for the TSV type; for example, a .csv
    // document saved as TSV gets standard settings with tabs.
    CSVFormat format = type == fileType() && csvFormat_ ? *csvFormat_ : CSVFormat::standard();
    if (!(type == fileType() && csvFormat_) && type == DocumentLoader::tsvType) format.delimiter = U'\t';
    CSVWriteResult written =
        CSVWriter::write(session_->currentSheet(), *workbook.styles, workbook.dateSystem, format);
    SafeReplace::replace(
        path, written.data,
        [&](std::string_view readBack) {
          CSVWriter::verify(readBack, written);
          // The pending state is set only once the read-back bytes verify, so didSave can adopt
          // only a verified write.
          pendingSave_ = PendingSave{workbook, std::nullopt, written.format};
        },
        environment_.saveFaults);
    return;
  }
  // A package that cannot take a save of its own is written anew from the
  // workbook: under another name at once, over its own file once agreed.
  if (replacesPackage(path, type) && !replacingAgreed) throw *updateRefusal_;
  try {
    // The source is passed only when the package accepts an update; otherwise a new package is
    // built from the workbook alone.
    writeWorkbook(path, workbook, source_ && !updateRefusal_ ? &*source_ : nullptr);
  } catch (const XLSXWriteError& error) {
    // A damaged part too large to be checked at open shows only now, as does
    // a kept part too large to hold for rewriting: the package can only be
    // written anew.
    if (!source_ || updateRefusal_) throw;
    // A partTooLarge error becomes the refusal itself. Otherwise XLSXWriter::updateRefusal is
    // asked, and when it finds nothing the original error passes on.
    updateRefusal_ = error.kind() == XLSXWriteError::Kind::partTooLarge ? std::optional(error)
                                                                        : XLSXWriter::updateRefusal(*source_);
    if (!updateRefusal_) throw;
    // The agreement was never asked, because the refusal was unknown until now. A write over the
    // own file therefore fails with the refusal, and the next save will ask, since updateRefusal_
    // is now set.
    if (replacesPackage(path, type)) throw *updateRefusal_;
    writeWorkbook(path, workbook, nullptr);
  }
}

void WorkbookDocument::writeWorkbook(const std::string& path, const Workbook& workbook,
                                     const XLSXSource* source) {
  XLSXWriteResult written =
      XLSXWriter::write(workbook, source, baseline_ ? &*baseline_ : nullptr, environment_.now());
  std::string_view bytes(reinterpret_cast<const char*>(written.data.data()), written.data.size());
  try {
    SafeReplace::replace(
        path, bytes,
        [&](std::string_view readBack) {
          // The verifier parses the read-back package and checks it against what was written. Its
          // parsed source becomes the document's new source after a save.
          XLSXDocument back = SaveVerifier::verify(
              std::vector<std::uint8_t>(readBack.begin(), readBack.end()), written, workbook, source);
          pendingSave_ = PendingSave{workbook, std::move(back.source), std::nullopt};
        },
        environment_.saveFaults);
  } catch (...) {
    // On any failure the pending state is cleared before the error passes on, so a failed attempt
    // leaves nothing for didSave to adopt.
    pendingSave_.reset();
    throw;
  }
}

void WorkbookDocument::didSave(std::exception_ptr error, SaveOperation operation) {
  // A failed save, or one that left no verified state, changes nothing.
  if (error || !pendingSave_) {
    pendingSave_.reset();
    return;
  }
  // Only Save and Save As take the written state as the document's own; after Save To it is
  // discarded.
  if (operation == SaveOperation::save || operation == SaveOperation::saveAs) {
    source_ = std::move(pendingSave_->source);
    updateRefusal_.reset();
    structureLocks_.clear();
    sheetNameLocks_.reset();
    csvFormat_ = std::move(pendingSave_->csvFormat);
    baseline_ = std::move(pendingSave_->workbook);
    if (operation == SaveOperation::saveAs) {
      // After Save As, the new file needs no backup when overwritten later, and the document no
      // longer counts as restored.
      backedUp_ = true;
      recoveredFrom.reset();
    }
    // A successful save of the document's own file makes its recovery snapshot unnecessary.
    if (environment_.discardRecovery) environment_.discardRecovery(*this);
  }
  pendingSave_.reset();
}

}  // namespace tavlo
