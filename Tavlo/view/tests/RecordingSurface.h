/*
 * Implements a RenderSurface that draws nothing. Text is measured through a FakeMeasurer, and each
 * drawing call is appended to `calls` as a DrawCall carrying the clip in force when it was made.
 * pushClip keeps a stack in which each clip is intersected with the one below, so a call records
 * the clip it would really be cut to; pushClip and popClip must come in pairs. Tests pick calls
 * out by kind with `of` or by exact text with `text`. The stream operators let failing
 * expectations on rects, points and lines print their numbers.
 */
#pragma once
// A render surface for tests: measures text with the fake measurer (7
// pixels a character at the default font size) and records every drawing
// call with the clip in force, so tests can ask what was drawn where.

#include <ostream>
#include <string>
#include <vector>

#include "Tavlo/view/RenderSurface.h"
#include "display/tests/FakeMeasurer.h"

namespace tavlo {

// Printed as {x, y, width, height}, so a failed EXPECT_EQ on rects shows the four numbers instead
// of raw bytes.
inline std::ostream& operator<<(std::ostream& out, const ViewRect& r) {
  return out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
inline std::ostream& operator<<(std::ostream& out, const ViewPoint& p) {
  return out << "(" << p.x << ", " << p.y << ")";
}
// A line prints as its two points joined by a dash, e.g. (127.5, 20)-(127.5, 60).
inline std::ostream& operator<<(std::ostream& out, const ViewLine& l) {
  return out << l.from << "-" << l.to;
}

}  // namespace tavlo

namespace tavlo::testing {

// Characters 7 pixels wide at 11 points (14.67 pixels): digit width 7.
inline constexpr double sevenPixelCharacters = 7 * 10 / (11 * 4.0 / 3.0);

// One flat record for every kind of drawing call. Each kind sets only the fields it uses and
// leaves the rest at their defaults, so a test should compare only the fields its kind fills.
struct DrawCall {
  enum class Kind { fill, evenOdd, lines, strokeRect, text, wrappedText };
  Kind kind = Kind::fill;
  ViewRect rect = {};   // the fill, the stroked rectangle, the wrapped box; first rect of evenOdd
  ViewRect other = {};  // second rect of evenOdd
  RGBAColor color = {};
  std::vector<ViewLine> lines = {};
  double width = 0;
  LineDash dash = LineDash::solid;
  std::string text = {};
  ViewPoint at = {};
  bool bold = false;
  double pixelSize = 0;
  HorizontalPlacement placement = HorizontalPlacement::left;
  double lineHeight = 0;
  // The innermost clip at the time of the call, already intersected with every clip pushed before
  // it; nullopt when no clip was pushed.
  std::optional<ViewRect> clip = std::nullopt;
};

class RecordingSurface final : public RenderSurface {
 public:
  // Built with sevenPixelCharacters, so at the default font size each character measures 7 pixels:
  // 30 characters give 210.
  FakeMeasurer measurer{sevenPixelCharacters};
  std::vector<DrawCall> calls;

  double textWidth(std::string_view text, const ResolvedFont& font, double pixelSize) override {
    return measurer.width(text, font, pixelSize);
  }
  // A fixed 1.25 times the pixel size, whatever the font.
  double textHeight(const ResolvedFont&, double pixelSize) override { return pixelSize * 1.25; }
  double wrappedHeight(std::string_view text, const ResolvedFont& font, double pixelSize, double width,
                       double lineHeight) override {
    // The measurer's line count at this width times the given line height: 3 lines at a line
    // height of 20 give 60.
    return measurer.lineCount(text, font, pixelSize, width) * lineHeight;
  }
  void pushClip(const ViewRect& rect) override {
    // Intersecting with the current top means a nested clip can only narrow what is already
    // clipped, never widen it.
    clips_.push_back(clips_.empty() ? rect : clips_.back().intersection(rect));
  }
  void popClip() override { clips_.pop_back(); }
  void fillRect(const ViewRect& rect, RGBAColor color) override {
    add({.kind = DrawCall::Kind::fill, .rect = rect, .color = color});
  }
  void fillEvenOdd(const ViewRect& a, const ViewRect& b, RGBAColor color) override {
    add({.kind = DrawCall::Kind::evenOdd, .rect = a, .other = b, .color = color});
  }
  void strokeLines(const std::vector<ViewLine>& lines, double width, RGBAColor color,
                   LineDash dash) override {
    add({.kind = DrawCall::Kind::lines, .color = color, .lines = lines, .width = width, .dash = dash});
  }
  void strokeRect(const ViewRect& rect, double width, RGBAColor color) override {
    add({.kind = DrawCall::Kind::strokeRect, .rect = rect, .color = color, .width = width});
  }
  // The top-left point is kept in `at`. look.font is dereferenced for the bold flag, so a look
  // must carry a font.
  void drawText(std::string_view text, const TextLook& look, ViewPoint topLeft) override {
    add({.kind = DrawCall::Kind::text,
         .color = look.color,
         .text = std::string(text),
         .at = topLeft,
         .bold = look.font->bold,
         .pixelSize = look.pixelSize});
  }
  void drawWrappedText(std::string_view text, const TextLook& look, const ViewRect& box,
                       HorizontalPlacement placement, double lineHeight) override {
    add({.kind = DrawCall::Kind::wrappedText,
         .rect = box,
         .color = look.color,
         .text = std::string(text),
         .bold = look.font->bold,
         .pixelSize = look.pixelSize,
         .placement = placement,
         .lineHeight = lineHeight});
  }

  // Copies in drawing order, so index 0 of the result is the first call of that kind, not the
  // first call overall.
  std::vector<DrawCall> of(DrawCall::Kind kind) const {
    std::vector<DrawCall> result;
    for (const DrawCall& call : calls) {
      if (call.kind == kind) result.push_back(call);
    }
    return result;
  }
  // The text call that drew exactly this text; null when none did.
  const DrawCall* text(std::string_view text) const {
    for (const DrawCall& call : calls) {
      // Plain and wrapped text both match, and the earliest match in drawing order wins. The
      // pointer points into `calls`, so it is only good until `calls` next grows.
      if ((call.kind == DrawCall::Kind::text || call.kind == DrawCall::Kind::wrappedText) &&
          call.text == text) {
        return &call;
      }
    }
    return nullptr;
  }

 private:
  void add(DrawCall call) {
    // The clip is stamped here so that every drawing method records it the same way.
    if (!clips_.empty()) call.clip = clips_.back();
    calls.push_back(std::move(call));
  }
  std::vector<ViewRect> clips_;
};

}  // namespace tavlo::testing
