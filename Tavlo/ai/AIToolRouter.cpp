#include "Tavlo/ai/AIToolRouter.h"

#include <algorithm>
#include <utility>

#include "Tavlo/ai/AIToolArguments.h"
#include "Tavlo/ai/AIToolError.h"
#include "Tavlo/document/FileErrorMessages.h"
#include "TavloFiles/XLSXWriteError.h"
#include "core/model/AIAuthorship.h"
#include "core/model/UnwritableTextError.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

std::string writeErrorText(const XLSXWriteError& error) {
  std::string text = errorDescription(error);
  if (error.kind() == XLSXWriteError::Kind::verificationFailed) text += " " + error.text();
  if (error.kind() == XLSXWriteError::Kind::zip && error.zipError())
    text += " " + error.zipError()->textualForm();
  return text;
}

// The tools that change a workbook, and so credit their caller with the change.
bool changesWorkbook(MCPToolName tool) {
  switch (tool) {
    case MCPToolName::addSheet:
    case MCPToolName::writeCells:
    case MCPToolName::formatCells:
    case MCPToolName::editRowsColumns:
    case MCPToolName::editSheet:
    case MCPToolName::undo:
      return true;
    default:
      return false;
  }
}

// True for a character that shows as nothing: white space, line and paragraph
// separators, control characters (C0 and C1) and the default-ignorable
// characters.
bool showsNothing(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || Text::isSpaceSeparator(c) ||
         Text::isDefaultIgnorable(c);
}

// The name without what shows as nothing at either end. Empty when nothing is
// left to show.
std::string_view visibleName(std::string_view name) {
  std::size_t first = name.size(), last = 0;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t begin = at;
    if (!showsNothing(Text::decodeNext(name, at))) {
      first = std::min(first, begin);
      last = at;
    }
  }
  return first < last ? name.substr(first, last - first) : std::string_view();
}

}  // namespace

AIToolRouter::AIToolRouter(MainExecutor& executor, AISession& aiSession)
    : executor_(executor), aiSession_(aiSession) {}

AIToolRouter::~AIToolRouter() = default;

void AIToolRouter::setHandler(MCPToolName tool, Handler handler) {
  handlers_[tool] = [handler = std::move(handler)](const JSONValue& arguments, Done done) {
    done(handler(arguments));
  };
}

void AIToolRouter::setAsyncHandler(MCPToolName tool, AsyncHandler handler) {
  handlers_[tool] = std::move(handler);
}

JSONValue AIToolRouter::errorResult(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AIToolError& toolError) {
    return MCPBridge::textResult(toolError.message, true);
  } catch (const XLSXWriteError& writeError) {
    return MCPBridge::textResult(writeErrorText(writeError), true);
  } catch (const UnwritableTextError& unwritable) {
    return MCPBridge::textResult(unwritable.what(), true);
  } catch (const std::exception& other) {
    std::string description = errorTexts(other).errorDescription.value_or(other.what());
    return MCPBridge::textResult("Tavlo could not do that: " + description, true);
  } catch (...) {
    return MCPBridge::textResult("Tavlo could not do that: an unknown error occurred.", true);
  }
}

