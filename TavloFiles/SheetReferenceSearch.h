#pragma once
// Which sheets a part of a package names: the sheet's name followed by "!",
// its quoted form ('it''s'!) or sheet="name", without regard to case, once
// character and entity references are resolved. A part's text is fed in
// pieces of any size and searched in pieces of about a megabyte, so a part
// of a gigabyte costs what one piece costs.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TavloFiles/XMLFragments.h"

namespace tavlo {

class OPCPackage;

enum class PartReading { read, unsplit, unreadable };

// Hands the part's top-level children to the sink as it inflates, so that a
// part of any size is never held whole; a part in another encoding than
// UTF-8 is split whole, once transcoded, and does not split when it would
// hold more than a part the save splits may (HeldPart). `size`, when given,
// gets the number of bytes the part inflates to.
PartReading readChildren(const OPCPackage& package, const std::string& name, XMLFragments::Stream::Sink& sink,
                         std::uint64_t* size = nullptr);

class SheetReferenceSearch {
 public:
  void add(std::int64_t sheet, const std::string& name);

  // The search of one part's text.
  class Part {
   public:
    // Text is searched in pieces of at least `piece` bytes, cut where no
    // reference or character straddles the cut (or, after four times as
    // much text without such a place, between two characters).
    explicit Part(const SheetReferenceSearch& search, std::size_t piece = std::size_t(1) << 20)
        : search_(search), piece_(piece) {}
    void feed(std::string_view raw);
    // The sheets the text names; once, after the last piece.
    std::set<std::int64_t> finish();

   private:
    void search(std::string_view raw);

    const SheetReferenceSearch& search_;
    std::size_t piece_;
    std::string pending_;  // raw text not searched yet
    std::string tail_;     // the end of the text searched, which a match may continue
    std::set<std::int64_t> found_;
  };

  // A package part searched as it inflates: a worksheet part all but its
  // cells (a sheet's own formulas follow row and column shifts and renames),
  // while `childStarts` gets the qualified name of each of its top-level
  // children.
  struct PartFound {
    PartReading reading = PartReading::read;
    std::set<std::int64_t> sheets;  // when read
    std::uint64_t size = 0;         // the bytes the part inflates to
    std::uint64_t children = 0;     // of a worksheet part, its top-level children
  };
  PartFound searchPart(const OPCPackage& package, const std::string& name, bool worksheet,
                       const std::function<void(std::string_view)>& childStarts = {}) const;

 private:
  // The sheets whose search texts occur in the (resolved, lower-cased) text.
  void find(std::string_view text, std::set<std::int64_t>& found) const;

  // The search texts, lower-cased, grouped by the character they end with
  // ("!" or a quote) and by length, so that one pass over a text finds them all.
  std::array<std::map<std::size_t, std::unordered_map<std::string, std::vector<std::int64_t>>>, 2> byLength_;
  std::size_t longest_ = 0;
};

}  // namespace tavlo
