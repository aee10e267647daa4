#pragma once
// Timing and memory helpers shared by the plain timed benchmark programs.

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavlo::bench {

using Clock = std::chrono::steady_clock;

// Nanoseconds per item for `body`, which handles `items` items a call: the
// call is repeated until a run takes long enough to time, and the best of
// five such runs is kept.
template <typename F>
double nanosPerItem(std::size_t items, F&& body) {
  std::size_t rounds = 1;
  for (;;) {
    auto start = Clock::now();
    for (std::size_t r = 0; r < rounds; ++r) body();
    if (std::chrono::duration<double, std::nano>(Clock::now() - start).count() > 2e7) break;
    rounds *= 2;
  }
  double best = 1e300;
  for (int trial = 0; trial < 5; ++trial) {
    auto start = Clock::now();
    for (std::size_t r = 0; r < rounds; ++r) body();
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    best = std::min(best, ns / static_cast<double>(rounds * items));
  }
  return best;
}

// Heap bytes in use now, as glibc counts them: what a piece of work keeps,
// measured from a baseline taken just before it, whatever an earlier piece
// freed (freed pages may stay resident, so resident size cannot tell).
inline std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Sets the process's peak resident size back to what it holds now, so that
// peakResident() tells the peak of what follows (Linux 4.0 and later).
inline void resetPeakResident() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The process's peak resident size in bytes since it started or since
// resetPeakResident().
inline std::size_t peakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// A program of the build tree, found from this benchmark's own place
// (bench/ beside it), unless the environment variable names another.
inline std::string buildProgram(const char* variable, const std::string& relative) {
  if (const char* named = std::getenv(variable)) return named;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / relative).string();
}

// A new private folder under the temporary folder.
inline std::string temporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// The formatted runs of one shared-string item as a spreadsheet program
// writes rich text: `runs` runs of varied fonts, the `item`-th of its part.
inline std::string richTextRuns(int item, int runs) {
  std::string text;
  for (int run = 0; run < runs; ++run) {
    text += "<r><rPr>";
    if (run % 2 == 1) text += "<b/>";
    text += "<sz val=\"" + std::to_string(9 + run % 5) + "\"/><color " +
            (run % 3 == 0 ? std::string("theme=\"1\"")
                          : "rgb=\"FF" + std::to_string(100000 + run * 2371) + "\"") +
            "/><rFont val=\"" + (run % 4 == 0 ? "Calibri" : "Arial") +
            "\"/><family val=\"2\"/><scheme val=\"minor\"/></rPr><t xml:space=\"preserve\">word " +
            std::to_string(item * runs + run) + " </t></r>";
  }
  return text;
}

}  // namespace tavlo::bench
