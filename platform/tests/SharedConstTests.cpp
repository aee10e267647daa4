/*
 * Checks that SharedConst handles share one value. Copies and assignment point at the same object,
 * while reset, assigning an empty handle and moving out each drop a handle's hold. The value is
 * destroyed only when the last handle goes, including when four threads copy one handle at the
 * same time.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/SharedConst.h"

namespace tavlo {
namespace {

// Counts live instances, to see when the shared value is destroyed.
struct Tracked {
  // Static count shared by every Tracked. Each test expects it back at zero once its scope closes,
  // so instances left alive by one check would show up in the next.
  static inline int alive = 0;
  std::string text;
  explicit Tracked(std::string t) : text(std::move(t)) { ++alive; }
  Tracked(const Tracked& other) : text(other.text) { ++alive; }
  ~Tracked() { --alive; }
};

TEST(SharedConst, CopiesShareAndTheLastOwnerDestroys) {
  {
    auto a = SharedConst<Tracked>::make("x");
    SharedConst<Tracked> b = a;
    SharedConst<Tracked> c;
    c = b;
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(a.get(), c.get());
    EXPECT_TRUE(a.sameAs(c));
    a.reset();
    b = SharedConst<Tracked>();
    EXPECT_FALSE(a);
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(c->text, "x");
    SharedConst<Tracked> d = std::move(c);
    EXPECT_FALSE(c);
    EXPECT_EQ(d->text, "x");
    d = d;  // self-assignment keeps the value
    EXPECT_EQ(d->text, "x");
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(SharedConst, CopiesAcrossThreads) {
  {
    const auto shared = SharedConst<Tracked>::make("y");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([shared] {
        for (int i = 0; i < 10000; ++i) {
          SharedConst<Tracked> copy = shared;
          ASSERT_EQ(copy->text, "y");
        }
      });
    }
    // Joining first means every per-thread copy and each lambda's captured handle is gone, so only
    // `shared` still holds the value when the count is read.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Tracked::alive, 1);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

}  // namespace
}  // namespace tavlo
