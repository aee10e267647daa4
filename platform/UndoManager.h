#pragma once
// The document's undo history. Actions are registered in groups; undoing a group
// runs its actions in reverse order, and whatever they register meanwhile
// becomes the group's redo (and a redo's registrations the next undo). Every
// registration made outside undo and redo opens a new branch: the redo history
// is dropped. With groupsByEvent (the default) a registration outside any group
// opens a group that closes at the end of the current event-loop turn, so all
// that one user action registers is undone at once; explicit groups nest inside
// it or stand on their own. A group that ends empty at the top level is dropped.
//
// The document counts its unsaved changes from the change handlers: +1 when a
// group closes, -1 for an undo, +1 for a redo.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MainExecutor.h"

namespace tavlo {

class UndoManager {
 public:
  using Action = std::function<void()>;
  enum class Change { done, undone, redone };
  // The change-count step a change stands for: done and redone +1, undone -1.
  static int countDelta(Change change) noexcept { return change == Change::undone ? -1 : 1; }

  // The executor closes the automatic groups at the end of each turn; it must outlive the manager.
  explicit UndoManager(MainExecutor& executor);
  ~UndoManager();
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // Registers an action for a target (which only serves removeAllActions). Ignored
  // while registration is disabled.
  void registerUndo(const void* target, Action action);
  // Names the group being built: the open top-level group, else the group last
  // registered into (the newest undo group, or while undoing the newest redo group).
  void setActionName(std::string name);

  void beginUndoGrouping();
  // Closes the innermost open group; ignored when none is open.
  void endUndoGrouping();
  int groupingLevel() const noexcept { return static_cast<int>(open_.size()); }
  bool groupsByEvent() const noexcept { return groupsByEvent_; }
  void setGroupsByEvent(bool on) noexcept { groupsByEvent_ = on; }

  // Undo closes an automatic group that is still open first; with an explicit
  // group open (or nothing to undo) both do nothing and return false.
  bool undo();
  bool redo();
  bool canUndo() const;
  bool canRedo() const noexcept { return !redoStack_.empty(); }
  // The executor the manager posts its end-of-turn work to (its main thread).
  MainExecutor& executor() const noexcept { return executor_; }
  bool isUndoing() const noexcept { return state_ == State::undoing; }
  bool isRedoing() const noexcept { return state_ == State::redoing; }

  // The names of the next undo and redo ("" when unnamed or when there is none).
  std::string undoActionName() const;
  std::string redoActionName() const;
  // Menu titles: "Undo" or "Undo <name>", "Redo" or "Redo <name>".
  std::string undoMenuItemTitle() const;
  std::string redoMenuItemTitle() const;

  // Registrations are ignored while the count of disable calls exceeds that of enable calls.
  void disableUndoRegistration() noexcept { ++disabled_; }
  void enableUndoRegistration() noexcept {
    if (disabled_ > 0) --disabled_;
  }
  bool isUndoRegistrationEnabled() const noexcept { return disabled_ == 0; }

  // Forgets the whole history (open groups included).
  void removeAllActions();
  // Forgets the actions of one target; groups left empty go.
  void removeAllActions(const void* target);

  // Handlers see every change of the document's change count, in registration order.
  int addChangeHandler(std::function<void(Change)> handler);
  void removeChangeHandler(int id);

 private:
  struct Entry {
    const void* target;
    Action action;
  };
  struct Group {
    std::vector<Entry> actions;
    std::string name;
  };
  enum class State { normal, undoing, redoing };

  void closeAutomaticGroup();
  void announce(Change change);
  bool replay(std::vector<Group>& from, std::vector<Group>& to, State state, Change change);

  MainExecutor& executor_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::vector<Group> undoStack_;
  std::vector<Group> redoStack_;
  std::vector<Group> open_;          // open groups, outermost first
  bool automaticOpen_ = false;       // the outermost open group is the turn's automatic one
  bool closePending_ = false;        // the end of the turn came while an explicit group was open
  std::uint64_t automaticTurn_ = 0;  // which automatic group a posted close is for
  bool groupsByEvent_ = true;
  State state_ = State::normal;
  int disabled_ = 0;
  std::vector<std::pair<int, std::function<void(Change)>>> handlers_;
  int lastHandler_ = 0;
};

}  // namespace tavlo
