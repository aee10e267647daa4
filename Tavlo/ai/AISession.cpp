/*
 * Keeps the application-wide AI round state, with one entry per session in a map keyed by weak
 * session references, and drives the round's phase through a delayed task on the main executor.
 * begin opens a round and snapshots workbooks. recordChange counts the change, marks the session
 * touched and adds the changed cells to the session's purple marks. didUndo and undoRound move the
 * step and revision counters that canUndoLastChange, aiSteps and the client queries read. Changes
 * of phase, count, client name, model and touched set are reported through the notifier, and
 * entries of sessions that are gone are dropped when a new round opens.
 */
#include "Tavlo/ai/AISession.h"

#include <iterator>

namespace tavlo {

AISession::AISession(MainExecutor& executor) : executor_(executor) {}

AISession::~AISession() {
  // The pending end-of-round task captures this; cancelling it keeps it from running after the AI
  // session is destroyed.
  executor_.cancel(idleTask_);
}

const AISession::Entry* AISession::find(const SessionRef& session) const {
  auto found = entries_.find(session);
  // Uses find, not operator[], so const queries never create an entry.
  return found == entries_.end() ? nullptr : &found->second;
}

bool AISession::isTouched(const SessionRef& session) const {
  return touched_.contains(session);
}

void AISession::setPhase(Phase phase) {
  notifier_.update(phase_, phase, static_cast<ChangeNotifier::Property>(Property::phase));
}

void AISession::setChangeCount(int count) {
  notifier_.update(changeCount_, count, static_cast<ChangeNotifier::Property>(Property::changeCount));
}

void AISession::setClientName(std::string name) {
  // The name is copied into the key before it is moved into clientName_; the other order would
  // leave the key empty.
  clientKey_ = name;
  notifier_.update(clientName_, std::move(name), static_cast<ChangeNotifier::Property>(Property::clientName));
}

void AISession::setClient(std::string key, std::string name) {
  clientKey_ = std::move(key);
  notifier_.update(clientName_, std::move(name), static_cast<ChangeNotifier::Property>(Property::clientName));
}

void AISession::setModel(std::optional<std::string> model) {
  notifier_.update(model_, std::move(model), static_cast<ChangeNotifier::Property>(Property::model));
}

void AISession::setTouched(const SessionRef& session, bool touched) {
  // insert's second and erase's count tell whether the set really changed, so observers are only
  // notified of real changes.
  bool changed = touched ? touched_.insert(session).second : touched_.erase(session) > 0;
  // A closed document's session leaves the set, or the round could never end.
  std::erase_if(touched_, [](const Key& key) { return key.expired(); });
  if (changed) notifier_.notify(static_cast<ChangeNotifier::Property>(Property::touched));
}

void AISession::begin(const SessionRef& session) {
  // An AI change within the idle delay joins the open round; only a change after the round stopped
  // working clears the previous round.
  if (phase_ != Phase::working) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (SessionRef earlier = it->first.lock()) {
        // Only a session that was snapshotted took part in the previous round and so carries its
        // marks. aiSteps, stepClients and lastAIRevision are left alone, so single-step undo
        // reaches across rounds.
        if (it->second.snapshot) earlier->setAITouched({});
        it->second.snapshot.reset();
        it->second.aiRevisionsInRound = 0;
        it->second.roundClients.clear();
        ++it;
      } else {
        it = entries_.erase(it);  // its session is gone: nothing to keep
      }
    }
    if (!touched_.empty()) {
      touched_.clear();
      notifier_.notify(static_cast<ChangeNotifier::Property>(Property::touched));
    }
    setChangeCount(0);
    setPhase(Phase::working);
  }
  // operator[] creates the entry on the session's first AI change. The snapshot is taken only once
  // per round, so it keeps the workbook as it was before the round's first change.
  Entry& entry = entries_[session];
  if (!entry.snapshot) {
    entry.snapshot = session->workbook();
    entry.snapshotRevision = session->revision();
    entry.aiRevisionsInRound = 0;
    entry.roundClients.clear();
  }
  restartIdleTimer();
}

void AISession::recordChange(const SessionRef& session, std::uint64_t revisionBefore,
                             const SheetSession::AITouched& cells) {
  setChangeCount(changeCount_ + 1);
  setTouched(session, true);
  Entry& entry = entries_[session];
  // If the revision before this change is the one after the AI's last change or undo, nobody
  // edited in between and the run grows. Example: lastAIRevision 7 and revisionBefore 7 take
  // aiSteps from 2 to 3; revisionBefore 9 restarts it at 1. With no lastAIRevision the run also
  // starts at 1.
  entry.aiSteps = entry.lastAIRevision == revisionBefore ? entry.aiSteps + 1 : 1;
  // A new run forgets the previous run's authors, so stepClients stays one author per step.
  if (entry.aiSteps == 1) entry.stepClients.clear();
  entry.stepClients.push_back({clientKey_, clientName_});
  entry.roundClients.insert_or_assign(clientKey_, clientName_);
  entry.lastAIRevision = session->revision();
  // Example: snapshot at revision 10 and two AI changes of one revision each give 2. undoRound
  // then finds 12 - 10 == 2, so nobody else edited.
  entry.aiRevisionsInRound += session->revision() - revisionBefore;
  if (cells.empty()) return;
  // The cells are merged into the session's existing marks, so the marks of earlier changes in the
  // round remain.
  SheetSession::AITouched marks = session->aiTouched();
  for (const auto& [sheetID, addresses] : cells) marks[sheetID].insert(addresses.begin(), addresses.end());
  session->setAITouched(std::move(marks));
}

