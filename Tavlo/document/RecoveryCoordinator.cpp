#include "Tavlo/document/RecoveryCoordinator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XLSXWriter.h"
#include "platform/AppIdentity.h"

namespace tavlo {

namespace {

std::string withoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool isLeftoverTemporary(const std::string& name) {
  return name.size() > 1 && name[0] == '.' && name.find(".tavlo-") != std::string::npos;
}

// The workbook as a package, read back and verified as a save is; throws
// XLSXWriteError when it does not verify. The verifier uses only the lists
// of the write result, so its bytes move into the check.
XLSXDocument verifiedPackage(const Workbook& workbook, const XLSXSource* source, const Workbook* baseline,
                             Clock::TimePoint now) {
  XLSXWriteResult written = XLSXWriter::write(workbook, source, baseline, now);
  std::vector<std::uint8_t> data = std::move(written.data);
  return SaveVerifier::verify(std::move(data), written, workbook, source);
}

// Why a snapshot failed: `log` as standard error gets it, `reason` in words
// for the user. Saving helps only when the recovery folder was at fault: what
// the workbook's own copy could not hold stops a save as well.
struct SnapshotFailure {
  std::string log;
  std::string reason;
  bool savingHelps = false;
};

// The workbook's own trouble in the recovery copy's words: the texts of a
// failed save speak of an original file left unchanged, which a copy has not.
std::string copyProblem(const std::exception& error) {
  const auto* writeError = dynamic_cast<const XLSXWriteError*>(&error);
  if (writeError && writeError->kind() == XLSXWriteError::Kind::verificationFailed)
    return "the copy didn't read back as what's in the window (" + writeError->text() + ")";
  if (writeError && writeError->kind() == XLSXWriteError::Kind::zip && writeError->zipError())
    return "Tavlo couldn't put the copy together (" + writeError->zipError()->textualForm() + ")";
  return error.what();
}

// A file error names the folder and the system's reason (a full disk, a folder
// that cannot be written); anything else is the workbook's own trouble.
SnapshotFailure snapshotFailure(const std::exception& error, const RecoveryStore& store) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error))
    return {error.what(),
            "Tavlo can't write to its recovery folder \u201C" + store.root() +
                "\u201D: " + system->code().message() + ".",
            true};
  return {error.what(), "Tavlo couldn't make a recovery copy of the workbook: " + copyProblem(error) + ".",
          false};
}

// Runs on the queue, from copies: the workbook as a verified package, then
// the store. A package that cannot take the workbook (a Strict or damaged
// one) gives way to a new package: unsaved work is still worth keeping. A
// snapshot that does not verify is not kept, so the previous one stays.
// Returns why it failed, or nothing when the snapshot is in the store.
std::optional<SnapshotFailure> writeSnapshot(const RecoveryStore& store, const Workbook& workbook,
                                             const std::optional<XLSXSource>& source,
                                             const std::optional<Workbook>& baseline,
                                             const RecoveryStore::Entry& entry, Clock::TimePoint now) {
  try {
    std::optional<XLSXDocument> verified;
    if (source) {
      try {
        verified = verifiedPackage(workbook, &*source, baseline ? &*baseline : nullptr, now);
      } catch (const XLSXWriteError&) {
        // The original package cannot take this workbook: a new package below keeps the work.
      }
    }
    if (!verified) verified = verifiedPackage(workbook, nullptr, nullptr, now);
    const auto bytes = verified->source.package->zip().bytes();
    store.save(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), entry);
    return std::nullopt;
  } catch (const std::exception& error) {
    return snapshotFailure(error, store);
  } catch (...) {
    return SnapshotFailure{
        "an unknown error occurred",
        "Tavlo couldn't make a recovery copy of the workbook for a reason it doesn't know."};
  }
}

// What the window says when its changes stop being kept, and when they are kept again.
Alert unprotectedAlert(const std::string& name, const SnapshotFailure& failure) {
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.messageText = "Unsaved changes to \u201C" + name + "\u201D aren't being kept for recovery.";
  alert.informativeText = failure.reason +
                          " If Tavlo quits unexpectedly, changes made since the last save are lost. " +
                          (failure.savingHelps ? "Saving the document keeps them; Tavlo" : "Tavlo") +
                          " tries again every 30 seconds and says so here when it succeeds.";
  alert.buttons = {"OK"};
  return alert;
}

Alert protectedAgainAlert(const std::string& name) {
  Alert alert;
  alert.messageText = "Unsaved changes to \u201C" + name + "\u201D are being kept for recovery again.";
  alert.informativeText = "If Tavlo quits unexpectedly, they can be restored the next time it starts.";
  alert.buttons = {"OK"};
  return alert;
}

}  // namespace

RecoveryCoordinator::RecoveryCoordinator(DocumentController& controller, RecoveryStore store,
                                         AlertPresenter& alerts)
    : controller_(controller),
      store_(std::move(store)),
      alerts_(alerts),
      queue_(std::string(AppIdentity::bundleIdentifier) + ".recovery") {
  controller_.environment().discardRecovery = [this](WorkbookDocument& document) { discardEntry(document); };
}

RecoveryCoordinator::~RecoveryCoordinator() {
  if (timer_) controller_.environment().executor.cancel(timer_);
  controller_.environment().discardRecovery = nullptr;
  queue_.sync();
}

