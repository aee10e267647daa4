#pragma once
// What the AI banner of one workbook window shows and does, without any widget:
// it appears while a round of AI changes is under way and this window's session
// is among those the round touched, says who is at work and how many changes
// there are, and offers to undo the round here or to hide the banner and the
// purple marks. The widget only draws this and calls back.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavlo/ai/AISession.h"

namespace tavlo {

class AIBannerModel {
 public:
  static constexpr std::string_view undoTitle = "Undo This Round";
  static constexpr std::string_view undoHelp =
      "Put the workbook back the way it was before this round of AI changes. Ctrl+Z brings them back.";
  static constexpr std::string_view hideHelp = "Hide this and the highlights";

  // `changed` runs whenever something the banner shows may have changed (the
  // round's phase, client, count, or the touched sessions).
  AIBannerModel(AISession& ai, AISession::SessionRef session, std::function<void()> changed = {});

  // Only while a round is working or finished and it touched this session.
  bool isVisible() const;
  // Whether the round is still working (the message then has a progress indicator beside it).
  bool isWorking() const;
  // "Claude is working · 3 changes so far", or "Claude made 3 changes. Nothing
  // is saved until you press Ctrl+S."
  std::string message() const;

  // The buttons: the whole round in this workbook back in one undo step, or
  // the banner and the marks out of sight.
  void undoRound();
  void hide();

 private:
  AISession& ai_;
  AISession::SessionRef session_;
  std::vector<ChangeNotifier::Subscription> subscriptions_;
};

}  // namespace tavlo