void AISession::restartIdleTimer() {
  executor_.cancel(idleTask_);
  // The task holds only a weak copy of alive_. Once the AI session is destroyed, that copy has
  // expired and the task returns without touching this.
  std::weak_ptr<bool> alive = alive_;
  idleTask_ = executor_.postDelayed(idleDelay, [this, alive] {
    if (alive.expired()) return;
    // The task has run, so its token is cleared and no stale token is left to cancel.
    idleTask_ = {};
    // A round with at least one recorded change ends as finished; a round of calls without changes
    // falls back to idle.
    if (phase_ == Phase::working) setPhase(changeCount_ >= 1 ? Phase::finished : Phase::idle);
  });
}

bool AISession::canUndoLastChange(const SessionRef& session) const {
  const Entry* entry = find(session);
  // A missing entry, or no AI change or undo yet, gives false.
  return entry && entry->lastAIRevision == session->revision();
}

int AISession::aiSteps(const SessionRef& session) const {
  const Entry* entry = find(session);
  return entry ? entry->aiSteps : 0;
}

std::optional<AISession::Author> AISession::lastStepClient(const SessionRef& session) const {
  const Entry* entry = find(session);
  // Both checks are made, so a step count of zero wins over any leftover authors.
  if (!entry || entry->aiSteps <= 0 || entry->stepClients.empty()) return std::nullopt;
  return entry->stepClients.back();
}

std::optional<AISession::Author> AISession::otherClientInRound(const SessionRef& session,
                                                               const std::string& caller) const {
  const Entry* entry = find(session);
  // Without a snapshot the session has no part in the current round.
  if (!entry || !entry->snapshot) return std::nullopt;
  for (const auto& [key, name] : entry->roundClients) {
    // roundClients is ordered by key, so the first other key in that order is returned.
    if (key != caller) return Author{key, name};
  }
  return std::nullopt;
}

void AISession::didUndo(const SessionRef& session, bool wholeRound) {
  Entry& entry = entries_[session];
  // A whole-round undo ends the run; a single undo takes one step off, never below zero.
  entry.aiSteps = wholeRound ? 0 : std::max(entry.aiSteps - 1, 0);
  if (wholeRound) {
    entry.stepClients.clear();
  } else if (!entry.stepClients.empty()) {
    entry.stepClients.pop_back();
  }
  // The undo moved the revision. Recording the new one keeps canUndoLastChange true for the AI's
  // next undo, and lets its next change continue the run.
  entry.lastAIRevision = session->revision();
  // A single undo is the AI's own revision of the round; a whole-round undo
  // ended the session's part in the round.
  if (!wholeRound && entry.snapshot) ++entry.aiRevisionsInRound;
}

AISession::RoundUndo AISession::undoRound(const SessionRef& session, bool onlyAIChanges) {
  auto found = entries_.find(session);
  // Nothing to undo without a snapshot, or when the session has already left the touched set
  // through hide or an earlier round undo.
  if (found == entries_.end() || !found->second.snapshot || !touched_.contains(session))
    return RoundUndo::nothing;
  Entry& entry = found->second;
  // Example: snapshot at revision 10, three AI changes and undos counted, session at 14. One
  // revision came from someone else, so the undo is refused.
  if (onlyAIChanges && session->revision() - entry.snapshotRevision != entry.aiRevisionsInRound) {
    return RoundUndo::userChanged;
  }
  // A refusal (the user's open entry in the way) leaves the round as it was.
  session->performEdit("Undo AI Changes", std::nullopt,
                       [&](Workbook& workbook) { workbook = *entry.snapshot; });
  entry.snapshot.reset();
  entry.aiRevisionsInRound = 0;
  session->setAITouched({});
  setTouched(session, false);
  // Once no session is touched, the round ends as idle.
  if (touched_.empty() && phase_ != Phase::idle) setPhase(Phase::idle);
  return RoundUndo::undone;
}

void AISession::hide(const SessionRef& session) {
  session->setAITouched({});
  setTouched(session, false);
  // Hiding the last touched session returns a finished round to idle; a working round keeps
  // working.
  if (touched_.empty() && phase_ == Phase::finished) setPhase(Phase::idle);
}

}  // namespace tavlo
