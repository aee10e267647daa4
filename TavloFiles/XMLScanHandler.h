#pragma once
// The interface of a part reader: the XML scanner calls it when an element
// starts (with its attributes) and when it ends (with its own text, for the
// elements whose text the reader asks for).

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace tavlo {

// Whether an element's local name is `expected`. Readers ask it at every
// element, mostly of one- and two-letter names: compared byte by byte, which
// costs less than the call to memcmp a string comparison makes, and less
// again inline, where the expected name is known.
[[gnu::always_inline]] constexpr bool isElement(std::string_view name, std::string_view expected) {
  if (name.size() != expected.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] != expected[i]) return false;
  return true;
}

// One attribute: its local name (the part after the last ":") and its value
// with references resolved; its name as written, with its prefix; and for a
// reader that asks (XMLScanHandler::resolvesPrefixes), the namespace that
// prefix is bound to where the attribute stands (none without a prefix or a
// binding). Views valid only during the call that hands them out.
struct XMLAttribute {
  std::string_view name;
  std::string_view value;
  std::string_view qualifiedName = {};
  std::optional<std::string_view> prefixNamespace = std::nullopt;

  // Whether it is the element's own attribute: written without a prefix, so
  // in no namespace. An attribute of another namespace is not the element's
  // of the same local name ("q:r" is no cell's address), as namespace-aware
  // readers tell them apart.
  bool own() const { return qualifiedName.empty() || qualifiedName.size() == name.size(); }
};

// The attributes of one element, namespace declarations left out.
class XMLAttributes {
 public:
  explicit XMLAttributes(std::span<const XMLAttribute> attributes) : attributes_(attributes) {}

  // The value of the first attribute with this local name.
  std::optional<std::string_view> operator[](std::string_view localName) const {
    for (const XMLAttribute& attribute : attributes_) {
      if (attribute.name == localName) return attribute.value;
    }
    return std::nullopt;
  }
  // The value of the element's own attribute (XMLAttribute::own) of this name.
  std::optional<std::string_view> own(std::string_view name) const {
    for (const XMLAttribute& attribute : attributes_) {
      if (attribute.name == name && attribute.own()) return attribute.value;
    }
    return std::nullopt;
  }
  auto begin() const { return attributes_.begin(); }
  auto end() const { return attributes_.end(); }
  std::size_t size() const { return attributes_.size(); }

 private:
  std::span<const XMLAttribute> attributes_;
};

class XMLScanHandler {
 public:
  virtual ~XMLScanHandler() = default;
  // An element opens; `name` is its local name.
  virtual void start(std::string_view name, const XMLAttributes& attributes) = 0;
  // An element closes; `text` is its own character data and CDATA, in document
  // order, without the text of its child elements; empty unless keepsText.
  virtual void end(std::string_view name, std::string_view text) = 0;
  // Whether the elements of this name end with their text. The scanner keeps
  // none for the others, so character data that no reader looks at (spaces
  // between the rows of a sheet, however many) costs no memory. Must depend on
  // the name alone: a relayed scan asks on its scanning thread.
  virtual bool keepsText(std::string_view name) const {
    (void)name;
    return false;
  }
  // Whether the reader takes only the elements in the namespace of the
  // part's root, whatever prefix names it where they stand, as a
  // namespace-aware reader tells a part's own elements from others: the
  // scanner hands it no element of another namespace, nor one whose name
  // no such reader takes (an unbound prefix, ":si", "a:b:si"), though it
  // hands those inside it that are in the root's. Nothing at all when the
  // root's own name is such a name. Asked once, at the part's start.
  virtual bool readsRootNamespaceOnly() const { return false; }
  // Whether the part is refused as malformed when a name uses a prefix no
  // element around it binds, as namespace-aware readers refuse it. Asked
  // once, at the part's start.
  virtual bool checksPrefixes() const { return false; }
  // Whether the reader is told the namespace of each prefixed attribute
  // (XMLAttribute::prefixNamespace): the scanner then tracks the bindings.
  // Asked once, at the part's start.
  virtual bool resolvesPrefixes() const { return false; }
  // How many bytes of such an element's text are kept: what streams in past
  // them is dropped, between two characters, so a text longer than any
  // reader wants never builds up. The same rule as keepsText applies.
  virtual std::size_t textLimit(std::string_view name) const {
    (void)name;
    return std::numeric_limits<std::size_t>::max();
  }
};

// Reads nothing: a scan with it only checks that every prefix a name uses is
// bound where it stands, as namespace-aware readers require.
class PrefixCheckingHandler : public XMLScanHandler {
 public:
  void start(std::string_view, const XMLAttributes&) override {}
  void end(std::string_view, std::string_view) override {}
  bool checksPrefixes() const override { return true; }
};

}  // namespace tavlo
