/*
 * Writes styles XML in two ways: stylesPart builds a whole new styles part from a table, and
 * updatingStylesPart appends to an existing part only what the table gained over the file styles,
 * leaving the rest of that part as read. stylesDelta finds those additions and refuses any change
 * to the file's custom number formats. The element writers take a prefix so that appended elements
 * reuse the namespace prefix of the existing root.
 */
#include "TavloFiles/StylesPartWriter.h"

#include <cmath>
#include <variant>

#include "TavloFiles/HeldPart.h"
#include "TavloFiles/OOXML.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLNumber.h"

namespace tavlo {

namespace {

constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

std::string attr(std::string_view text) {
  return XMLFragments::escapeAttribute(text);
}

// With the prefix "x:", this writes an x:numFmt element.
std::string numberFormatElement(int id, std::string_view code, std::string_view prefix) {
  return "<" + std::string(prefix) + "numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" +
         attr(code) + "\"/>";
}

// Produces one string per item, in the items' order.
template <typename T, typename Writer>
std::vector<std::string> elements(const std::vector<T>& items, Writer writer) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(writer(item));
  return out;
}

// The count attribute is the number of children; three children give count="3".
std::string container(std::string_view name, const std::vector<std::string>& children) {
  std::string out = "<" + std::string(name) + " count=\"" + std::to_string(children.size()) + "\">";
  for (const std::string& child : children) out += child;
  return out + "</" + std::string(name) + ">";
}

}  // namespace

std::string colorElement(std::string_view name, const StyleColor& color, std::string_view prefix) {
  std::string out = "<" + std::string(prefix) + std::string(name);
  // The attribute comes from the variant's alternative; any alternative other than RGB, Theme or
  // Indexed is written as auto="1".
  std::visit(
      [&](const auto& source) {
        using S = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<S, StyleColor::RGB>) {
          out += " rgb=\"" + attr(source.hex) + "\"";
        } else if constexpr (std::is_same_v<S, StyleColor::Theme>) {
          out += " theme=\"" + std::to_string(source.index) + "\"";
        } else if constexpr (std::is_same_v<S, StyleColor::Indexed>) {
          out += " indexed=\"" + std::to_string(source.index) + "\"";
        } else {
          out += " auto=\"1\"";
        }
      },
      color.source);
  // A tint that is not a number would make the part unreadable; it is dropped.
  if (color.tint != 0 && std::isfinite(color.tint)) out += " tint=\"" + xmlNumber(color.tint) + "\"";
  return out + "/>";
}

// A flag that is not set writes nothing. True writes the bare element, and false writes val="0";
// for example, italic false gives <i val="0"/>.
std::string flagElement(std::string_view name, std::optional<bool> flag, std::string_view prefix) {
  if (!flag) return {};
  return "<" + std::string(prefix) + std::string(name) + (*flag ? "/>" : " val=\"0\"/>");
}

std::string fontElement(const FontStyle& font, std::string_view prefix) {
  const std::string p(prefix);
  // Children are written in the order b, i, strike, u, sz, color, name.
  std::string out = "<" + p + "font>";
  out += flagElement("b", font.bold, prefix);
  out += flagElement("i", font.italic, prefix);
  out += flagElement("strike", font.strikethrough, prefix);
  // False is written as val="none", which the reader treats as not underlined.
  if (font.underline) out += "<" + p + (*font.underline ? "u/>" : "u val=\"none\"/>");
  // A size that is not finite counts as none, as it does when read.
  if (font.size && std::isfinite(*font.size)) out += "<" + p + "sz val=\"" + xmlNumber(*font.size) + "\"/>";
  if (font.color) out += colorElement("color", *font.color, prefix);
  if (font.name) out += "<" + p + "name val=\"" + attr(*font.name) + "\"/>";
  return out + "</" + p + "font>";
}

