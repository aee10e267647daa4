#include "TavloMCP/HelperLoop.h"

#include <poll.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "mcpkit/MCPServerCore.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// Blocks until `fd` is ready for `events` (or hangs up or fails, which the next
// read or write then reports).
void waitUntilReady(int fd, short events) {
  pollfd waiter{fd, events, 0};
  while (::poll(&waiter, 1, -1) < 0 && errno == EINTR) {
  }
}

// Reads the id of a request line that the strict reader refused for something
// inside its values (nesting past the limit, a number no double holds, a bad
// escape), so that the client hears about its call rather than waiting for an
// answer that never comes. The line is walked as one object whose member values
// are skipped by their brackets and quotes alone, without a depth limit.
class RequestIdReader {
 public:
  // `exactId` keeps a lone surrogate of the id's text as it came (see withExactId).
  explicit RequestIdReader(std::string_view line, bool exactId = false) : line_(line), exactId_(exactId) {}

  // The id, when the line is one whole object with a method and a readable id.
  std::optional<JSONValue> read() {
    skipWhitespace();
    if (!take('{')) return std::nullopt;
    skipWhitespace();
    bool hasMethod = false;
    std::optional<std::string_view> idText;
    if (!take('}')) {
      do {
        skipWhitespace();
        const std::size_t keyStart = position_;
        if (!skipString()) return std::nullopt;
        std::optional<JSONValue> key = decoded(line_.substr(keyStart, position_ - keyStart));
        skipWhitespace();
        if (!take(':')) return std::nullopt;
        skipWhitespace();
        const std::size_t valueStart = position_;
        if (!skipValue()) return std::nullopt;
        std::string_view value = line_.substr(valueStart, position_ - valueStart);
        std::optional<std::string_view> name = key ? key->stringValue() : std::nullopt;
        if (name == "id") idText = value;  // of repeated keys the last counts, as when read whole
        if (name == "method") hasMethod = value.starts_with('"');
        skipWhitespace();
      } while (take(','));
      if (!take('}')) return std::nullopt;
    }
    skipWhitespace();
    if (position_ != line_.size() || !hasMethod || !idText) return std::nullopt;
    return decoded(*idText, exactId_);
  }

 private:
  static std::optional<JSONValue> decoded(std::string_view text, bool keep = false) {
    try {
      return JSONValue::decode(text, {.replaceLoneSurrogates = true, .keepLoneSurrogates = keep});
    } catch (const JSONValue::DecodingError&) {
      return std::nullopt;
    }
  }

  bool take(char c) {
    if (position_ >= line_.size() || line_[position_] != c) return false;
    ++position_;
    return true;
  }

  void skipWhitespace() {
    while (position_ < line_.size() && (line_[position_] == ' ' || line_[position_] == '\t' ||
                                        line_[position_] == '\n' || line_[position_] == '\r'))
      ++position_;
  }

  // At an opening quote: past the closing one.
  bool skipString() {
    if (!take('"')) return false;
    while (position_ < line_.size()) {
      char c = line_[position_++];
      if (c == '"') return true;
      if (c == '\\') ++position_;
    }
    return false;
  }

  bool skipValue() {
    if (position_ >= line_.size()) return false;
    char first = line_[position_];
    if (first == '"') return skipString();
    if (first == '[' || first == '{') {
      std::size_t open = 0;
      while (position_ < line_.size()) {
        char c = line_[position_];
        if (c == '"') {
          if (!skipString()) return false;
          continue;
        }
        ++position_;
        if (c == '[' || c == '{') ++open;
        if ((c == ']' || c == '}') && --open == 0) return true;
      }
      return false;
    }
    const std::size_t start = position_;
    while (position_ < line_.size() &&
           std::string_view(" \t\n\r,]}").find(line_[position_]) == std::string_view::npos)
      ++position_;
    return position_ > start;
  }

  std::string_view line_;
  const bool exactId_;
  std::size_t position_ = 0;
};

