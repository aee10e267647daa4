/*
 * Sorts the command line into files to open and options, in one pass after the program name.
 * Options that take a value skip the argument after them. The only option that sets state is the
 * platform name, plus the AI-launch marker. "--" makes every argument after it a file.
 */
#include "Tavlo/document/LaunchArguments.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "mcpkit/MCPBridge.h"

namespace tavlo {
namespace {

// The snapshot request's flags, each followed by its value.
constexpr std::array<std::string_view, 5> snapshotOptions = {"--snapshot-input", "--snapshot-output",
                                                             "--sheet", "--select", "--size"};
// The options QApplication reads with a value, written with one dash (Qt takes two as well).
constexpr std::array<std::string_view, 11> toolkitOptions = {
    "-platform",     "-platformpluginpath", "-platformtheme", "-plugin",     "-qwindowgeometry",
    "-qwindowtitle", "-qwindowicon",        "-style",         "-stylesheet", "-session",
    "-display"};

// Linear search; the option lists are short.
template <std::size_t N>
bool among(const std::array<std::string_view, N>& options, std::string_view option) {
  return std::find(options.begin(), options.end(), option) != options.end();
}

// Snapshot flags match only as written. A toolkit option also matches in its two-dash form:
// "--style" drops one dash to "-style", which is listed.
bool takesValue(std::string_view option) {
  if (among(snapshotOptions, option) || among(toolkitOptions, option)) return true;
  return option.starts_with("--") && among(toolkitOptions, option.substr(1));
}

bool isPlatformOption(std::string_view option) {
  return option == "-platform" || option == "--platform";
}

// A relative path is joined to currentDirectory, then normalized without touching the disk:
// "../b.csv" in "/home/x/d" gives "/home/x/b.csv".
std::string absolute(const std::string& path, const std::string& currentDirectory) {
  std::filesystem::path given(path);
  if (given.is_relative()) given = std::filesystem::path(currentDirectory) / given;
  return given.lexically_normal().string();
}

}  // namespace

LaunchArguments LaunchArguments::parse(const std::vector<std::string>& arguments,
                                       const std::string& currentDirectory) {
  LaunchArguments launch;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Anything not starting with '-', and a lone "-", counts as a file; empty arguments are
    // dropped.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      if (!argument.empty()) launch.files.push_back(absolute(argument, currentDirectory));
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == MCPBridge::launchedByAIArgument) {
      launch.launchedByAI = true;
    } else if (takesValue(argument)) {
      // A trailing "-platform" with nothing after it doesn't count as given; ++i then just ends
      // the loop.
      if (isPlatformOption(argument) && i + 1 < arguments.size()) launch.platformGiven = true;
      ++i;
    } else if (argument.starts_with("-platform=") || argument.starts_with("--platform=")) {
      launch.platformGiven = true;
    }
  }
  return launch;
}

}  // namespace tavlo
