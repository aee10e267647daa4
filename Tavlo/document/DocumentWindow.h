#pragma once
// What the documents need of the GUI around them, as small interfaces the
// application implements with Qt and tests with fakes: a document's window
// (alerts and save panels attached to it, error presentation, showing it) and
// the maker of those windows.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/session/AlertPresenter.h"

namespace tavlo {

class SheetSession;
class WorkbookDocument;

// The document names the file without its extension; the panel adds the
// extension of the type selected, to the name it proposes and to a name chosen
// without one.
struct SavePanelRequest {
  std::string directory;           // "" leaves the panel's own choice
  std::string proposedName;        // without extension; "" leaves the panel's own choice
  std::vector<std::string> types;  // type names offered, the first preferred
  std::string type;                // the type name selected at first
  friend bool operator==(const SavePanelRequest&, const SavePanelRequest&) = default;
};

struct SavePanelChoice {
  std::string path;
  std::string type;
};

// A document's window: alerts and panels are attached to it and answer later,
// on the main thread, without a nested event loop.
class DocumentWindow : public AlertPresenter {
 public:
  using PanelCompletion = std::function<void(std::optional<SavePanelChoice>)>;
  virtual void runSavePanel(SavePanelRequest request, PanelCompletion completion) = 0;
  virtual void presentError(std::exception_ptr error) = 0;
  virtual void show() = 0;
  // Shows the window in front without taking the keyboard focus from another
  // program (the AI tools' way); windows that cannot tell the two apart show().
  virtual void showWithoutActivating() { show(); }
  virtual void close() = 0;
};

class WindowMaker {
 public:
  virtual ~WindowMaker() = default;
  virtual std::shared_ptr<DocumentWindow> makeWindow(WorkbookDocument& document,
                                                     std::shared_ptr<SheetSession> session) = 0;
};

}  // namespace tavlo
