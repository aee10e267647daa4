#pragma once
// An XML part cut into the text before its root, the root start tag and the
// exact text of each top-level child, so that a writer can replace, remove or
// insert whole children and keep everything else byte for byte: a comment or
// instruction between children stays where it stands, as a child without a
// name. Only the root's own text (whitespace, text, references and CDATA
// between its children, which no reader keeps) and what follows the root's
// end are not kept. No tree is built: children are views into one shared buffer,
// the split is one pass over the tokens of XMLTokens::Reader, and a part is
// copied at most once on the way in and once on the way out.
//
// Beside it, the text operations on raw elements and the escapes and decoders
// that every part reader and writer uses.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TavloFiles/XMLTokens.h"

namespace tavlo {

class XMLFragments {
 public:
  // Text that is either a slice of a shared buffer or a string of its own.
  class Raw {
   public:
    Raw() = default;
    Raw(std::string text);
    Raw(const char* text) : Raw(std::string(text)) {}
    Raw(std::shared_ptr<const void> owner, std::string_view view) : owner_(std::move(owner)), view_(view) {}
    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }
    bool operator==(const Raw& other) const { return view_ == other.view_; }

   private:
    std::shared_ptr<const void> owner_;
    std::string_view view_;
  };

  // An element, or a comment or instruction between elements, whose name is
  // empty: no search by name finds it, and no count of elements counts it.
  struct Child {
    std::string name;  // local name, as the reader takes it (XMLTokens::localName)
    Raw raw;           // from its "<" to the end of its end tag or self-closing tag
    bool operator==(const Child&) const = default;
    // A comment or instruction between children is none; an element whose
    // name ends in a colon has an empty local name but is one.
    bool isElement() const { return XMLTokens::kindAt(raw.view()) == XMLTokens::Kind::startTag; }
  };

  // Splits a part; none when it has no root element or an unterminated
  // construct. A part in UTF-16 or another declared encoding is transcoded to
  // UTF-8 (its declaration then says so); one that does not decode gives none.
  static std::optional<XMLFragments> fromData(std::span<const std::uint8_t> data);
  static std::optional<XMLFragments> fromData(std::vector<std::uint8_t>&& data);
  static std::optional<XMLFragments> fromData(std::string_view data);
  // The text with the encoding its XML declaration names, if any, made UTF-8:
  // for a part transcoded to UTF-8.
  static std::string sayingUTF8(std::string text);
  // Where the XML declaration that the text begins with names its encoding:
  // the first byte of the name and the byte past it; none when it names none.
  static std::optional<std::pair<std::size_t, std::size_t>> declaredEncoding(std::string_view text);

  Raw declaration;        // everything before the root, without a byte-order mark
  std::string rootStart;  // the root start tag as written, a self-closing one opened
  std::string rootName;   // qualified
  std::vector<Child> children;

  // The same cut of a part that arrives in pieces and is never held whole (a
  // sheet of a gigabyte): each top-level child's qualified name (empty for a
  // comment or instruction), then its raw text in pieces, then its end, as
  // fromData would list the children. A sink that writes the part passes a
  // nameless child on as it stands. Only
  // for UTF-8 parts: one that must be transcoded first says so
  // (needsWholePart) before any child is reported, and is read with fromData.
  class Stream {
   public:
    class Sink {
     public:
      virtual ~Sink() = default;
      virtual void childStarts(std::string_view qualifiedName) = 0;
      virtual void childText(std::string_view raw) = 0;
      virtual void childEnds() = 0;
      // Before any child: the bytes before the root (without a byte-order
      // mark) and the root's start tag as written. Not told when they are
      // too long to hold (longer than a declaration may be).
      virtual void rootStarts(std::string_view /*declaration*/, std::string_view /*startTag*/) {}
    };
    // A sink that only counts the children, nameless ones too: each costs a
    // Child when the part is split whole.
    struct Counter : Sink {
      std::size_t children = 0;
      void childStarts(std::string_view) override { ++children; }
      void childText(std::string_view) override {}
      void childEnds() override {}
    };

    // `decoded`: the bytes are text already decoded from whatever the part
    // declares, split as they come.
    explicit Stream(Sink& sink, bool decoded = false) : sink_(sink), decoded_(decoded) {}
    void feed(std::string_view bytes);
    // Whether the part split: it has a root element and no unterminated
    // construct. A child still open at the end was reported but never ended,
    // and fromData leaves it out.
    bool finish();
    bool needsWholePart() const { return state_ == State::wholePart; }

   private:
    enum class State { head, reading, done, wholePart };
    void leaveHead(bool final);
    void consume(std::string_view data);
    // What one token, or its piece ending at `at` in `data`, does to the cut.
    void take(const XMLTokens::Token& token, std::string_view data, std::size_t at);
    void beforeRoot(const XMLTokens::Token& token, std::string_view data, std::size_t at);
    void childTag(const XMLTokens::Token& token, std::string_view data, std::size_t at);
    void startChild(std::string_view name, const XMLTokens::Token& token, std::size_t at);
    void endChild(std::string_view data, std::size_t at);

