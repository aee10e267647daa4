#pragma once
// A kept part that a save rewrites, read whole but bounded. As the part
// inflates, whitespace between the root's children that runs longer than `keptRun`
// bytes is dropped (it means nothing there, and a crafted part of a megabyte
// can hold a gigabyte of it); a worksheet's cells can be handed to a sink
// instead of being held, since the writer writes them from the workbook; and
// a part that would still hold more than `held` bytes, or whose split would
// cost more than as many (`perChild` for each top-level child), is refused.
// Shorter runs keep their bytes, and so does whitespace that is text (an
// element's whole text, or part of it): a cell's text may hold thousands of
// spaces. Such a run is gathered whole before it goes on, so one longer than
// `textRun` bytes refuses the part, whether held or, in a formula's text,
// passed to the sink (other text of the cells is dropped there: the writer
// writes them anew); a run that may be text (after a start tag or other
// text) costs up to `textRun` bytes while it lasts, one after an element's
// end no more than `keptRun`. Within an element under the root, whitespace
// is text however elements mix with it, and of a long run after an end tag
// the first `keptRun` bytes are kept: what a reader is handed of it.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/CellTextLimit.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLTokens.h"
#include "TavloFiles/XMLTranscoder.h"

namespace tavlo {

class OPCPackage;

namespace HeldPart {

struct Limits {
  std::size_t held = std::size_t(64) << 20;
  std::size_t keptRun = 4096;
  // The longest run kept as text: as much of an element's text as a reader
  // keeps, far more than a cell of other programs holds.
  std::size_t textRun = CellTextLimit::rawBytes;
  // The bytes of text kept between two pieces of markup: past them the text
  // is cut (between characters, never inside a reference), as a reader that
  // holds no more cuts it. None cut unless given.
  std::size_t keptText = std::numeric_limits<std::size_t>::max();
  // The bytes charged for each child directly under the root (an element,
  // comment or instruction), beside its
  // own bytes, when the part will be split whole into XMLFragments
  // (splitChild): what they come to is bound by `held` too, apart from the
  // bytes, so that a real part of many children of a few hundred bytes each
  // holds as much as before. None unless given.
  std::size_t perChild = 0;
};

// What a part split whole costs for each child directly under the root,
// beside its bytes: an XMLFragments::Child (a name and a view with its owner,
// 64 bytes) in a vector grown by doubling, whose last growth holds the old
// array beside the new one, three slots a child at the peak. A name longer
// than the short-string buffer takes an allocation too, but its bytes are
// markup the part's bytes already count. A real part's children, even tens of
// thousands of them, stay far inside `held` at this price; a crafted part of
// millions of empty elements, a few megabytes, does not.
inline constexpr std::size_t splitChild = 192;

using Sink = std::function<void(std::string_view)>;

// The part's bytes. Throws XLSXWriteError: unreadablePart when the package
// lacks the part or it does not extract, partTooLarge past `limits.held`.
std::vector<std::uint8_t> read(const OPCPackage& package, const std::string& part, Limits limits = {});

// The part's bytes as `read` gives them, handed to `out` in pieces as the
// part inflates and never held, so `limits.held` does not apply. Throws as
// `read` does; what `out` throws passes through.
void pass(const OPCPackage& package, const std::string& part, const Sink& out, Limits limits = {});

// A worksheet part whose sheetData child is held empty (its start and end
// tags only) while its whole text, tags included, goes to `cells` in pieces.
// `cellsPassedOn` tells whether that happened.
std::vector<std::uint8_t> readWorksheet(const OPCPackage& package, const std::string& part, const Sink& cells,
                                        bool& cellsPassedOn, Limits limits = {});

// The reading itself, fed in pieces: a policy over the tokens of
// XMLTokens::Reader. What it keeps goes out as slices of the piece being
// read, joined while they follow each other, and is copied once per stretch.
// `feed` returns false once the held bytes passed the limit (or whitespace
// that must be kept ran too long to hold) and takes nothing more. A part in
// UTF-16 is read, and held, as UTF-8 (XMLTranscoder); bytes that are no
// UTF-16 throw XLSXError.
class Squeeze {
 public:
  explicit Squeeze(Limits limits, const Sink* cells = nullptr) : limits_(limits), cells_(cells) {}
  Squeeze(const Squeeze&) = delete;  // its transcoder holds an open converter
  Squeeze& operator=(const Squeeze&) = delete;
  bool feed(std::string_view bytes);
  // After the last piece; false as for feed.
  bool finish();
  std::string& held() { return held_; }
  bool cellsPassedOn() const { return passedOn_; }

 private:
  using Kind = XMLTokens::Kind;
  using Token = XMLTokens::Token;

