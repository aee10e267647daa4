#pragma once
// The two client setups of the application with what they run on: one per
// process, made by the application at start and kept for its life; the
// settings window shows them.

#include <functional>
#include <string>

#include "Tavlo/ai/ClaudeCodeSetup.h"
#include "Tavlo/ai/ClaudeDesktopSetup.h"
#include "Tavlo/ai/DesktopClientPresence.h"
#include "platform/ProcessRunner.h"

namespace tavlo {

struct AIClientSetups {
  // The real home, this copy's helper, the Claude app as Linux installs it;
  // `copyText` puts a text on the clipboard. The executor must outlive it.
  AIClientSetups(MainExecutor& executor, std::function<void(const std::string&)> copyText)
      : runner(executor),
        presence(executor, LinuxDesktopClientPresence::claudeDesktop()),
        claudeCode(runner, ClaudeCodeSetup::standardEnvironment(std::move(copyText))),
        claudeDesktop(presence, ClaudeDesktopSetup::standardEnvironment()) {}

  ProcessRunner runner;
  LinuxDesktopClientPresence presence;
  ClaudeCodeSetup claudeCode;
  ClaudeDesktopSetup claudeDesktop;
};

}  // namespace tavlo