void AIToolRouter::handle(const MCPBridge::Request& request, Reply reply,
                          std::shared_ptr<AICallStart> start) {
  std::optional<std::string> client;
  const std::string given = request.client.value_or("");
  const std::string_view name = visibleName(given);
  if (!name.empty()) client = AIAuthorship::brandOfClient(AIAuthorship::shortName(name));
  if (request.bridge != MCPBridge::version) {
    std::string brand = client.value_or("their AI app");
    reply(MCPBridge::textResult(
        "This Tavlo and its AI helper come from different versions. Ask the user to restart " + brand + ".",
        true));
    return;
  }
  std::optional<MCPToolName> tool = MCPToolName::fromRawValue(request.tool);
  if (!tool) {
    reply(MCPBridge::textResult(
        "This Tavlo does not have the tool " + echoed(request.tool) + ". Ask the user to update Tavlo.",
        true));
    return;
  }
  if (aiSession_.phase() == AISession::Phase::working) aiSession_.restartIdleTimer();

  // Keys of named clients and of connections never meet: each has its own prefix.
  std::string author;
  if (client) {
    author = "client " + *client;
  } else {
    const std::pair connection{request.peer.value_or(0), request.peerStarted.value_or(0)};
    client = namelessLabel(connection);
    author = "connection " + std::to_string(connection.first) + " " + std::to_string(connection.second);
  }
  Call call{*tool,           request.arguments, std::move(*client), std::move(author), std::move(reply),
            std::move(start)};
  if (*tool == MCPToolName::getStatus) {
    run(std::move(call));
    return;
  }
  queue_.push_back(std::move(call));
  if (!busy_) startNext();
}

void AIToolRouter::startNext() {
  if (queue_.empty()) {
    busy_ = false;
    return;
  }
  busy_ = true;
  Call call = std::move(queue_.front());
  queue_.pop_front();
  Reply reply = std::move(call.reply);
  call.reply = [this, alive = std::weak_ptr<bool>(alive_), reply = std::move(reply)](JSONValue result) {
    reply(std::move(result));
    // The next call starts on a later turn, after whatever the finished one posted.
    executor_.post([this, alive] {
      if (!alive.expired()) startNext();
    });
  };
  run(std::move(call));
}

void AIToolRouter::run(Call call) {
  auto found = handlers_.find(call.tool);
  if (found == handlers_.end()) {
    call.reply(MCPBridge::textResult(
        "This Tavlo cannot run " + std::string(call.tool.rawValue()) + " yet. Ask the user to update Tavlo.",
        true));
    return;
  }
  if (call.start && !call.start->begin()) {
    // Its caller was told that it did not finish: nobody waits for this answer,
    // but a queued call's reply lets the next one start.
    call.reply(MCPBridge::textResult("Tavlo did not finish the call.", true));
    return;
  }
  if (changesWorkbook(call.tool)) credit(call.author, call.client);
  // The reply goes out once, whatever the handler does with `done`.
  auto replied = std::make_shared<bool>(false);
  auto done = [reply = call.reply, replied, tool = call.tool](Outcome outcome) {
    if (*replied) return;
    *replied = true;
    auto* result = std::get_if<JSONValue>(&outcome);
    if (!result) {
      reply(errorResult(std::get<std::exception_ptr>(outcome)));
      return;
    }
    std::string text;
    try {
      text = result->encodedData();
    } catch (const JSONValue::EncodingError&) {
      // Written as "null", a result that cannot be encoded would pass for a success.
      reply(MCPBridge::textResult(
          "Tavlo could not write the result of " + std::string(tool.rawValue()) + " as JSON. Try again.",
          true));
      return;
    }
    reply(MCPBridge::textResult(text, false));
  };
  try {
    found->second(call.arguments, done);
  } catch (...) {
    done(std::current_exception());
  }
}

std::string AIToolRouter::namelessLabel(const std::pair<std::int64_t, std::int64_t>& connection) {
  auto [found, added] = nameless_.try_emplace(connection);
  if (added) {
    // The first is plainly "an AI assistant"; later ones need telling apart.
    const std::size_t number = nameless_.size();
    found->second = number == 1 ? "an AI assistant" : "an AI assistant (" + std::to_string(number) + ")";
  }
  return found->second;
}

void AIToolRouter::credit(const std::string& author, const std::string& client) {
  if (author == aiSession_.clientKey()) return;
  models_[aiSession_.clientKey()] = aiSession_.model();
  aiSession_.setClient(author, client);
  auto known = models_.find(author);
  aiSession_.setModel(known == models_.end() ? std::nullopt : known->second);
}

}  // namespace tavlo