    Sink& sink_;
    bool decoded_;
    State state_ = State::head;
    std::string head_;  // the first bytes, until the encoding is known
    XMLTokens::Reader reader_;
    int depth_ = 0;  // as in the split: 0 before the root, 1 between children
    bool haveRoot_ = false;
    bool unended_ = false;  // the latest token is a construct not ended yet
    // Within the piece under way: where the bytes of the open child not yet
    // told begin (npos: no child is open).
    std::size_t span_ = XMLTokens::npos;
    bool childOpen_ = false;  // across pieces: the open child reported
    std::string pendingTag_;  // a child's start tag, until its name is read
    bool holding_ = false;
    // The bytes up to the root's children; the root's start tag begins at
    // `rootAt_`.
    void keepProlog(std::string_view bytes);
    std::string prolog_;
    std::size_t consumed_ = 0;  // bytes read in the pieces before
    std::size_t rootAt_ = 0;
    bool prologLost_ = false;
  };

  // declaration + rootStart + every child + the root end tag, as UTF-8.
  std::vector<std::uint8_t> data() const;
  std::string text() const;

  // The prefix of `rootName` with its colon, or "".
  std::string rootPrefix() const;
  // The same of any qualified name.
  static std::string_view prefixOf(std::string_view qualifiedName);
  // How many children the split of `element` would list, counted as they
  // stream past rather than split.
  static std::size_t childCount(std::string_view element);
  // A child whose raw text is given, named as the split names it.
  static Child childOf(Raw raw);
  // The first child with that local name.
  const Child* child(std::string_view name) const;
  // Replaces (raw given) or removes (none) the first child of that name; a new
  // one goes after its predecessors in `order`, before unlisted trailing
  // children; an unlisted one goes last.
  void setChild(std::string_view name, std::optional<Raw> raw, std::span<const std::string_view> order);

  // --- Raw-element text operations ---

  // Just after the first ">" outside quotes, or the end of the text.
  static std::size_t startTagEnd(std::string_view raw);
  // One attribute as written in a start tag: from the whitespace before its
  // name to its closing quote, and its value between the quotes.
  struct AttributeSpan {
    std::size_t begin, end;
    std::size_t valueBegin, valueEnd;
  };
  // The first attribute of a start tag for which `wanted(name, raw value)`
  // holds. Quoted values are skipped whole: text inside a value never reads as
  // an attribute.
  static std::optional<AttributeSpan> findAttribute(
      std::string_view tag, const std::function<bool(std::string_view, std::string_view)>& wanted);
  // The prefix that a start tag binds to `namespaceURI` ("r" for
  // xmlns:r="..."); none without such a declaration.
  static std::optional<std::string_view> namespacePrefix(std::string_view startTag,
                                                         std::string_view namespaceURI);
  // The qualified name at the start of a raw tag.
  static std::string_view elementName(std::string_view tag);
  // The local name of elementName, as the reader takes it: after the last
  // colon, empty when the name ends in one.
  static std::string_view localName(std::string_view tag);
  // The entity-decoded value of an attribute of the first start tag.
  static std::optional<std::string> attribute(std::string_view name, std::string_view tag);
  // The raw text with that attribute of its first start tag replaced, removed
  // (none) or added; everything else unchanged.
  static std::string settingAttribute(std::string_view name, std::optional<std::string_view> value,
                                      std::string_view tag);
  // A container with the raw children appended and its "count" set to the new
  // number of children; none when the existing container does not split.
  static std::optional<std::string> appendingChildren(std::span<const std::string> children,
                                                      std::optional<std::string_view> element,
                                                      std::string_view name);

  // --- Escapes and decoders ---

  // For attribute values between double quotes.
  static std::string escapeAttribute(std::string_view text);
  // For element text holding a string value ("_xHHHH_" for control characters).
  static std::string escapeText(std::string_view text);
  // For element text holding a formula or a defined name's formula.
  static std::string escapeFormulaText(std::string_view text);
  // Reverses the "_xHHHH_" escapes of string values.
  static std::string decodeHexEscapes(std::string_view text);
  // The same appended to `out`: a text without escapes (nearly all of them)
  // is appended as it stands, with no copy made first.
  static void appendDecodedHexEscapes(std::string& out, std::string_view text);
  // The text itself when it holds no escape, else its decoding kept in `decoded`.
  static std::string_view decodedHexEscapes(std::string_view text, std::string& decoded);
  // Resolves character and entity references in raw attribute text.
  static std::string decodeEntities(std::string_view text);

 private:
  static std::optional<XMLFragments> split(std::shared_ptr<const void> owner, std::string_view text);
};

}  // namespace tavlo
