#include "TavloFiles/SheetReferenceSearch.h"

#include <optional>

#include "TavloFiles/HeldPart.h"
#include "TavloFiles/OPCPackage.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLTokens.h"
#include "TavloFiles/XMLTranscoder.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// A byte after which resolving references, repairing UTF-8 and lower-casing
// the text on either side give what they give the whole: an ASCII character
// that is no part of a reference, no part of a multi-byte character, and
// neither cased nor case-ignorable (so the final-sigma rule cannot look past it).
bool cutsAfter(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '<':
    case '>':
    case '"':
    case '=':
    case '/':
    case '!':
    case ',':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

// Text without a place to cut is cut anyway once it is this long or four
// times the piece size, whichever is more: far longer than any reference.
constexpr std::size_t shortestForcedCut = 1024;

// Where the text may be cut: after the last cutting byte, and before a
// reference that has begun without ending ("&am" waits for "p;"); past
// `longestUncut` bytes without such a place, before such a reference or the
// last character. 0: not yet.
std::size_t cutPoint(std::string_view text, std::size_t longestUncut) {
  std::size_t limit = text.size();
  // The last '&', sought forwards: `find` skips a megabyte without one at
  // once, where a backward search visits every byte.
  std::size_t amp = std::string_view::npos;
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) amp = at;
  if (amp != std::string_view::npos && text.find(';', amp) == std::string_view::npos) limit = amp;
  for (std::size_t at = limit; at > 0; --at) {
    if (cutsAfter(text[at - 1])) return at;
  }
  if (text.size() < longestUncut) return 0;
  if (limit > 0 && limit < text.size()) return limit;
  // Between two characters, not the last (it may still be missing bytes) and
  // not beside a capital sigma, whose lower case depends on its neighbours.
  const auto previousCharacter = [&](std::size_t at) {
    do --at;
    while (at > 0 && XMLTokens::continuesCharacter(text[at]));
    return at;
  };
  const auto sigmaAt = [&](std::size_t at) { return text.substr(at, 2) == "\xCE\xA3"; };
  std::size_t at = previousCharacter(text.size());
  for (int tries = 0; at > 0 && tries < 16 && (sigmaAt(at) || sigmaAt(previousCharacter(at))); ++tries)
    at = previousCharacter(at);
  return at > 0 ? at : text.size();
}

// A piece this long without a byte that may end a match skips the cutting.
constexpr std::size_t shortestQuietPiece = 4096;

// Whether the text holds "!", a quote or "&": every search text ends with
// "!" or a quote, written as itself or in a reference.
bool holdsMatchEnd(std::string_view text) {
  return text.find('!') != std::string_view::npos || text.find('"') != std::string_view::npos ||
         text.find('&') != std::string_view::npos;
}

// Passes a sheet part's children to the search, all but its cells, and their
// names to `starts`.
struct ChildrenButCells : XMLFragments::Stream::Sink {
  ChildrenButCells(SheetReferenceSearch::Part& search, const std::function<void(std::string_view)>& starts,
                   std::uint64_t& count)
      : search(search), starts(starts), count(count) {}
  SheetReferenceSearch::Part& search;
  const std::function<void(std::string_view)>& starts;
  std::uint64_t& count;
  // The cells and the comments and instructions between children, which
  // point at nothing.
  bool passedOver = false;
  void childStarts(std::string_view name) override {
    ++count;
    if (starts && !name.empty()) starts(name);
    passedOver = name.empty() || XMLFragments::localName(name) == "sheetData";
  }
  void childText(std::string_view raw) override {
    if (!passedOver) search.feed(raw);
  }
  void childEnds() override {}
};

}  // namespace

PartReading readChildren(const OPCPackage& package, const std::string& name, XMLFragments::Stream::Sink& sink,
                         std::uint64_t* size) {
  XMLFragments::Stream stream(sink);
  std::uint64_t inflated = 0;
  try {
    package.dataInPieces(name, [&](std::string_view piece) {
      inflated += piece.size();
      stream.feed(piece);
    });
  } catch (const XLSXError&) {
    return PartReading::unreadable;
  }
  if (size) *size = inflated;
  if (stream.finish()) return PartReading::read;
  if (!stream.needsWholePart()) return PartReading::unsplit;
  // Held whole to be transcoded, and split: bounded as a part the save splits
  // is, each child charged, and past that counted as a part that does not split.
  std::optional<XMLFragments> fragments;
  try {
    fragments = XMLFragments::fromData(HeldPart::read(package, name, {.perChild = HeldPart::splitChild}));
  } catch (const XLSXWriteError& error) {
    return error.kind() == XLSXWriteError::Kind::partTooLarge ? PartReading::unsplit
                                                              : PartReading::unreadable;
  } catch (const XLSXError&) {
    return PartReading::unreadable;
  }
  if (!fragments) return PartReading::unsplit;
  for (const XMLFragments::Child& child : fragments->children) {
    sink.childStarts(child.isElement() ? XMLFragments::elementName(child.raw.view()) : std::string_view());
    sink.childText(child.raw.view());
    sink.childEnds();
  }
  return PartReading::read;
}

