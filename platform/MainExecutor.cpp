/*
 * Reports calls made off the main thread on standard error, and aborts when NDEBUG is undefined.
 */
#include "platform/MainExecutor.h"

#include <cstdlib>
#include <iostream>

namespace tavlo {

void assertMainThread(const MainExecutor& executor, std::string_view what) {
  if (executor.isMainThread()) return;
  // Flushed so the line is written before any abort.
  std::cerr << "Tavlo: " << what << " was called off the main thread\n" << std::flush;
#ifndef NDEBUG
  std::abort();
#endif
}

}  // namespace tavlo
