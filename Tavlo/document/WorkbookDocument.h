#pragma once
// The document of one open workbook file: what was read (the baseline
// workbook and, for .xlsx, the package source the next save writes into, or
// the text table's layout), the editing session and window made from it,
// reverting, closing, the cache of structure locks, and the safe way from
// Save, Save As and Export to a verified file on disk. Alerts and panels go
// through the document's window and answer later; nothing blocks.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/document/Document.h"
#include "Tavlo/document/DocumentLoader.h"
#include "Tavlo/document/DocumentWindow.h"
#include "Tavlo/document/SafeReplace.h"
#include "Tavlo/session/SheetSession.h"
#include "TavloFiles/BackupStore.h"
#include "TavloFiles/CSVFormat.h"
#include "TavloFiles/StructureLock.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriteError.h"
#include "platform/Clock.h"
#include "platform/UUID.h"

namespace tavlo {

// The failures the document framework itself reports.
class DocumentError : public std::exception {
 public:
  // userCancelled is shown to nobody; fileWriteUnknown is the generic "could not be saved".
  enum class Kind { userCancelled, fileWriteUnknown };
  explicit DocumentError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override {
    return kind_ == Kind::userCancelled ? "The operation was cancelled." : "The file couldn't be saved.";
  }

 private:
  Kind kind_;
};

// What documents need of the application around them; tests fill it with fakes.
struct DocumentEnvironment {
  explicit DocumentEnvironment(MainExecutor& executor) : executor(executor) {}

  MainExecutor& executor;
  WindowMaker* windows = nullptr;
  // Fits the columns of text tables; none leaves the default widths.
  const TextMeasurer* measurer = nullptr;
  BackupStore backups = BackupStore::application();
  std::function<Clock::TimePoint()> now = Clock::now;
  // Removes the document's recovery snapshot; none when nothing keeps snapshots.
  std::function<void(WorkbookDocument&)> discardRecovery;
  // Makes steps of safe replacing fail; tests only.
  SafeReplace::FaultHook saveFaults;
};

class WorkbookDocument : public Document, public std::enable_shared_from_this<WorkbookDocument> {
 public:
  struct PendingSave {
    Workbook workbook;
    std::optional<XLSXSource> source;
    std::optional<CSVFormat> csvFormat;
  };
  // Whether the command ended in a saved file.
  using Done = std::function<void(bool saved)>;
  using Completion = std::function<void(std::exception_ptr error)>;

  explicit WorkbookDocument(DocumentEnvironment& environment);
  ~WorkbookDocument() override;

  // The type names the application writes: workbook, .csv, .tsv.
  static const std::vector<std::string>& writableTypes();

  // --- Loading -------------------------------------------------------------------------

  // What reading a file gives before a document takes it.
  struct Fetched {
    std::optional<FileTime> date;  // taken before the bytes
    DocumentLoader::Loaded loaded;
  };

  // Reads the file; on failure nothing of the document changes. A text table
  // keeps a delimited type name whatever type it was opened under.
  void read(const std::string& path, const std::string& typeName);
  // Reads and recalculates the file, touching no document: safe on any thread.
  // Text tables keep the default widths (the measurer belongs to the main thread).
  static Fetched fetch(const std::string& path, const std::string& typeName);
  // Takes what was fetched as read from the file, fitting a text table's
  // columns; on the main thread.
  void adopt(const std::string& path, const std::string& typeName, Fetched fetched);
  // Makes the session from what was read, and the window.
  void makeWindowControllers();
  // Rereads the file into the existing session; the open cell edit is dropped,
  // the undo history cleared and the next save backs the file up afresh.
  void revert();
  // Removes the recovery snapshot, then closes the window.
  void close();
  // Whether the document may close. The open cell edit is committed first (it
  // is unsaved work too); an edited document then asks "Save", "Don't Save" or
  // "Cancel" on its window, and Save lets it close only once the file is saved.
  // Without a window nobody can be asked, so unsaved work is kept (false).
  // `then` runs once, perhaps on a later turn.
  void canClose(std::function<void(bool)> then);
  // Enters the open in-cell edit as an undo step of its own, so the edited
  // flag counts it at once (before a save, a close or the last snapshot).
  // False while the edit is refused and stays open to be mended (the user
  // told why): a save then waits for it, and closing asks.
  bool commitEditing();
  // Why rows and columns of the sheet (by id) may not move; computed once per read or save.
  std::optional<StructureLock> structureLock(std::int64_t sheetID);
  // Why the sheet (by id) may not be renamed or deleted: a kept part names it
  // where saving cannot follow. Worked out for all sheets once per read or save.
  std::optional<StructureLock> sheetNameLock(std::int64_t sheetID);