  // The part's next bytes as UTF-8.
  std::string_view utf8(std::string_view bytes, bool last);
  // Reads a piece; what of it is still pending is copied before it goes.
  void consume(std::string_view data);
  void take(const Token& token);
  // From a token's start with no text under way: whole tags and the plain
  // texts before them, taken as their tokens would be, with no token built.
  void passTags(std::string_view data, std::size_t& at);
  // Whether a text without references that markup ends is taken by its
  // tokens in place: no run longer than keptRun, and none of it past the cut.
  bool plainText(std::string_view bytes) const;
  // Text, whitespace runs and references: runs are gathered, the rest cut
  // past limits_.keptText. `closed`: the token ends with the bytes, so no
  // more of a run they end with may follow.
  void text(std::string_view bytes, bool closed);
  void gatherRun(std::string_view bytes, bool closed);
  // The end of the words of a text from `from` and the short runs between
  // and after them that are kept whatever follows.
  std::size_t wordsEnd(std::string_view bytes, std::size_t from, bool closed) const;
  // A tag or declaration, or its piece.
  void tag(const Token& token);
  // A comment, instruction or CDATA section, or its piece.
  void marked(const Token& token);
  // Markup of `kind` begins: the run before it ends, and the text's cut.
  void markupBegins(Kind kind);
  // Whether markupBegins has anything to end.
  bool textUnderWay() const {
    return runLength_ > 0 || rootRunUntold_ || textHeld_ > 0 || referenceOpen_ || cut_ != Cut::none;
  }
  // Whether the run that markup of `kind` ends is text: after other text, or
  // after a start tag (or CDATA) with only comments and instructions
  // between, unless a child's start ends it at the root or in the cells.
  bool runIsText(Kind kind) const;
  // Within an element under the root, whose text a reader may keep, mixed
  // with its children, as a defined name's: whitespace there is text as
  // the reader is handed it. The root's own text means nothing, and the
  // cells passed on are written anew.
  bool insideChild() const { return depth_ > 1 && !diverting_; }
  // Ends the whitespace run: kept when short; a long one is dropped, or
  // when it must be kept (it is text) kept if gathered whole, else refused.
  // `untold`: a comment or instruction at the root ends it, so a run too
  // long to hold is dropped until the next token tells what it was.
  bool endRun(bool mustKeep, bool untold = false);
  // How many bytes of the run to gather.
  std::size_t runBound() const;
  // How much of the text's bytes to keep, past limits_.keptText cut.
  std::size_t textKept(std::string_view bytes);
  // A CDATA section's body, cut as text is; `closed`: it ends there.
  void cdata(std::string_view bytes, bool closed);
  // A comment's body, cut past limits_.textRun; `closed`: it ends there.
  void comment(std::string_view bytes, bool closed);
  // Whether tagEnds reads the name of a tag of `kind` that ends now.
  bool namesSomething(Kind kind) const;
  // `name`: the tag's qualified name, where namesSomething says it is read.
  void tagEnds(Kind kind, std::string_view name, std::string_view whole);
  // The end of the cells passed on: the sheetData's end tag is held.
  void endCells(std::string_view name);
  // A start tag directly under the root: charged, and the cells' start.
  void startChild(bool selfClosing, std::string_view name, std::string_view whole);

  // Bytes kept, a slice of the piece being read: joined to `pending_`.
  // Inline, as every tag of a part goes through it.
  inline void out(std::string_view bytes);
  // Bytes kept from anywhere else: copied at once.
  void outCopy(std::string_view bytes);
  // Copies what is pending to where it goes.
  void settle();
  inline void checkOut();
  // Hands the cells gathered so far to the sink.
  void passDiverted();
  // Refuses the part once its bytes or its children's charge pass `held`.
  void refuseAboveHeld();
  // For good: nothing after it takes the refusal back.
  void refuse() { refused_ = true; }

  Limits limits_;
  const Sink* cells_;
  std::string held_;
  bool refused_ = false;
  XMLTranscoder transcoder_;
  XMLTokens::Reader reader_;

  // The whitespace run in text, its first runBound() bytes and its length.
  std::string run_;
  std::size_t runLength_ = 0;
  bool afterStart_ = false;     // the latest tag opened an element
  bool textBefore_ = false;     // other text came after the latest tag
  bool inFormula_ = false;      // the latest tag opened a formula element
  bool rootRunUntold_ = false;  // a run at the root dropped until a child's start or text tells
  // The text since the latest markup: its bytes held, whether a reference
  // in it is still open, and how far its cut has gone (past keptText, the
  // character or reference under way is finished, then the rest dropped).
  std::size_t textHeld_ = 0;
  bool referenceOpen_ = false;
  std::size_t referenceLength_ = 0;  // the bytes of the open reference so far
  std::size_t cdataDropped_ = 0;     // the bytes of a CDATA section cut so far
  // Of the comment under way: its bytes held, whether it is cut, the bytes
  // dropped, and the last byte held.
  std::size_t commentHeld_ = 0;
  bool commentCut_ = false;
  std::size_t commentDropped_ = 0;
  char commentLast_ = 0;
  enum class Cut { none, finishing, dropping } cut_ = Cut::none;

  // Of a tag that comes in pieces: its qualified name (its first bytes) and,
  // for a start tag between the root's children, the whole tag for the
  // cells' sink.
  bool nameDone_ = false;
  std::string name_;
  std::string tag_;
  int depth_ = 0;
  std::size_t charged_ = 0;  // limits_.perChild for each top-level child so far
  bool diverting_ = false;
  static constexpr std::size_t divertedPiece = 64 << 10;
  std::string diverted_;      // cells not passed on yet
  std::string_view pending_;  // kept bytes of the piece being read, not yet copied
  bool passedOn_ = false;
};

}  // namespace HeldPart
}  // namespace tavlo
