#pragma once
// What the application's command line asks of a normal launch: the files to
// open (absolute paths, in order), whether the AI helper started it, and
// whether a GUI platform was named on the command line. Read before the GUI
// toolkit starts, so that a second launch can hand its files over without a
// display, and snapshot mode can pick the offscreen platform. The snapshot
// request itself is read by SnapshotRequest; its flags and their values are
// never taken for files here.

#include <string>
#include <vector>

namespace tavlo {

struct LaunchArguments {
  std::vector<std::string> files;  // absolute, lexically normal
  bool launchedByAI = false;
  bool platformGiven = false;  // "-platform <name>" or "--platform <name>" is among them

  // From the process's arguments, the program name first. Options begin with
  // "-"; those that take a value (the snapshot flags and the GUI toolkit's own)
  // take the next argument with them. Everything after "--" is a file.
  // Relative paths are taken from `currentDirectory`.
  static LaunchArguments parse(const std::vector<std::string>& arguments,
                               const std::string& currentDirectory);
};

}  // namespace tavlo
