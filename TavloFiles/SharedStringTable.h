#pragma once
// The shared-strings part of a workbook: reading its items, the table the
// worksheet writers fill during one save, and writing the part back.
//
// A save never renumbers existing items: a cell whose text did not change keeps
// its item, a new text reuses an equal plain item, and only texts found nowhere
// are appended. Formatted (rich) items are never handed to other cells, so
// their formatting cannot spread.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TavloFiles/CellTextLimit.h"
#include "TavloFiles/SharedStringTexts.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLScanHandler.h"
#include "core/model/Shared.h"

namespace tavlo {

// Reads the items of a shared-strings part. An item, and each element of
// it read, is one in the namespace of the part's root (the spreadsheet one
// in any file other programs read), whatever its prefix: an "si" of another
// namespace, or one no namespace-aware reader takes (":si"), is no item to
// other programs and none here, so that the index of every item, and of
// each appended, is the same to all. An item's text is held to what a cell
// holds (CellTextLimit).
class SharedStringsPart : public XMLScanHandler {
 public:
  SharedStringTexts strings;           // every item's text, in document order
  std::set<std::int64_t> richIndices;  // items that hold formatted runs
  std::set<std::int64_t> cutIndices;   // items whose text was cut to what a cell holds
  std::string current;                 // the text of the item being read
  bool inItem = false;                 // whether an item is being read
  CellTextLimit currentLimit;          // of the item being read
  int phoneticDepth = 0;               // phonetic runs being skipped
  bool isRich = false;                 // the item being read has a run

  void start(std::string_view name, const XMLAttributes& attributes) override;
  void end(std::string_view name, std::string_view text) override;
  bool keepsText(std::string_view name) const override { return name == "t"; }
  std::size_t textLimit(std::string_view) const override { return CellTextLimit::rawBytes; }
  bool readsRootNamespaceOnly() const override { return true; }

 private:
  bool rootSeen_ = false;
};

// The items of one save. The k-th added text (from 0) has item index
// existing.size() + padding + k; rich items never appear in `index`.
struct SharedStringTable {
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  SharedStringTexts added;  // texts appended in this save, in order of first use
  std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>> index;
  // The items as read, or empty for a new package: shared with the source,
  // never copied, for a table of millions of items is made for every save.
  Shared<SharedStringTexts> existing;
  // Empty items written after the existing ones, before the added texts:
  // a kept sheet that names items past the file's last shows them empty,
  // and must not find an added text there. Given no cell.
  std::size_t padding = 0;
  // How many items the part holds with the added ones.
  std::size_t items() const { return existing->size() + padding + added.size(); }

  // The item index a cell's text is written with. `original` is the item the
  // cell referred to in the file: it is kept while that item still holds the
  // text, even a rich one, so unchanged formatted text keeps its formatting.
  std::int64_t sharedStringIndex(std::string_view text, std::optional<std::int64_t> original = std::nullopt);
  // The index the text already has, if any.
  std::optional<std::int64_t> find(std::string_view text, std::optional<std::int64_t> original) const;
  // The same index for a text already numbered, without changing the table (so
  // several threads may ask at once); throws std::logic_error for a text that was not.
  std::int64_t numberedIndex(std::string_view text,
                             std::optional<std::int64_t> original = std::nullopt) const;
};

// A table over the items as read; the first plain item of each text is the one
// reused.
SharedStringTable sharedStringLookup(Shared<SharedStringTexts> strings, const std::set<std::int64_t>& rich);

// The existing part with the table's added texts appended (before a trailing
// "extLst"), every existing item byte for byte; throws
// XLSXWriteError::unreadablePart(path) when the part does not split.
std::vector<std::uint8_t> appendingSharedStrings(const SharedStringTable& table,
                                                 std::span<const std::uint8_t> part, std::string_view path);

// The same append for a part that arrives in pieces and is never held whole
// (rich items can make it hundreds of megabytes): each byte of the result
// goes to `out` as soon as it is known, however few (`out` gathers them). A
// part that must be held whole to come out as appendingSharedStrings writes
// it (in another encoding, not UTF-8, with a child left open, a long
// prologue, or top-level items fewer or more than the table's existing ones,
// which the appended items are numbered after) makes feed or finish return
// false: it is to be appended whole, and what went to `out` is void. Throws
// XLSXWriteError::unreadablePart(path) when the part does not split.
//
// The top-level items differ in number from the table's only where items
// nest or stand inside other elements; the whole append keeps them where they
// stand and counts only the top-level ones in uniqueCount. Given `items`,
// that count as a first pass found it (differingItems), the append writes
// the same bytes: the count shows only in the root's start tag, written first.
class SharedStringsAppend : private XMLFragments::Stream::Sink {
 public:
  using Out = std::function<void(std::string_view)>;
  SharedStringsAppend(const SharedStringTable& table, std::string path, Out out,
                      std::optional<std::size_t> items = std::nullopt);
  bool feed(std::string_view bytes);
  bool finish();
  // After a finish that returned false for that alone: the top-level items,
  // which are not as many as expected.
  std::optional<std::size_t> differingItems() const { return differingItems_; }

 private:
  void rootStarts(std::string_view declaration, std::string_view startTag) override;
  void childStarts(std::string_view qualifiedName) override;
  void childText(std::string_view raw) override;
  void childEnds() override;
  void writeItems();

  const SharedStringTable& table_;
  std::string path_;
  Out out_;
  std::string carry_;  // a character cut at the end of the latest piece
  bool whole_ = false;
  bool rootSeen_ = false;
  std::string rootName_;
  std::size_t expectedItems_;  // at the top level: the table's existing ones unless told
  std::size_t items_ = 0;      // the top-level items so far
  std::optional<std::size_t> differingItems_;
  bool childOpen_ = false;
  bool inserted_ = false;
  XMLFragments::Stream stream_;
};

// A complete new part holding the table's added texts.
std::vector<std::uint8_t> sharedStringsPart(const SharedStringTable& table);

}  // namespace tavlo
