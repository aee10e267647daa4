/*
 * Shares texts through an open-addressed hash table probed slot by slot. text() looks a text up by
 * its hash. remember() keeps the table at most half full before place() puts the new text in the
 * first free slot.
 */
#include "TavloFiles/TextInterner.h"

#include <functional>
#include <utility>

namespace tavlo {

SharedText TextInterner::text(std::string_view text) {
  if (text.empty()) return SharedText();
  if (text.size() > maxLength) return SharedText(text);
  const std::size_t hash = std::hash<std::string_view>{}(text);
  const std::size_t mask = slots_.size() - 1;
  // On the empty table the condition ends the loop at once, before a mask that wrapped round is
  // used. Otherwise a free slot always ends the probe, since the table is never full.
  for (std::size_t i = hash & mask; !slots_.empty(); i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.text.empty()) break;
    if (slot.hash == hash && slot.text.view() == text) return slot.text;
  }
  SharedText shared(text);
  if (count_ < maxEntries) remember(hash, shared);
  return shared;
}

void TextInterner::remember(std::size_t hash, SharedText text) {
  // Example: with 64 slots and 32 texts, the 33rd text needs 66 > 64, so the table doubles to 128
  // and each kept text is placed again by its stored hash.
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 64 : 2 * slots_.size()));
    for (Slot& slot : old) {
      if (!slot.text.empty()) place(slot.hash, std::move(slot.text));
    }
  }
  place(hash, std::move(text));
  ++count_;
}

void TextInterner::place(std::size_t hash, SharedText text) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (!slots_[i].text.empty()) i = (i + 1) & mask;
  slots_[i] = Slot{hash, std::move(text)};
}

}  // namespace tavlo
