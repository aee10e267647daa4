#pragma once
// Shows an alert attached to a document window and reports the answer later, on
// the main thread. The application implements it with window-modal Qt dialogs
// (never a nested event loop); tests answer by hand.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavlo {

struct Alert {
  enum class Style { informational, warning };

  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttons;  // the first is the default button
  // The text of an accessory text field (260 × 24 points, first responder); none: no field.
  std::optional<std::string> textField;
  Style style = Style::informational;

  friend bool operator==(const Alert&, const Alert&) = default;
};

class AlertPresenter {
 public:
  // The index of the button pressed and the field's text as typed ("" without a field).
  using Completion = std::function<void(std::size_t button, const std::string& fieldText)>;

  virtual ~AlertPresenter() = default;
  virtual void present(Alert alert, Completion completion) = 0;
};

}  // namespace tavlo
