#pragma once
// Keeps unsaved work alive across a crash: every 30 seconds each edited
// document whose session changed since its last snapshot is written to the
// recovery store on a serial queue (from copies taken on the main thread), a
// saved, reverted or closed document's snapshot is removed, and at the next
// start the snapshots left behind are offered for restoring. Snapshots are
// verified as saves are; a package that cannot take the workbook (a Strict or
// damaged one) is snapshotted as a new package instead, so the work is still
// protected, and a snapshot that does not verify leaves the previous one.
// When a document's snapshot fails (a full disk, a store folder that cannot
// be written), its window says once that the changes are not being kept and
// why, and says so again when a snapshot of it succeeds.

#include <chrono>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Tavlo/document/DocumentController.h"
#include "Tavlo/session/AlertPresenter.h"
#include "TavloFiles/RecoveryStore.h"
#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"

namespace tavlo {

class RecoveryCoordinator {
 public:
  static constexpr std::chrono::seconds interval{30};

  // `alerts` shows the application-modal restore question.
  RecoveryCoordinator(DocumentController& controller, RecoveryStore store, AlertPresenter& alerts);
  ~RecoveryCoordinator();
  RecoveryCoordinator(const RecoveryCoordinator&) = delete;
  RecoveryCoordinator& operator=(const RecoveryCoordinator&) = delete;

  // Removes temporary files a crash left in our own folders, notes the
  // snapshots found, offers them now or at the first activation, and starts
  // the snapshot timer (no tick at once).
  void start(bool promptNow);
  // The application became active; the first call after a deferred start offers the restore.
  void applicationDidBecomeActive();
  // Forgets the document's snapshot (save completion, close).
  void discardEntry(WorkbookDocument& document);
  // One timer tick: snapshots edited documents, removes those no longer edited.
  void snapshotEditedDocuments();
  // Waits for every snapshot and removal queued so far (at quit).
  void waitForQueue() { queue_.sync(); }

  const RecoveryStore& store() const { return store_; }
  // Where restore failures are shown; tests may watch.
  std::function<void(std::exception_ptr)> presentError;
  std::function<Clock::TimePoint()> now = Clock::now;
  // Where a failing snapshot is logged, one line for each kind of failure (the
  // document's window is told besides).
  void setErrorStream(std::ostream& errors) { failures_->errors = &errors; }

  // Removes what a crash left half-written in the folder (and one level of
  // subfolders): files named "." + name + ".tavlo-...". Never fails.
  static void removeLeftoverTemporaries(const std::string& folder);

 private:
  void scheduleTick();
  void offerRestore();
  void restore(const RecoveryStore::Entry& entry);

  DocumentController& controller_;
  RecoveryStore store_;
  AlertPresenter& alerts_;
  SerialQueue queue_;
  MainExecutor::Token timer_;
  // Shared with the queue's work, which reports failures on the main thread after
  // the coordinator may be gone.
  struct FailureLog {
    std::ostream* errors = &std::cerr;
    std::set<std::string> reported;
    // The documents whose window was told that their changes are not kept.
    std::set<UUID> unprotected;
  };
  std::shared_ptr<FailureLog> failures_ = std::make_shared<FailureLog>();
  bool waitingForActivation_ = false;
  std::set<UUID> leftAtLaunch_;
};

}  // namespace tavlo