// The message with its id as the client wrote it. Lone surrogates are read as
// U+FFFD everywhere else, but a client matches the answer's id exactly and
// would wait for ever for an id it never sent.
JSONValue withExactId(JSONValue message, std::string_view line) {
  const JSONValue::Object* members = message.objectValue();
  const JSONValue* id = message["id"];
  if (!members || !id || !id->stringValue() ||
      id->stringValue()->find("\xEF\xBF\xBD") == std::string_view::npos)
    return message;
  std::optional<JSONValue> exact = RequestIdReader(line, true).read();
  if (!exact) return message;
  JSONValue::Object copy = *members;
  copy.insert_or_assign("id", std::move(*exact));
  return JSONValue(std::move(copy));
}

}  // namespace

struct HelperLoop::Shared {
  Shared(AppConnection connection, int outputFd)
      : connection(std::move(connection)), core(this->connection.appVersion), outputFd(outputFd) {}

  const AppConnection connection;
  MCPServerCore core;

  const int outputFd;
  std::mutex outputLock;

  std::mutex countLock;
  std::condition_variable countChanged;
  int callsInFlight = 0;
  // The single calls in flight by their ids (as JSON text), for the client to
  // cancel; guarded by countLock.
  std::map<std::string, std::shared_ptr<CallCancel>> cancelById;

  // One message as one line, written whole under the lock so that lines of the
  // main thread and of call threads never interleave. A reply that cannot be
  // encoded, or a write that fails (the client went away), is dropped.
  void writeMessage(const JSONValue& message) {
    std::string line;
    try {
      line = message.encodedData();
    } catch (const std::exception&) {
      return;
    }
    line += '\n';
    std::lock_guard guard(outputLock);
    size_t written = 0;
    while (written < line.size()) {
      ssize_t n = ::write(outputFd, line.data() + written, line.size() - written);
      if (n < 0 && errno == EINTR) continue;
      // A client may hand over a non-blocking pipe: wait for room rather than
      // leave half a line behind.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        waitUntilReady(outputFd, POLLOUT);
        continue;
      }
      if (n <= 0) return;
      written += static_cast<size_t>(n);
    }
  }

  JSONValue runCall(const MCPServerCore::ToolCall& call, CallCancel* cancel = nullptr) const {
    JSONValue result = connection.call(call.name.rawValue(), call.arguments, call.client, cancel);
    return core.toolCallResponse(call, std::move(result));
  }

  std::shared_ptr<CallCancel> callStarted(const std::string& id) {
    std::lock_guard guard(countLock);
    ++callsInFlight;
    auto [entry, added] = cancelById.try_emplace(id, std::make_shared<CallCancel>());
    // A second call under an id in flight cannot be told apart from the first;
    // a cancel of that id gives up the first only.
    return added ? entry->second : std::make_shared<CallCancel>();
  }

  void cancel(const JSONValue& requestId) {
    std::string id;
    try {
      id = requestId.encodedData();
    } catch (const std::exception&) {
      return;
    }
    std::lock_guard guard(countLock);
    // The application hears of it at once: a call it has not started never starts.
    if (auto found = cancelById.find(id); found != cancelById.end()) found->second->cancel();
  }

  // Whether the call was cancelled; it is no longer in flight for cancelling.
  bool takeCancelled(const std::string& id, const std::shared_ptr<CallCancel>& cancel) {
    std::lock_guard guard(countLock);
    if (auto found = cancelById.find(id); found != cancelById.end() && found->second == cancel)
      cancelById.erase(found);
    return cancel->cancelled();
  }

  void callFinished() {
    std::lock_guard guard(countLock);
    --callsInFlight;
    countChanged.notify_all();
  }
};

HelperLoop::HelperLoop(AppConnection connection, int outputFd)
    : shared_(std::make_shared<Shared>(std::move(connection), outputFd)) {}

HelperLoop::~HelperLoop() = default;

