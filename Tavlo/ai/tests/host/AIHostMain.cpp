// tavlo-ai-host: the application's AI side without windows, for the
// end-to-end tests. It opens the workbooks named on the command line as the
// application's own documents (document controller, loader, registry), listens
// on the bridge socket (TAVLO_MCP_SOCKET) and serves tool calls with the real
// router, AI session and workbook tools until it receives SIGTERM or SIGINT.

#include <signal.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "Tavlo/ai/AIBridgeServer.h"
#include "Tavlo/ai/AIFormatTools.h"
#include "Tavlo/ai/AIReadTools.h"
#include "Tavlo/ai/AIRowColumnTools.h"
#include "Tavlo/ai/AISheetTools.h"
#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/AIWriteTools.h"
#include "Tavlo/ai/WorkbookDocumentRegistry.h"

namespace tavlo {
namespace {

// A main loop: posted tasks in order, delayed tasks at their time, on the thread that runs it.
class LoopExecutor final : public MainExecutor {
 public:
  LoopExecutor() : mainThread_(std::this_thread::get_id()) {}

  void post(Task task) override {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(task));
    wake_.notify_all();
  }
  Token postDelayed(Duration delay, Task task) override {
    std::lock_guard guard(lock_);
    Token token{++lastToken_};
    delayed_.emplace(std::pair{std::chrono::steady_clock::now() + delay, token.id}, std::move(task));
    wake_.notify_all();
    return token;
  }
  void cancel(Token token) override {
    std::lock_guard guard(lock_);
    std::erase_if(delayed_, [&](const auto& entry) { return entry.first.second == token.id; });
  }
  bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }

  // Runs until `stop` turns true (checked at least every 100 ms).
  void run(const volatile sig_atomic_t& stop) {
    while (!stop) {
      Task task;
      {
        std::unique_lock guard(lock_);
        auto now = std::chrono::steady_clock::now();
        if (!queue_.empty()) {
          task = std::move(queue_.front());
          queue_.pop_front();
        } else if (!delayed_.empty() && delayed_.begin()->first.first <= now) {
          task = std::move(delayed_.begin()->second);
          delayed_.erase(delayed_.begin());
        } else {
          auto until = now + std::chrono::milliseconds(100);
          if (!delayed_.empty()) until = std::min(until, delayed_.begin()->first.first);
          wake_.wait_until(guard, until);
          continue;
        }
      }
      task();
    }
  }

 private:
  std::thread::id mainThread_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, Task> delayed_;
  std::uint64_t lastToken_ = 0;
};

// Without a window there are no fonts: texts measure half an em per code
// point, enough for autofit to give sizes that grow with the text.
class HostMeasurer final : public TextMeasurer {
 public:
  double width(std::string_view text, const ResolvedFont&, double pixelSize) const override {
    double points = 0;
    for (unsigned char c : text) points += (c & 0xC0) != 0x80 ? 1 : 0;
    return points * pixelSize / 2;
  }
  int lineCount(std::string_view text, const ResolvedFont& font, double pixelSize,
                double width) const override {
    const double total = this->width(text, font, pixelSize);
    return width > 0 ? std::max(1, static_cast<int>(std::ceil(total / width))) : 1;
  }
};

volatile sig_atomic_t stopRequested = 0;

}  // namespace
}  // namespace tavlo

int main(int argc, char** argv) {
  using namespace tavlo;
  struct sigaction action {};
  action.sa_handler = [](int) { stopRequested = 1; };
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  LoopExecutor executor;
  AISession ai(executor);
  DocumentEnvironment environment(executor);
  DocumentController controller(environment);
  WorkbookDocumentRegistry registry(controller);
  AIWorkbooks workbooks(registry, ai);
  AIWorkbookTools tools(workbooks, JSONValue::object({{"CFBundleShortVersionString", "host"}}));
  AIToolRouter router(executor, ai);
  tools.registerWith(router);
  AIReadTools readTools(workbooks, executor);
  readTools.registerWith(router);
  AIWriteTools writeTools(workbooks, [] { return std::make_unique<HostMeasurer>(); });
  writeTools.registerWith(router);
  AIFormatTools formatTools(workbooks);
  formatTools.registerWith(router);
  AIRowColumnTools rowColumnTools(workbooks, [] { return std::make_unique<HostMeasurer>(); });
  rowColumnTools.registerWith(router);
  AISheetTools sheetTools(workbooks);
  sheetTools.registerWith(router);
  for (int i = 1; i < argc; ++i) {
    try {
      controller.openDocument(AIWorkbooks::standardizedPath(argv[i]));
    } catch (...) {
      std::cerr << "tavlo-ai-host: cannot open " << argv[i] << "\n";
    }
  }
  AIBridgeServer server(executor, [&](const MCPBridge::Request& request, std::shared_ptr<AICallStart> start,
                                      std::function<void(JSONValue)> reply) {
    router.handle(request, std::move(reply), std::move(start));
  });
  if (!server.start(std::cerr)) return 1;
  std::cout << "listening" << std::endl;
  executor.run(stopRequested);
  server.stop();
  _exit(0);  // call threads may still wait; nothing is left to save
}
