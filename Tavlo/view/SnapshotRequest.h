#pragma once
// What a snapshot run was asked for on the command line: the workbook or
// text table to draw, the PNG to write, and optionally the sheet, a range
// to select and the picture size. Reading it needs no GUI toolkit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

struct SnapshotRequest {
  static constexpr double defaultWidth = 1280;
  static constexpr double defaultHeight = 800;
  // The largest side accepted: a picture of 16,384 × 16,384 pixels is 1 GiB.
  static constexpr double largestSide = 16'384;

  std::string input;   // absolute path
  std::string output;  // absolute path
  std::optional<std::string> sheetName;
  double width = defaultWidth;
  double height = defaultHeight;
  std::optional<std::string> selection;

  // From the process's arguments ("--snapshot-input", "--snapshot-output",
  // "--sheet", "--select", "--size"); none unless both paths are given. A
  // flag's value is the argument after its first occurrence.
  static std::optional<SnapshotRequest> fromArguments(const std::vector<std::string>& arguments);

  // "1600x900" -> {1600, 900}: split at every lower-case x, empty pieces
  // dropped, pieces that are no number dropped; exactly two numbers, each
  // finite and within 1...16,384, give the size, anything else the default.
  static std::pair<double, double> parseSize(std::string_view text);
};

}  // namespace tavlo