std::string fillElement(const FillStyle& fill, std::string_view prefix) {
  const std::string p(prefix);
  // A fill with no pattern is written with patternType "none".
  std::string out =
      "<" + p + "fill><" + p + "patternFill patternType=\"" + attr(fill.pattern.value_or("none")) + "\"";
  // The patternFill gets content only when it has a colour; otherwise it is self-closing.
  if (fill.foreground || fill.background) {
    out += ">";
    if (fill.foreground) out += colorElement("fgColor", *fill.foreground, prefix);
    if (fill.background) out += colorElement("bgColor", *fill.background, prefix);
    out += "</" + p + "patternFill>";
  } else {
    out += "/>";
  }
  return out + "</" + p + "fill>";
}

std::string borderEdgeElement(std::string_view side, const std::optional<BorderEdge>& edge,
                              std::string_view prefix) {
  const std::string p(prefix);
  const std::string s(side);
  // A side that is not set is still written, as an empty element, so all four sides always appear.
  if (!edge) return "<" + p + s + "/>";
  std::string out = "<" + p + s + " style=\"" + attr(edge->style) + "\"";
  if (!edge->color) return out + "/>";
  return out + ">" + colorElement("color", *edge->color, prefix) + "</" + p + s + ">";
}

std::string borderElement(const BorderStyle& border, std::string_view prefix) {
  const std::string p(prefix);
  // An empty diagonal always follows the four sides.
  return "<" + p + "border>" + borderEdgeElement("left", border.left, prefix) +
         borderEdgeElement("right", border.right, prefix) + borderEdgeElement("top", border.top, prefix) +
         borderEdgeElement("bottom", border.bottom, prefix) + "<" + p + "diagonal/></" + p + "border>";
}

std::string xfElement(const CellFormat& format, std::string_view prefix, bool linkToCellStyle) {
  const std::string p(prefix);
  std::string out = "<" + p + "xf numFmtId=\"" + std::to_string(format.numberFormatID) + "\" fontId=\"" +
                    std::to_string(format.fontID) + "\" fillId=\"" + std::to_string(format.fillID) +
                    "\" borderId=\"" + std::to_string(format.borderID) + "\"";
  // xfId="0" is written only when the part has a cellStyleXfs container that index 0 can point
  // into.
  if (linkToCellStyle) out += " xfId=\"0\"";
  // Each apply flag is written only for a non-zero id; for example, fontID 2 adds applyFont="1".
  if (format.numberFormatID != 0) out += " applyNumberFormat=\"1\"";
  if (format.fontID != 0) out += " applyFont=\"1\"";
  if (format.fillID != 0) out += " applyFill=\"1\"";
  if (format.borderID != 0) out += " applyBorder=\"1\"";
  std::string alignment;
  if (format.horizontalAlignment) alignment += " horizontal=\"" + attr(*format.horizontalAlignment) + "\"";
  if (format.verticalAlignment) alignment += " vertical=\"" + attr(*format.verticalAlignment) + "\"";
  if (format.wrapText) alignment += " wrapText=\"1\"";
  // With no alignment set, the xf element is self-closing.
  if (alignment.empty()) return out + "/>";
  return out + " applyAlignment=\"1\"><" + p + "alignment" + alignment + "/></" + p + "xf>";
}

StylesDelta stylesDelta(const StyleTable& fileStyles, const StyleTable& current) {
  StylesDelta delta;
  // Every custom format that the file held must still exist with the same code; otherwise saving
  // into the existing part is refused with an exception.
  for (const auto& [id, code] : fileStyles.customNumberFormats) {
    const auto now = current.customNumberFormats.find(id);
    if (now == current.customNumberFormats.end() || now->second != code) {
      throw XLSXWriteError::existingStylesChanged();
    }
  }
  // New ids are added in ascending id order, following the map.
  for (const auto& [id, code] : current.customNumberFormats) {
    if (!fileStyles.customNumberFormats.contains(id)) delta.numberFormats.emplace_back(id, code);
  }
  delta.fonts = appendedItems(fileStyles.fonts, current.fonts);
  delta.fills = appendedItems(fileStyles.fills, current.fills);
  delta.borders = appendedItems(fileStyles.borders, current.borders);
  delta.cellFormats = appendedItems(fileStyles.cellFormats, current.cellFormats);
  return delta;
}

