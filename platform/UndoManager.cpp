#include "platform/UndoManager.h"

#include <algorithm>
#include <utility>

namespace tavlo {

UndoManager::UndoManager(MainExecutor& executor) : executor_(executor) {}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(const void* target, Action action) {
  if (!isUndoRegistrationEnabled() || !action) return;
  if (open_.empty()) {
    if (groupsByEvent_ && state_ == State::normal) {
      beginUndoGrouping();
      automaticOpen_ = true;
      const std::uint64_t turn = ++automaticTurn_;
      std::weak_ptr<char> alive = alive_;
      executor_.post([this, alive, turn] {
        if (!alive.expired() && turn == automaticTurn_) closeAutomaticGroup();
      });
    } else {
      // Outside any group (undo and redo always have one open) the action is a group by itself.
      beginUndoGrouping();
      open_.back().actions.push_back({target, std::move(action)});
      endUndoGrouping();
      return;
    }
  }
  if (state_ == State::normal) redoStack_.clear();
  open_.back().actions.push_back({target, std::move(action)});
}

void UndoManager::setActionName(std::string name) {
  if (!open_.empty()) {
    open_.front().name = std::move(name);
  } else if (state_ == State::undoing) {
    if (!redoStack_.empty()) redoStack_.back().name = std::move(name);
  } else if (!undoStack_.empty()) {
    undoStack_.back().name = std::move(name);
  }
}

void UndoManager::beginUndoGrouping() {
  open_.emplace_back();
}

void UndoManager::endUndoGrouping() {
  if (open_.empty()) return;
  Group group = std::move(open_.back());
  open_.pop_back();
  if (!open_.empty()) {
    // A nested group's actions join its parent in order, so reversing the parent
    // also undoes the nested group in reverse, after everything registered later.
    auto& parent = open_.back().actions;
    std::move(group.actions.begin(), group.actions.end(), std::back_inserter(parent));
    if (open_.size() == 1 && automaticOpen_ && closePending_) closeAutomaticGroup();
    return;
  }
  automaticOpen_ = false;
  closePending_ = false;
  if (group.actions.empty()) return;
  if (state_ == State::undoing) {
    redoStack_.push_back(std::move(group));
  } else {
    undoStack_.push_back(std::move(group));
    if (state_ == State::normal) announce(Change::done);
  }
}

void UndoManager::closeAutomaticGroup() {
  if (!automaticOpen_) return;
  if (open_.size() == 1) {
    endUndoGrouping();
  } else {
    closePending_ = true;
  }
}

bool UndoManager::canUndo() const {
  if (!undoStack_.empty()) return open_.empty() || (automaticOpen_ && open_.size() == 1);
  return automaticOpen_ && open_.size() == 1 && !open_.front().actions.empty();
}

bool UndoManager::undo() {
  if (state_ != State::normal) return false;
  if (automaticOpen_ && open_.size() == 1) endUndoGrouping();
  if (!open_.empty()) return false;
  return replay(undoStack_, redoStack_, State::undoing, Change::undone);
}

bool UndoManager::redo() {
  if (state_ != State::normal || !open_.empty()) return false;
  return replay(redoStack_, undoStack_, State::redoing, Change::redone);
}

bool UndoManager::replay(std::vector<Group>& from, std::vector<Group>& to, State state, Change change) {
  if (from.empty()) return false;
  Group group = std::move(from.back());
  from.pop_back();
  state_ = state;
  beginUndoGrouping();
  open_.front().name = group.name;
  auto it = group.actions.rbegin();
  try {
    for (; it != group.actions.rend(); ++it) it->action();
  } catch (...) {
    // An action may refuse before it changes anything (an undo that would
    // take the user's open entry away). The actions replayed before it are
    // done and their inverses are a group of their own; the refusing one and
    // those before it stay to be replayed later, under the group's name.
    group.actions.erase(it.base(), group.actions.end());
    Group inverse = open_.empty() ? Group{} : std::move(open_.front());
    open_.clear();
    state_ = State::normal;
    from.push_back(std::move(group));
    if (!inverse.actions.empty()) {
      to.push_back(std::move(inverse));
      announce(change);
    }
    throw;
  }
  // The actions may have renamed the group they registered into.
  Group inverse = std::move(open_.front());
  open_.clear();
  state_ = State::normal;
  if (!inverse.actions.empty()) to.push_back(std::move(inverse));
  announce(change);
  return true;
}

std::string UndoManager::undoActionName() const {
  if (automaticOpen_ && open_.size() == 1 && !open_.front().actions.empty()) return open_.front().name;
  return undoStack_.empty() ? std::string() : undoStack_.back().name;
}

std::string UndoManager::redoActionName() const {
  return redoStack_.empty() ? std::string() : redoStack_.back().name;
}

namespace {
std::string titled(const char* verb, const std::string& name) {
  return name.empty() ? std::string(verb) : std::string(verb) + " " + name;
}
}  // namespace

std::string UndoManager::undoMenuItemTitle() const {
  return titled("Undo", undoActionName());
}
std::string UndoManager::redoMenuItemTitle() const {
  return titled("Redo", redoActionName());
}

void UndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  open_.clear();
  automaticOpen_ = false;
  closePending_ = false;
}

void UndoManager::removeAllActions(const void* target) {
  auto strip = [target](std::vector<Group>& groups) {
    for (Group& group : groups) {
      std::erase_if(group.actions, [target](const Entry& entry) { return entry.target == target; });
    }
  };
  strip(open_);
  strip(undoStack_);
  strip(redoStack_);
  auto empty = [](const Group& group) { return group.actions.empty(); };
  std::erase_if(undoStack_, empty);
  std::erase_if(redoStack_, empty);
}

int UndoManager::addChangeHandler(std::function<void(Change)> handler) {
  handlers_.emplace_back(++lastHandler_, std::move(handler));
  return lastHandler_;
}

void UndoManager::removeChangeHandler(int id) {
  std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
}

void UndoManager::announce(Change change) {
  // A handler may add or remove handlers; it sees the list as it was.
  const auto handlers = handlers_;
  for (const auto& entry : handlers) entry.second(change);
}

}  // namespace tavlo
