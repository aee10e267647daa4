// tavlo-ai-host: the application's AI side without windows, for the
// end-to-end tests. It opens the workbooks named on the command line, listens
// on the bridge socket (TAVLO_MCP_SOCKET) and serves tool calls with the real
// router, AI session and workbook tools until it receives SIGTERM or SIGINT.

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "Tavlo/ai/AIBridgeServer.h"
#include "Tavlo/ai/AIReadTools.h"
#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/AIWriteTools.h"
#include "TavloFiles/CSVReader.h"
#include "TavloFiles/XLSXReader.h"
#include "core/formula/Recalculator.h"
#include "platform/FileIO.h"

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

class HostDocument : public AIWorkbookDocument {
 public:
  HostDocument(MainExecutor& executor, std::string path) : path_(std::move(path)) {
    std::string extension = lowercasedExtension(path_);
    Workbook workbook = [&] {
      if (extension == "xlsx") {
        std::string bytes = FileIO::readRegularFile(path_, std::size_t{1} << 30);
        XLSXDocument document =
            XLSXReader::readDocument(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        source_ = std::move(document.source);
        baseline_ = document.workbook;
        return std::move(document.workbook);
      }
      fileType_ = "public.comma-separated-values-text";
      return CSVReader::readContentsOf(path_).workbook;
    }();
    Recalculator::recalculate(workbook);
    undo_ = std::make_shared<UndoManager>(executor);
    session_ = std::make_shared<SheetSession>(std::move(workbook));
    session_->undoManager = undo_;
  }

  std::shared_ptr<SheetSession> session() const override { return session_; }
  std::optional<std::string> filePath() const override { return path_; }
  std::string displayName() const override { return std::filesystem::path(path_).filename().string(); }
  std::string fileType() const override { return fileType_; }
  bool isEdited() const override { return false; }
  const XLSXSource* source() const override { return source_ ? &*source_ : nullptr; }
  const Workbook* baseline() const override { return baseline_ ? &*baseline_ : nullptr; }
  void bringWindowToFront() override {}

 private:
  std::string path_;
  std::string fileType_ = "org.openxmlformats.spreadsheetml.sheet";
  std::optional<XLSXSource> source_;
  std::optional<Workbook> baseline_;
  std::shared_ptr<UndoManager> undo_;
  std::shared_ptr<SheetSession> session_;
};

class HostRegistry : public AIDocumentRegistry {
 public:
  explicit HostRegistry(MainExecutor& executor) : executor_(executor) {}

  std::vector<std::shared_ptr<AIWorkbookDocument>> documents() const override { return documents_; }
  std::shared_ptr<AIWorkbookDocument> currentDocument() const override {
    return documents_.empty() ? nullptr : documents_.back();
  }
  void open(const std::string& path, Opened done) override {
    for (const auto& document : documents_) {
      if (document->filePath() == path) return done(document, nullptr);
    }
    try {
      documents_.push_back(std::make_shared<HostDocument>(executor_, path));
    } catch (...) {
      return done(nullptr, std::current_exception());
    }
    done(documents_.back(), nullptr);
  }

 private:
  MainExecutor& executor_;
  std::vector<std::shared_ptr<AIWorkbookDocument>> documents_;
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
  HostRegistry registry(executor);
  AIWorkbooks workbooks(registry, ai);
  AIWorkbookTools tools(workbooks, JSONValue::object({{"CFBundleShortVersionString", "host"}}));
  AIToolRouter router(executor, ai);
  tools.registerWith(router);
  AIReadTools readTools(workbooks);
  readTools.registerWith(router);
  AIWriteTools writeTools(workbooks);
  writeTools.registerWith(router);
  for (int i = 1; i < argc; ++i) {
    registry.open(AIWorkbooks::standardizedPath(argv[i]), [&](auto document, std::exception_ptr) {
      if (!document) std::cerr << "tavlo-ai-host: cannot open " << argv[i] << "\n";
    });
  }
  AIBridgeServer server(executor,
                        [&](const MCPBridge::Request& request, std::function<void(JSONValue)> reply) {
                          router.handle(request, std::move(reply));
                        });
  if (!server.start(std::cerr)) return 1;
  std::cout << "listening" << std::endl;
  executor.run(stopRequested);
  server.stop();
  _exit(0);  // call threads may still wait; nothing is left to save
}
