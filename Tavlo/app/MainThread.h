#pragma once
// The widgets of a window and the editing session behind them belong to the
// main thread (the thread of the application object). Entry points that
// other code may call check where they run first: called from any other
// thread they do nothing, and say so on standard error.

namespace tavlo {

// Whether the caller runs on the main thread.
bool onMainThread();

// True on the main thread; elsewhere false, with a warning naming `what`.
bool requireMainThread(const char* what);

}  // namespace tavlo
