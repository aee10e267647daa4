#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/Ref.h"

namespace tavlo::RefTests {
namespace {

// Counts live instances, to see when the shared value is destroyed.
struct Tracked {
  static inline int alive = 0;
  std::string text;
  explicit Tracked(std::string t) : text(std::move(t)) { ++alive; }
  Tracked(const Tracked& other) : text(other.text) { ++alive; }
  ~Tracked() { --alive; }
};

// A small hierarchy carrying its own count, deleted through its base.
struct Base : RefCounted {
  Base() = default;
  Base(const Base&) = default;
  virtual ~Base() = default;
  int id = 0;
};
struct Derived final : Base {
  static inline int alive = 0;
  Derived() { ++alive; }
  Derived(const Derived& other) : Base(other), payload(other.payload) { ++alive; }
  ~Derived() override { --alive; }
  std::vector<int> payload = {1, 2, 3};
};

TEST(Ref, IsOnePointerWide) {
  EXPECT_EQ(sizeof(Ref<const Tracked>), sizeof(void*));
  EXPECT_EQ(sizeof(Ref<Base>), sizeof(void*));
  // A plain value gets no vtable: its block is the value and the count.
  EXPECT_FALSE(std::is_polymorphic_v<ref_detail::Box<int>>);
}

TEST(Ref, CopiesShareAndTheLastOwnerDestroys) {
  {
    auto a = Ref<const Tracked>::make("x");
    Ref<const Tracked> b = a;
    Ref<const Tracked> c;
    c = b;
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(a.get(), c.get());
    EXPECT_TRUE(a.sameAs(c));
    a.reset();
    b = Ref<const Tracked>();
    EXPECT_FALSE(a);
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(c->text, "x");
    Ref<const Tracked> d = std::move(c);
    EXPECT_FALSE(c);
    EXPECT_EQ(d->text, "x");
    d = d;  // self-assignment keeps the value
    EXPECT_EQ(d->text, "x");
    d = std::move(d);
    EXPECT_EQ(d->text, "x");
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(Ref, IdentityIsTheSharedValueNotAnEqualOne) {
  const auto a = Ref<const Tracked>::make("same");
  const auto b = Ref<const Tracked>::make("same");
  const Ref<const Tracked> none, alsoNone;
  EXPECT_TRUE(a.sameAs(a));
  EXPECT_FALSE(a.sameAs(b));
  EXPECT_FALSE(a.sameAs(none));
  EXPECT_TRUE(none.sameAs(alsoNone));
  EXPECT_EQ(none.get(), nullptr);
}

TEST(Ref, UniqueUntilCopiedAndAgainWhenTheCopyGoes) {
  auto a = Ref<Tracked>::make("u");
  EXPECT_TRUE(a.isUnique());
  {
    Ref<Tracked> copy = a;
    EXPECT_FALSE(a.isUnique());
    EXPECT_FALSE(copy.isUnique());
  }
  EXPECT_TRUE(a.isUnique());
  Ref<Tracked> moved = std::move(a);
  EXPECT_TRUE(moved.isUnique());  // a move does not share
  EXPECT_FALSE(a.isUnique());     // an empty handle is never unique: nothing to change
  moved->text = "changed in place";
  EXPECT_EQ(moved->text, "changed in place");
}

TEST(Ref, ADerivedObjectIsDeletedWholeThroughItsBase) {
  {
    Ref<Base> base = Ref<Derived>::make();
    Ref<Base> other(Ref<Derived>::make());
    EXPECT_EQ(Derived::alive, 2);
    other = base;  // the object `other` held goes, as a Derived
    EXPECT_EQ(Derived::alive, 1);
    EXPECT_TRUE(other.sameAs(base));
    other.reset();
    // A reading handle made from it holds the object as well.
    const Ref<const Base> reading = base;
    EXPECT_FALSE(base.isUnique());
  }
  EXPECT_EQ(Derived::alive, 0);
}

TEST(Ref, ACopiedObjectStartsWithItsOwnCount) {
  auto original = Ref<Derived>::make();
  const Ref<Derived> sharer = original;
  const auto copy = Ref<Derived>::make(*original);
  EXPECT_TRUE(copy.isUnique());
  EXPECT_FALSE(original.isUnique());
  EXPECT_EQ(copy->payload, original->payload);
}

TEST(Ref, CopiesAcrossThreads) {
  {
    const auto shared = Ref<const Tracked>::make("y");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([shared] {
        for (int i = 0; i < 10000; ++i) {
          Ref<const Tracked> copy = shared;
          ASSERT_EQ(copy->text, "y");
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_TRUE(shared.isUnique());
  }
  EXPECT_EQ(Tracked::alive, 0);
}

}  // namespace
}  // namespace tavlo::RefTests
