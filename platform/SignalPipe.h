#pragma once
// Turns termination signals into something an event loop can wait for: the
// handler only writes the signal's number into a pipe (the one thing safe to
// do inside a handler), and the loop watches the pipe's reading end and runs
// the orderly quit on its own thread. One per process.

#include <initializer_list>
#include <optional>

namespace tavlo::SignalPipe {

// Installs the handlers for the signals (SIGTERM and SIGINT by default) and
// returns the pipe's reading end (non-blocking, close-on-exec). Installing
// again returns the same descriptor and adds the signals. Throws
// std::system_error when the pipe cannot be made.
int install(std::initializer_list<int> signals);
int install();

// The next signal received and not yet taken; none when none is waiting.
std::optional<int> take();

}  // namespace tavlo::SignalPipe
