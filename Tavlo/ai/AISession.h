#pragma once
// What AI clients are doing right now, for the whole application: rounds of AI
// changes (a round begins with the first AI change after a pause and ends 30 s
// after the last AI call or change), the workbook of each touched session as it
// was before the round (so the round can be undone in one step), the count of
// changes, the sessions whose cells carry the purple marks, and per session the
// revision after the AI's last change and the count of consecutive AI steps,
// which decide what the AI may undo. It also holds the calling client's brand
// and the model the AI gave: the author of every AI change. An author is told
// apart by its key, not by the name it is shown under: a client without a
// name of its own is its connection, whatever another client calls itself.
//
// Sessions are held weakly and keyed by their owner (std::owner_less): a held
// weak reference keeps its key from being reused, so a session made later at
// a freed address never inherits another's bookkeeping. Main thread only.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Tavlo/session/SheetSession.h"
#include "core/model/Workbook.h"
#include "platform/MainExecutor.h"
#include "platform/Observation.h"

namespace tavlo {

class AISession {
 public:
  enum class Phase { idle, working, finished };
  enum class Property : ChangeNotifier::Property { phase, clientName, model, changeCount, touched };

  // How long a round stays open after the last AI call or change.
  static constexpr std::chrono::milliseconds idleDelay{30'000};

  using SessionRef = std::shared_ptr<SheetSession>;

  // Who made an AI change: `key` tells authors apart, `name` is what the user
  // and the other clients are shown.
  struct Author {
    std::string key;
    std::string name;
  };

  // What a round undo did: nothing of the round was in the session; the user
  // changed the workbook since the round's snapshot (only when that was to be
  // refused); or the workbook is back as before the round.
  enum class RoundUndo { nothing, userChanged, undone };

  // The executor runs the end-of-round timer; it must outlive the AI session.
  explicit AISession(MainExecutor& executor);
  ~AISession();
  AISession(const AISession&) = delete;
  AISession& operator=(const AISession&) = delete;

  Phase phase() const { return phase_; }
  const std::string& clientName() const { return clientName_; }
  // The calling client's key: its name unless setClient gave another.
  const std::string& clientKey() const { return clientKey_; }
  const std::optional<std::string>& model() const { return model_; }
  int changeCount() const { return changeCount_; }
  // Whether the session was changed in the current round and still shows its marks.
  bool isTouched(const SessionRef& session) const;
  std::size_t touchedCount() const { return touched_.size(); }

  // The client is its name.
  void setClientName(std::string name);
  // The client is its key, shown under its name.
  void setClient(std::string key, std::string name);
  void setModel(std::optional<std::string> model);
  [[nodiscard]] ChangeNotifier::Subscription observe(Property property, std::function<void()> handler) {
    return notifier_.subscribe(static_cast<ChangeNotifier::Property>(property), std::move(handler));
  }

  // Before every AI change: opens a round when none is working (clearing the
  // previous round's marks), snapshots the session's workbook on its first AI
  // change of the round, and restarts the idle timer.
  void begin(const SessionRef& session);
  // After an AI change that moved the session's revision from revisionBefore.
  void recordChange(const SessionRef& session, std::uint64_t revisionBefore,
                    const SheetSession::AITouched& cells);
  // Called on every tool call while a round is working, and by begin.
  void restartIdleTimer();
  // Nobody changed the workbook since the AI's last change or undo in it.
  bool canUndoLastChange(const SessionRef& session) const;
  // Consecutive AI changes at the top of the session's undo history.
  int aiSteps(const SessionRef& session) const;
  // The client (as it was at the change) whose AI step is on top of the
  // session's undo history; none without AI steps.
  std::optional<Author> lastStepClient(const SessionRef& session) const;
  // A client other than the one of key `caller` that changed the session in the current round.
  std::optional<Author> otherClientInRound(const SessionRef& session, const std::string& caller) const;
  // After the AI undid its last change or (wholeRound) the round.
  void didUndo(const SessionRef& session, bool wholeRound);
  // Puts the session's workbook back as before the round, as one edit named
  // "Undo AI Changes" by the user (their undo brings the round back), and drops
  // the session from the round. With onlyAIChanges the undo is refused when
  // anything but the AI's own changes and undos happened to the workbook since
  // the snapshot: an AI must never take back the user's work. The banner's
  // button, pressed by the user, passes false.
  RoundUndo undoRound(const SessionRef& session, bool onlyAIChanges);
  // Clears the session's marks and drops it from the touched set; the snapshot stays.
  void hide(const SessionRef& session);

 private:
  using Key = std::weak_ptr<SheetSession>;
  // What the round and the undo bookkeeping know of one session.
  struct Entry {
    std::optional<Workbook> snapshot;             // this round's, when an AI edit began in it
    std::uint64_t snapshotRevision = 0;           // the session's revision at the snapshot
    std::uint64_t aiRevisionsInRound = 0;         // AI changes and undos since the snapshot
    std::optional<std::uint64_t> lastAIRevision;  // after the AI's last change or undo
    int aiSteps = 0;
    std::vector<Author> stepClients;                  // who made each of the aiSteps, the last at the back
    std::map<std::string, std::string> roundClients;  // who changed the session since the snapshot, by key
  };

  const Entry* find(const SessionRef& session) const;
  void setPhase(Phase phase);
  void setChangeCount(int count);
  void setTouched(const SessionRef& session, bool touched);

  MainExecutor& executor_;
  ChangeNotifier notifier_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Phase phase_ = Phase::idle;
  std::string clientName_ = "AI";
  std::string clientKey_ = "AI";
  std::optional<std::string> model_;
  int changeCount_ = 0;
  std::set<Key, std::owner_less<Key>> touched_;
  std::map<Key, Entry, std::owner_less<Key>> entries_;
  MainExecutor::Token idleTask_;
};

}  // namespace tavlo
