#pragma once
// Turns one bridge request into one MCP tool result, on the main thread: checks
// the bridge version and the tool name, keeps a working AI round open, runs the
// tools one at a time in the order the calls arrived (get_status answers at
// once, even while another tool waits for a document to open), and words every
// outcome, every failure included, as a text result. Never fails: the bridge
// server always gets a result to send.
//
// The AI session's author (client brand and model) is set when a call that
// changes a workbook runs, from that call's client: several clients may have
// calls queued at once, and a change is credited to the one that asked for it.
// Each client keeps the model it last gave. A client that gives no usable name
// is "an AI assistant" of its own, one per connection: its sending process, by
// id and start time. Authors are told apart by key, so a client that calls
// itself by such a label is not the nameless client shown under it.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Tavlo/ai/AICallStart.h"
#include "Tavlo/ai/AISession.h"
#include "mcpkit/MCPBridge.h"
#include "mcpkit/MCPToolName.h"
#include "platform/JSONValue.h"
#include "platform/MainExecutor.h"

namespace tavlo {

class AIToolRouter {
 public:
  // A finished tool: its result object, or what it threw.
  using Outcome = std::variant<JSONValue, std::exception_ptr>;
  using Done = std::function<void(Outcome)>;
  // Runs to completion on the main thread; returns the tool's result object or throws.
  using Handler = std::function<JSONValue(const JSONValue& arguments)>;
  // May finish on a later turn of the main thread (open_file waits for its
  // document); calls `done` exactly once there.
  using AsyncHandler = std::function<void(const JSONValue& arguments, Done done)>;
  using Reply = std::function<void(JSONValue result)>;

  // Both must outlive the router.
  AIToolRouter(MainExecutor& executor, AISession& aiSession);
  ~AIToolRouter();
  AIToolRouter(const AIToolRouter&) = delete;
  AIToolRouter& operator=(const AIToolRouter&) = delete;

  void setHandler(MCPToolName tool, Handler handler);
  void setAsyncHandler(MCPToolName tool, AsyncHandler handler);

  // On the main thread. `reply` runs once, on the main thread, with the tool
  // result. A call whose `start` was given up before its turn came never runs.
  void handle(const MCPBridge::Request& request, Reply reply, std::shared_ptr<AICallStart> start = nullptr);

  // The text result of a thrown error: an AIToolError's message; a workbook
  // write error's description with its detail; anything else after "Tavlo
  // could not do that: ".
  static JSONValue errorResult(std::exception_ptr error);

 private:
  struct Call {
    MCPToolName tool;
    JSONValue arguments;
    std::string client;  // the caller's brand, or its connection's own label when it gave none
    std::string author;  // the key that tells the caller apart from every other author
    Reply reply;
    std::shared_ptr<AICallStart> start;
  };

  void run(Call call);
  void startNext();
  // Makes the client the author of the AI changes that follow, with its own model.
  void credit(const std::string& author, const std::string& client);
  // The label of a client that gave no usable name: one per connection (its
  // sending process), so that neither credit nor the undo guard mixes it up
  // with another client.
  std::string namelessLabel(const std::pair<std::int64_t, std::int64_t>& connection);

  MainExecutor& executor_;
  AISession& aiSession_;
  std::map<MCPToolName::Case, AsyncHandler> handlers_;
  std::deque<Call> queue_;
  // The model each client gave, while another client is the session's author, by author key.
  std::map<std::string, std::optional<std::string>> models_;
  // The label of each connection that gave no usable name, by its process id
  // and start time (0 when unknown).
  std::map<std::pair<std::int64_t, std::int64_t>, std::string> nameless_;
  bool busy_ = false;  // a queued call is running (perhaps waiting for its document)
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavlo
