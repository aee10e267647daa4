/*
 * Keeps a grid in step with a session by routing each observed property change into a shared State
 * as a bit, with the canvas inputs all sharing one bit. The first change while nothing is posted
 * posts one task; later changes only add bits. The task holds the State weakly, clears it, then
 * runs the actions for the recorded bits in a fixed order.
 */
#include "Tavlo/view/SessionWatch.h"

namespace tavlo {

SessionWatch::SessionWatch(SheetSession& session, Post post, Actions actions)
    : post_(std::move(post)), state_(std::make_shared<State>()) {
  state_->actions = std::move(actions);
  using P = SheetSession::Property;
  for (P property : {P::sheetIndex, P::zoom, P::workbook, P::styles, P::aiTouched, P::resizePreview}) {
    subscriptions_.push_back(session.observe(property, [this] { mark(canvas); }));
  }
  subscriptions_.push_back(session.observe(P::editing, [this] { mark(editing); }));
  subscriptions_.push_back(session.observe(P::selection, [this] { mark(selection); }));
}

SessionWatch::~SessionWatch() = default;

bool SessionWatch::isPending() const {
  return state_->posted;
}

void SessionWatch::mark(Change change) {
  state_->changes |= change;
  if (state_->posted) return;
  state_->posted = true;
  // The weak pointer lets a task that runs after the watch is gone find no state and return.
  post_([weak = std::weak_ptr<State>(state_)] { run(weak); });
}

void SessionWatch::run(const std::weak_ptr<State>& weak) {
  const std::shared_ptr<State> state = weak.lock();
  if (!state) return;
  // Bits and flag are cleared before any action runs, so changes raised by the actions post a
  // fresh pass instead of being lost.
  const std::uint8_t changes = state->changes;
  state->changes = 0;
  state->posted = false;
  // The canvas first: the editor and the scrolling read it.
  if ((changes & canvas) && state->actions.rebuildCanvas) state->actions.rebuildCanvas();
  if ((changes & editing) && state->actions.syncEditor) state->actions.syncEditor();
  if ((changes & selection) && state->actions.selectionDidChange) state->actions.selectionDidChange();
}

}  // namespace tavlo
