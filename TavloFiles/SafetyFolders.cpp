/*
 * Derives the backup and recovery folder paths from the platform's application data folder; only
 * the paths are built.
 */
#include "TavloFiles/SafetyFolders.h"

#include "platform/Folders.h"

namespace tavlo::SafetyFolders {

std::string applicationSupport() {
  return Folders::appDataFolder();
}

std::string backups() {
  return applicationSupport() + "/Backups";
}

std::string recovery() {
  return applicationSupport() + "/Recovery";
}

}  // namespace tavlo::SafetyFolders
