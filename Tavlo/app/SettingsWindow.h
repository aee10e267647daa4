#pragma once
// The settings window: where the user connects the AI clients (one row for
// Claude Code, one for Claude Desktop) and finds the backup copies. One per
// process, made once and shown again each time; it draws SettingsViewModel
// and redraws on the next turn whenever the setups change.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "Tavlo/ai/SettingsViewModel.h"

namespace tavlo {

class SettingsWindow : public QWidget {
 public:
  using FolderOpener = std::function<void(const std::string& folder)>;

  // The setups must outlive the window. `openFolder` shows a folder in the
  // desktop's file manager (the default does).
  SettingsWindow(ClaudeCodeSetup& code, ClaudeDesktopSetup& desktop, FolderOpener openFolder = {},
                 QWidget* parent = nullptr);
  ~SettingsWindow() override;

  // Refreshes both statuses, centres the window on its screen and brings it to the front.
  void showSettings();
  // Rebuilds the content from the model at once (normally done on the next turn after a change).
  void rebuild();

  // The text on the clipboard: what the Claude Code setup uses to copy its prompt.
  static void copyToClipboard(const std::string& text);

 private:
  void scheduleRebuild();
  QWidget* makeContent();

  SettingsViewModel model_;
  FolderOpener openFolder_;
  QWidget* content_ = nullptr;
  bool rebuildScheduled_ = false;
};

}  // namespace tavlo
