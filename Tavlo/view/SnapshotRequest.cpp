/*
 * Turns command-line arguments into a snapshot request. Both the input and output flags must have
 * values, and both paths are made absolute. Sheet, selection and size are optional, and a size
 * that does not parse, or is outside the allowed range, falls back to the defaults.
 */
#include "Tavlo/view/SnapshotRequest.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace tavlo {
namespace {

// Only the first occurrence of the flag counts; if it is the last argument there is no value.
std::optional<std::string> valueOf(const std::vector<std::string>& arguments, std::string_view flag) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != flag) continue;
    if (i + 1 < arguments.size()) return arguments[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

std::string absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path made = std::filesystem::absolute(path, error);
  // When the path cannot be made absolute, it is kept as given.
  return error ? path : made.string();
}

std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "12abc" is rejected.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SnapshotRequest> SnapshotRequest::fromArguments(const std::vector<std::string>& arguments) {
  const auto input = valueOf(arguments, "--snapshot-input");
  const auto output = valueOf(arguments, "--snapshot-output");
  if (!input || !output) return std::nullopt;
  SnapshotRequest request;
  request.input = absolute(*input);
  request.output = absolute(*output);
  request.sheetName = valueOf(arguments, "--sheet");
  request.selection = valueOf(arguments, "--select");
  if (const auto size = valueOf(arguments, "--size")) {
    std::tie(request.width, request.height) = parseSize(*size);
  }
  return request;
}

std::pair<double, double> SnapshotRequest::parseSize(std::string_view text) {
  std::vector<double> numbers;
  std::size_t start = 0;
  // Splits on lowercase 'x' and drops empty or unparsable pieces: "800x600" gives 800 and 600, and
  // "800xabcx600" does too, while "800X600" is one unparsable piece.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('x', start), text.size());
    if (end > start) {
      if (const auto value = number(text.substr(start, end - start))) numbers.push_back(*value);
    }
    start = end + 1;
  }
  // A size from the command line must not be able to exhaust memory.
  const auto usable = [](double side) { return std::isfinite(side) && side >= 1 && side <= largestSide; };
  // Anything but exactly two numbers, each finite and between 1 and largestSide, gives the default
  // size; "800x" yields one number and falls back.
  if (numbers.size() != 2 || !usable(numbers[0]) || !usable(numbers[1])) return {defaultWidth, defaultHeight};
  return {numbers[0], numbers[1]};
}

}  // namespace tavlo
