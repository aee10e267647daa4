/*
 * Checks ChangeNotifier: update stores a value and notifies only when it changed, notify always
 * fires, a subscription lasts as long as its handle, and a handler may cancel another during a
 * notification.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/Observation.h"

namespace tavlo::ObservationTests {
namespace {

TEST(ObservationTests, UpdateNotifiesOnlyOnARealChange) {
  ChangeNotifier notifier;
  std::vector<ChangeNotifier::Property> heard;
  auto subscription = notifier.subscribe([&](ChangeNotifier::Property p) { heard.push_back(p); });
  std::optional<int> stored;
  // update returns whether the value changed: 3 over empty does, 3 over 3 does not, and nullopt
  // over 3 does, so 7 and 8 are heard, then the forced 9.
  EXPECT_TRUE(notifier.update(stored, std::optional<int>(3), 7));
  EXPECT_FALSE(notifier.update(stored, std::optional<int>(3), 7));
  EXPECT_TRUE(notifier.update(stored, std::nullopt, 8));
  notifier.notify(9);  // forced
  EXPECT_EQ(heard, (std::vector<ChangeNotifier::Property>{7, 8, 9}));
}

TEST(ObservationTests, PropertyHandlersAndCancelledSubscriptions) {
  ChangeNotifier notifier;
  int ones = 0, all = 0;
  // Handles only property 1; the catch-all ends with its scope, so the last notify(1) reaches only
  // this one, leaving ones 2 and all 2.
  auto one = notifier.subscribe(1, [&] { ++ones; });
  {
    auto everything = notifier.subscribe([&](ChangeNotifier::Property) { ++all; });
    notifier.notify(1);
    notifier.notify(2);
  }
  notifier.notify(1);
  EXPECT_EQ(ones, 2);
  EXPECT_EQ(all, 2);
}

TEST(ObservationTests, AHandlerMayCancelAnotherAndSubscriptionsMayOutliveTheNotifier) {
  ChangeNotifier::Subscription survivor;
  {
    ChangeNotifier notifier;
    int second = 0;
    ChangeNotifier::Subscription later;
    // first was subscribed before later, so it cancels later within the same notify, and later's
    // handler never runs.
    auto first = notifier.subscribe([&](ChangeNotifier::Property) { later.cancel(); });
    later = notifier.subscribe([&](ChangeNotifier::Property) { ++second; });
    notifier.notify(0);
    EXPECT_EQ(second, 0);
    survivor = notifier.subscribe([](ChangeNotifier::Property) {});
  }
  // The subscription is cancelled after its notifier is gone, which must not fail.
  survivor.cancel();  // the notifier is gone; nothing to do
}

}  // namespace
}  // namespace tavlo::ObservationTests
