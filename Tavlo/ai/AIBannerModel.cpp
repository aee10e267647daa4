#include "Tavlo/ai/AIBannerModel.h"

namespace tavlo {

AIBannerModel::AIBannerModel(AISession& ai, AISession::SessionRef session, std::function<void()> changed)
    : ai_(ai), session_(std::move(session)) {
  if (!changed) return;
  for (auto property : {AISession::Property::phase, AISession::Property::touched,
                        AISession::Property::clientName, AISession::Property::changeCount}) {
    subscriptions_.push_back(ai_.observe(property, changed));
  }
}

bool AIBannerModel::isVisible() const {
  return ai_.phase() != AISession::Phase::idle && ai_.isTouched(session_);
}

bool AIBannerModel::isWorking() const {
  return ai_.phase() == AISession::Phase::working;
}

std::string AIBannerModel::message() const {
  const std::string count = std::to_string(ai_.changeCount());
  if (isWorking()) return ai_.clientName() + " is working \u00B7 " + count + " changes so far";
  return ai_.clientName() + " made " + count + " changes. Nothing is saved until you press Ctrl+S.";
}

void AIBannerModel::undoRound() {
  // The user's own choice: everything since the round's snapshot goes back.
  // What they are typing is entered first, as a step Undo brings back with
  // the round (a refused entry holds the undo back until it is mended).
  if (!session_->commitOpenEdit()) return;
  ai_.undoRound(session_, false);
}

void AIBannerModel::hide() {
  ai_.hide(session_);
}

}  // namespace tavlo