std::optional<std::vector<std::uint8_t>> updatingStylesPart(std::span<const std::uint8_t> part,
                                                            const StyleTable& fileStyles,
                                                            const StyleTable& styles) {
  const StylesDelta delta = stylesDelta(fileStyles, styles);
  // With nothing to add, no bytes are returned.
  if (delta.empty()) return std::nullopt;
  std::optional<XMLFragments> fragments = XMLFragments::fromData(part);
  if (!fragments) throw XLSXWriteError::unreadablePart("styles");
  // Appended elements reuse the root's namespace prefix, so they sit in the same namespace as the
  // existing ones.
  const std::string prefix = fragments->rootPrefix();
  const bool linkToCellStyle = fragments->child("cellStyleXfs") != nullptr;

  // A container grown is split whole too: its elements are charged as the
  // part's own children were when it was read, against the same bound, so a
  // crafted container of millions of empty elements is refused, not split.
  std::size_t charged = fragments->children.size() * HeldPart::splitChild;
  // Appends the added elements to the named container, or creates it when the part has none. An
  // existing container's children are charged before it is grown, and going past the held bound
  // throws instead of splitting it.
  const auto grow = [&](std::string_view kind, const std::vector<std::string>& added) {
    if (added.empty()) return;
    const XMLFragments::Child* existing = fragments->child(kind);
    std::optional<std::string_view> raw;
    if (existing) {
      raw = existing->raw.view();
      // For example, an existing container with N children adds N times splitChild to the charge.
      charged += XMLFragments::childCount(*raw) * HeldPart::splitChild;
      if (charged > HeldPart::Limits{}.held) throw XLSXWriteError::partTooLarge("styles");
    }
    std::optional<std::string> grown =
        XMLFragments::appendingChildren(added, raw, prefix + std::string(kind));
    if (!grown) throw XLSXWriteError::unreadablePart("styles");
    // stylesChildOrder decides where a newly created container sits among the part's children.
    fragments->setChild(kind, XMLFragments::Raw(std::move(*grown)), stylesChildOrder);
  };

  std::vector<std::string> formats;
  for (const auto& [id, code] : delta.numberFormats) formats.push_back(numberFormatElement(id, code, prefix));
  grow("numFmts", formats);
  grow("fonts", elements(delta.fonts, [&](const FontStyle& f) { return fontElement(f, prefix); }));
  grow("fills", elements(delta.fills, [&](const FillStyle& f) { return fillElement(f, prefix); }));
  grow("borders", elements(delta.borders, [&](const BorderStyle& b) { return borderElement(b, prefix); }));
  grow("cellXfs", elements(delta.cellFormats,
                           [&](const CellFormat& c) { return xfElement(c, prefix, linkToCellStyle); }));
  return fragments->data();
}

// A fresh part gets numFmts only when there are custom formats; fonts, fills, borders and cellXfs
// are always written, even when empty.
std::vector<std::uint8_t> stylesPart(const StyleTable& styles) {
  std::string out(declaration);
  out += "<styleSheet xmlns=\"" + std::string(OOXML::spreadsheetNamespace) + "\">";
  if (!styles.customNumberFormats.empty()) {
    std::vector<std::string> formats;
    for (const auto& [id, code] : styles.customNumberFormats)
      formats.push_back(numberFormatElement(id, code, ""));
    out += container("numFmts", formats);
  }
  out += container("fonts", elements(styles.fonts, [](const FontStyle& f) { return fontElement(f, ""); }));
  out += container("fills", elements(styles.fills, [](const FillStyle& f) { return fillElement(f, ""); }));
  out += container("borders",
                   elements(styles.borders, [](const BorderStyle& b) { return borderElement(b, ""); }));
  // A single cell style xf, to which every cellXfs entry links through xfId="0", and the one
  // Normal cell style that uses it.
  out +=
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellStyleXfs>";
  out += container("cellXfs",
                   elements(styles.cellFormats, [](const CellFormat& c) { return xfElement(c, "", true); }));
  out += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
  out += "</styleSheet>";
  return {out.begin(), out.end()};
}

}  // namespace tavlo