void RecoveryCoordinator::removeLeftoverTemporaries(const std::string& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode) && isLeftoverTemporary(name)) {
      ::unlink(it->path().c_str());
    } else if (S_ISDIR(info.st_mode)) {
      std::error_code inner;
      for (std::filesystem::directory_iterator sub(it->path(), inner), subEnd; !inner && sub != subEnd;
           sub.increment(inner)) {
        struct stat subInfo {};
        if (::lstat(sub->path().c_str(), &subInfo) == 0 && S_ISREG(subInfo.st_mode) &&
            isLeftoverTemporary(sub->path().filename().string()))
          ::unlink(sub->path().c_str());
      }
    }
  }
}

void RecoveryCoordinator::start(bool promptNow) {
  removeLeftoverTemporaries(store_.root());
  removeLeftoverTemporaries(controller_.environment().backups.root);
  for (const auto& entry : store_.entries()) leftAtLaunch_.insert(entry.id);
  if (promptNow) {
    offerRestore();
  } else {
    waitingForActivation_ = true;
  }
  scheduleTick();
}

void RecoveryCoordinator::applicationDidBecomeActive() {
  if (!waitingForActivation_) return;
  waitingForActivation_ = false;
  offerRestore();
}

void RecoveryCoordinator::scheduleTick() {
  timer_ = controller_.environment().executor.postDelayed(interval, [this] {
    timer_ = {};
    snapshotEditedDocuments();
    scheduleTick();
  });
}

void RecoveryCoordinator::offerRestore() {
  std::set<UUID> open;
  for (const auto& document : controller_.documents()) open.insert(document->recoveryID());
  std::vector<RecoveryStore::Entry> candidates;
  for (auto& entry : store_.entries())
    if (leftAtLaunch_.count(entry.id) && !open.count(entry.id)) candidates.push_back(std::move(entry));
  leftAtLaunch_.clear();
  if (candidates.empty()) return;
  Alert alert;
  alert.messageText =
      candidates.size() == 1
          ? "Tavlo quit before \u201C" + candidates[0].displayName + "\u201D was saved."
          : "Tavlo quit before " + std::to_string(candidates.size()) + " documents were saved.";
  alert.informativeText =
      "Restore the unsaved changes? Restored documents open in new windows; the original files haven't been "
      "changed.";
  alert.buttons = {"Restore", "Not Now", "Discard"};
  alerts_.present(std::move(alert), [this, candidates](std::size_t button, const std::string&) {
    if (button == 0) {
      for (const auto& entry : candidates) restore(entry);
    } else if (button == 2) {
      for (const auto& entry : candidates) store_.remove(entry.id);
    }
  });
}

void RecoveryCoordinator::restore(const RecoveryStore::Entry& entry) {
  std::shared_ptr<WorkbookDocument> document;
  try {
    document = controller_.makeDocument(store_.dataURL(entry.id), DocumentLoader::workbookType);
  } catch (...) {
    if (presentError) presentError(std::current_exception());
    return;
  }
  document->setFilePath(std::nullopt);
  document->setFileModificationDate(std::nullopt);
  document->recoveredFrom = entry.originalPath;
  document->setDisplayName(withoutExtension(entry.displayName) + " (Recovered)");
  controller_.addDocument(document);
  document->makeWindowControllers();
  if (document->window()) document->window()->show();
  document->updateChangeCount(UndoManager::Change::done);
  store_.remove(entry.id);
}

void RecoveryCoordinator::discardEntry(WorkbookDocument& document) {
  document.recoveredRevision.reset();
  UUID id = document.recoveryID();
  queue_.async([this, id] { store_.remove(id); });
}

void RecoveryCoordinator::snapshotEditedDocuments() {
  for (const auto& document : controller_.documents()) {
    const auto& session = document->session();
    if (!session) continue;
    if (!document->isEdited()) {
      if (document->recoveredRevision) discardEntry(*document);
      continue;
    }
    if (document->recoveredRevision == session->revision()) continue;
    document->recoveredRevision = session->revision();
    RecoveryStore::Entry entry;
    entry.id = document->recoveryID();
    entry.originalPath = document->filePath() ? document->filePath() : document->recoveredFrom;
    entry.displayName = document->displayName();
    entry.savedAt = now();
    queue_.async([this, workbook = session->workbook(), source = document->source(),
                  baseline = document->baseline(), entry = std::move(entry),
                  weakDocument = std::weak_ptr<WorkbookDocument>(document), revision = session->revision(),
                  failures = failures_] {
      auto failure = writeSnapshot(store_, workbook, source, baseline, entry, entry.savedAt);
      // The outcome goes to the main thread either way: a success may end a
      // run of failures the window has told of.
      controller_.environment().executor.post([weakDocument, revision, failures, id = entry.id,
                                               failure = std::move(failure)] {
        const auto document = weakDocument.lock();
        if (!failure) {
          if (failures->unprotected.erase(id) && document && document->window())
            document->window()->present(protectedAgainAlert(document->displayName()),
                                        [](std::size_t, const std::string&) {});
          return;
        }
        if (failures->reported.insert(failure->log).second)
          *failures->errors << "Tavlo could not keep unsaved changes for recovery: " << failure->log << "\n"
                            << std::flush;
        if (failures->unprotected.insert(id).second && document && document->window())
          document->window()->present(unprotectedAlert(document->displayName(), *failure),
                                      [](std::size_t, const std::string&) {});
        // The revision counts as protected only once it is in the store: forgetting it
        // here makes the next tick try again (a full disk may have room by then).
        if (document && document->recoveredRevision == revision) document->recoveredRevision.reset();
      });
    });
  }
}

}  // namespace tavlo