  // --- Saving ----------------------------------------------------------------------------

  // Save: commits the cell edit, checks for changes by another program, then
  // saves to the document's file, or runs Save As when it has none or its type
  // is not one the application writes.
  void saveDocument(Done done);
  void saveDocumentAs(Done done);
  // Export: a copy; the document keeps its file and saved state.
  void saveDocumentTo(Done done);
  // Every save ends here: confirms a text-table target, backs up, writes
  // safely, verifies, adopts.
  void saveToURL(const std::string& path, const std::string& type, SaveOperation operation,
                 Completion completion);

  // --- State -------------------------------------------------------------------------------

  const std::optional<DocumentLoader::Loaded>& loaded() const { return loaded_; }
  const std::shared_ptr<SheetSession>& session() const { return session_; }
  const std::optional<XLSXSource>& source() const { return source_; }
  const std::optional<Workbook>& baseline() const { return baseline_; }
  const std::optional<CSVFormat>& csvFormat() const { return csvFormat_; }
  // Why the package read cannot take a save of its own; none when it can, or
  // when there is none. Such a document is saved as a new package: under a
  // new name at once, over its own file once the user agrees.
  const std::optional<XLSXWriteError>& updateRefusal() const { return updateRefusal_; }
  const std::optional<PendingSave>& pendingSave() const { return pendingSave_; }
  bool backedUp() const { return backedUp_; }
  const UUID& recoveryID() const { return recoveryID_; }
  const std::shared_ptr<DocumentWindow>& window() const { return window_; }
  // How many structure-lock answers are cached.
  std::size_t cachedStructureLocks() const { return structureLocks_.size(); }

  // Session revision last sent to the recovery store; the recovery coordinator's.
  std::optional<std::uint64_t> recoveredRevision;
  // For a restored document, the file the unsaved work belonged to.
  std::optional<std::string> recoveredFrom;

 private:
  void checkChangedOnDisk(std::function<void(bool)> then);
  void confirmCSVTarget(const std::string& path, const std::string& type, std::function<void(bool)> then);
  bool replacesPackage(const std::string& path, const std::string& type) const;
  void confirmReplacingPackage(const std::string& path, const std::string& type,
                               std::function<void(bool go, bool agreed)> then);
  void runSaveAsXLSXPanel(const std::string& target);
  // Backs up, writes, verifies and adopts, once every question is answered.
  void saveConfirmed(const std::string& path, const std::string& type, SaveOperation operation,
                     bool replacingAgreed, const Completion& completion);
  void backUpBeforeFirstOverwrite(const std::string& path, SaveOperation operation);
  void writeSafely(const std::string& path, const std::string& type, bool replacingAgreed);
  // Writes the workbook into the source's package (none: a new package),
  // verifies what reached the disk and keeps the saved state pending.
  void writeWorkbook(const std::string& path, const Workbook& workbook, const XLSXSource* source);
  void didSave(std::exception_ptr error, SaveOperation operation);
  void runSavePanel(SaveOperation operation, Done done);
  SavePanelRequest prepareSavePanel(SavePanelRequest request) const;
  void finishSave(std::exception_ptr error, Done done);
  Alert closeAlert() const;

  DocumentEnvironment& environment_;
  std::optional<DocumentLoader::Loaded> loaded_;
  std::shared_ptr<SheetSession> session_;
  std::optional<XLSXSource> source_;
  std::optional<XLSXWriteError> updateRefusal_;
  std::map<std::int64_t, std::optional<StructureLock>> structureLocks_;
  std::optional<std::map<std::int64_t, std::string>> sheetNameLocks_;  // sheet id → part naming it
  std::optional<Workbook> baseline_;
  std::optional<CSVFormat> csvFormat_;
  std::optional<PendingSave> pendingSave_;
  bool backedUp_ = false;
  UUID recoveryID_ = UUID::random();
  std::shared_ptr<DocumentWindow> window_;
};

}  // namespace tavlo
