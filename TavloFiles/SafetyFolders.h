#pragma once
// The folders the application keeps its own files in: backups of the files it
// overwrites and snapshots of unsaved work. Asking for a folder creates nothing.

#include <string>

namespace tavlo::SafetyFolders {

// The application's data folder: $XDG_DATA_HOME/app.tavlo.Tavlo, or
// <home>/.local/share/app.tavlo.Tavlo when XDG_DATA_HOME is unset or relative.
std::string applicationSupport();
// applicationSupport() + "/Backups".
std::string backups();
// applicationSupport() + "/Recovery".
std::string recovery();

}  // namespace tavlo::SafetyFolders
