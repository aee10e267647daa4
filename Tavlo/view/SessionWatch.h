#pragma once
// How a grid keeps in step with its editing session: it listens to the
// session's properties and merges everything that changed in one turn of
// the event loop into one pass on a later turn, which reads the session's
// latest state. Three kinds of change lead to three actions: the canvas's
// inputs (sheet, zoom, workbook, styles, AI marks, resize preview) to a
// rebuild, the open edit to the editor, the selection to a repaint. Equal
// assignments in the session stay silent, so an edit that changes nothing
// rebuilds nothing. The event loop comes in as a `post` function.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Tavlo/session/SheetSession.h"

namespace tavlo {

class SessionWatch {
 public:
  struct Actions {
    std::function<void()> rebuildCanvas;
    std::function<void()> syncEditor;
    std::function<void()> selectionDidChange;
  };
  // Runs the task on a later turn of the event loop.
  using Post = std::function<void(std::function<void()>)>;

  // The session must outlive the watch. A task posted before the watch is
  // destroyed finds it gone and does nothing.
  SessionWatch(SheetSession& session, Post post, Actions actions);
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  // Whether a pass is posted and has not run yet.
  bool isPending() const;

 private:
  enum Change : std::uint8_t { canvas = 1, editing = 2, selection = 4 };
  struct State {
    std::uint8_t changes = 0;
    bool posted = false;
    Actions actions;
  };
  void mark(Change change);
  static void run(const std::weak_ptr<State>& weak);

  Post post_;
  std::shared_ptr<State> state_;
  std::vector<ChangeNotifier::Subscription> subscriptions_;
};

}  // namespace tavlo
