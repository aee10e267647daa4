#include "Tavlo/ai/AIClientStatus.h"

#include <filesystem>
#include <string_view>

#include "mcpkit/AIClientConfig.h"
#include "platform/FileIO.h"

namespace tavlo {

std::optional<std::string> helperExecutablePath() {
  return AIClientConfig::helperExecutablePath("/proc/self/exe");
}

std::optional<std::string> readClientFile(const std::string& path) {
  try {
    return FileIO::readRegularFileIfExists(path, AIClientConfig::maxFileBytes);
  } catch (const std::exception&) {
    // The status shows an unreadable file as no setup; connecting or
    // disconnecting reads it again and shows why that fails.
    return std::nullopt;
  }
}

std::string setupFailureText(const std::exception& error) {
  std::string text = error.what();
  // The standard library's label says nothing to the user; what follows names
  // the failure, the system's reason and the file.
  constexpr std::string_view label = "filesystem error: ";
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&error) && text.starts_with(label))
    text.erase(0, label.size());
  return text;
}

}  // namespace tavlo
