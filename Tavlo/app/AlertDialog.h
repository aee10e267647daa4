#pragma once
// Shows an alert of the session and document layers as a Qt dialog that
// answers later: window-modal over its window, or application-modal without
// one, and never a nested event loop (a queued AI call must not run in the
// middle of a half-done command). Buttons keep their order; the first is the
// default. AppAlerts is the application-modal presenter.

#include <QWidget>
#include <exception>

#include "Tavlo/session/AlertPresenter.h"

class QDialog;

namespace tavlo {

namespace AlertDialog {

// Opens the dialog and returns it, shown with the keyboard, or, while another
// alert of the same window is up, waiting to be shown when that one is
// answered (a window shows one alert at a time); `completion` runs once,
// when a button is pressed.
QDialog* present(QWidget* parent, const Alert& alert, AlertPresenter::Completion completion);

// The alert of a failed file operation: its description, reason and suggestion.
Alert errorAlert(std::exception_ptr error);

}  // namespace AlertDialog

class AppAlerts final : public AlertPresenter {
 public:
  void present(Alert alert, Completion completion) override {
    AlertDialog::present(nullptr, alert, std::move(completion));
  }
};

}  // namespace tavlo