std::string HelperLoop::cleanedLine(std::string_view line) {
  std::string text = Text::isValidUTF8(line) ? std::string(line) : Text::repairUTF8(line);
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!u_isUWhiteSpace(static_cast<UChar32>(Text::decodeNext(text, next)))) break;
    start = next;
  }
  size_t end = text.size();
  while (end > start) {
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    size_t next = begin;
    if (!u_isUWhiteSpace(static_cast<UChar32>(Text::decodeNext(text, next)))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

void HelperLoop::handleLine(std::string_view rawLine) {
  std::string line = cleanedLine(rawLine);
  if (line.empty()) return;
  Shared& shared = *shared_;

  JSONValue message;
  try {
    // Lone surrogates are read as U+FFFD, as ill-formed UTF-8 is above.
    message = JSONValue::decode(line, {.replaceLoneSurrogates = true});
  } catch (const JSONValue::DecodingError& error) {
    if (std::optional<JSONValue> id = RequestIdReader(line).read()) {
      shared.writeMessage(MCPServerCore::error(std::move(*id), MCPServerCore::ErrorCode::parseError,
                                               std::string("Parse error: ") + error.what()));
    } else {
      shared.writeMessage(MCPServerCore::error(nullptr, MCPServerCore::ErrorCode::parseError, "Parse error"));
    }
    return;
  }

  if (const JSONValue::Array* batch = message.arrayValue()) {
    // A batch runs here, element by element, and is answered as one line.
    JSONValue::Array replies;
    for (const JSONValue& element : *batch) {
      MCPServerCore::Outcome outcome = shared.core.handle(element);
      if (auto* reply = std::get_if<MCPServerCore::Reply>(&outcome)) {
        replies.push_back(std::move(reply->value));
      } else if (auto* call = std::get_if<MCPServerCore::ToolCall>(&outcome)) {
        replies.push_back(shared.runCall(*call));
      }
    }
    if (!replies.empty()) shared.writeMessage(JSONValue(std::move(replies)));
    return;
  }

  MCPServerCore::Outcome outcome = shared.core.handle(withExactId(std::move(message), line));
  if (auto* reply = std::get_if<MCPServerCore::Reply>(&outcome)) {
    shared.writeMessage(reply->value);
  } else if (auto* cancel = std::get_if<MCPServerCore::Cancel>(&outcome)) {
    shared.cancel(cancel->requestId);
  } else if (auto* call = std::get_if<MCPServerCore::ToolCall>(&outcome)) {
    // Ids are JSON values decoded from the line, so they always encode.
    std::string id = call->id.encodedData();
    std::shared_ptr<CallCancel> cancel = shared.callStarted(id);
    // The thread holds the shared state, so it may outlive this loop.
    auto work = [state = shared_, toolCall = std::move(*call), id, cancel] {
      JSONValue reply = state->runCall(toolCall, cancel.get());
      // MCP: a cancelled request gets no response.
      if (!state->takeCancelled(id, cancel)) state->writeMessage(reply);
      state->callFinished();
    };
    try {
      std::thread(work).detach();
    } catch (const std::system_error&) {
      work();  // no thread to be had: answer the call here rather than not at all
    }
  }
}

bool HelperLoop::run(int inputFd, std::chrono::milliseconds drain) {
  std::string pending;
  std::string buffer(65536, '\0');
  while (true) {
    ssize_t n = ::read(inputFd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A non-blocking input has not ended when it has nothing to read yet.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitUntilReady(inputFd, POLLIN);
      continue;
    }
    if (n <= 0) break;
    size_t start = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      if (buffer[i] != '\n') continue;
      pending.append(buffer, start, i - start);
      handleLine(pending);
      pending.clear();
      start = i + 1;
    }
    pending.append(buffer, start, static_cast<size_t>(n) - start);
  }
  if (!pending.empty()) handleLine(pending);

  Shared& shared = *shared_;
  std::unique_lock guard(shared.countLock);
  return shared.countChanged.wait_for(guard, drain, [&] { return shared.callsInFlight == 0; });
}

}  // namespace tavlo