SheetReferenceSearch::PartFound SheetReferenceSearch::searchPart(
    const OPCPackage& package, const std::string& name, bool worksheet,
    const std::function<void(std::string_view)>& childStarts) const {
  PartFound found;
  Part searched(*this);
  if (worksheet) {
    ChildrenButCells children(searched, childStarts, found.children);
    found.reading = readChildren(package, name, children, &found.size);
  } else {
    // Searched as text, as the reader would read it: a part in UTF-16 too.
    XMLTranscoder transcoder;
    try {
      package.dataInPieces(name, [&](std::string_view piece) {
        found.size += piece.size();
        searched.feed(transcoder.feed(piece));
      });
      searched.feed(transcoder.feed({}, true));
    } catch (const XLSXError&) {
      found.reading = PartReading::unreadable;
    }
    if (transcoder.failed()) found.reading = PartReading::unreadable;
    // Text in an encoding no reading here takes cannot be searched or
    // rewritten: it may name any sheet, and no rename may be spliced in.
    if (found.reading == PartReading::read && transcoder.handsOnUnread())
      found.reading = PartReading::unsplit;
  }
  if (found.reading == PartReading::read) found.sheets = searched.finish();
  return found;
}

void SheetReferenceSearch::add(std::int64_t sheet, const std::string& name) {
  std::string quoted;
  for (const char c : name) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  for (const std::string& text : {name + "!", "'" + quoted + "'!", "sheet=\"" + name + "\""}) {
    const std::string lowered = Text::lowercased(text);
    byLength_[lowered.back() == '!' ? 0 : 1][lowered.size()][lowered].push_back(sheet);
    longest_ = std::max(longest_, lowered.size());
  }
}

void SheetReferenceSearch::find(std::string_view text, std::set<std::int64_t>& found) const {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const int group = text[at] == '!' ? 0 : text[at] == '"' ? 1 : -1;
    if (group < 0) continue;
    for (const auto& [length, patterns] : byLength_[group]) {
      if (length > at + 1) break;
      const auto match = patterns.find(std::string(text.substr(at + 1 - length, length)));
      if (match != patterns.end()) found.insert(match->second.begin(), match->second.end());
    }
  }
}

void SheetReferenceSearch::Part::feed(std::string_view raw) {
  // A long piece without "!", a quote or "&" ends no match and begins no
  // reference: what is pending is searched with the piece up to its first
  // cutting byte, and of the rest only the text from a cut well before its
  // end is kept for the match it may begin (as `search` keeps it). A part of
  // gigabytes of such text is then looked at once, not copied and cut.
  const std::size_t kept = 3 * search_.longest_;
  if (raw.size() >= shortestQuietPiece && raw.size() > kept && !holdsMatchEnd(raw)) {
    std::size_t first = 0;
    while (first < raw.size() && !cutsAfter(raw[first])) ++first;
    std::size_t from = raw.size() - kept;
    while (from > first && !cutsAfter(raw[from - 1])) --from;
    if (from > first) {
      pending_.append(raw.substr(0, first + 1));
      search(pending_);
      // The text kept begins at a cut and is longer than any match: what
      // was searched before it can end none.
      tail_.clear();
      pending_.assign(raw.substr(from));
      return;
    }
  }
  pending_.append(raw);
  if (pending_.size() < piece_) return;
  const std::size_t cut = cutPoint(pending_, std::max(4 * piece_, shortestForcedCut));
  if (cut == 0) return;
  search(std::string_view(pending_).substr(0, cut));
  pending_.erase(0, cut);
}

std::set<std::int64_t> SheetReferenceSearch::Part::finish() {
  search(pending_);
  pending_.clear();
  return std::move(found_);
}

void SheetReferenceSearch::Part::search(std::string_view raw) {
  // Every search text ends with "!" or a quote, which the raw text holds as
  // itself or in a reference: text without them can only begin a match, so
  // only its end is kept for the next piece, taken from a cut so that it reads
  // as it would in the whole (lower-casing shrinks no character below a third).
  if (!holdsMatchEnd(raw) && raw.size() > 3 * search_.longest_) {
    for (std::size_t at = raw.size() - 3 * search_.longest_; at > 0; --at) {
      if (cutsAfter(raw[at - 1])) {
        raw.remove_prefix(at);
        break;
      }
    }
  }
  std::string repaired;
  const std::string_view valid = Text::isValidUTF8(raw) ? raw : (repaired = Text::repairUTF8(raw));
  // A match may begin in the text searched before: its end is searched again.
  std::string text = tail_ + Text::lowercased(XMLFragments::decodeEntities(valid));
  search_.find(text, found_);
  const std::size_t keep = std::min(text.size(), search_.longest_ > 0 ? search_.longest_ - 1 : 0);
  tail_ = text.substr(text.size() - keep);
}

}  // namespace tavlo
