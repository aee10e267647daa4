// Who the AI's changes are credited to: calls from several clients through the
// router, with the tools of the application, as the bridge hands them over.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Tavlo/ai/AISheetTools.h"
#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/AIWriteTools.h"
#include "Tavlo/ai/tests/FakeDocuments.h"
#include "Tavlo/ai/tests/ToolCalls.h"
#include "display/tests/FakeMeasurer.h"

namespace tavlo::AICreditTests {
namespace {

namespace fs = std::filesystem;

class AICreditTests : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavlo-credit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ + "/Budget.xlsx") << "x";
    workbookTools.registerWith(router);
    writeTools.registerWith(router);
    sheetTools.registerWith(router);
    document = registry.add(folder_ + "/Budget.xlsx", {"Data"});
    registry.front = document;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Hands the call to the router as the bridge does; the result's text (with
  // "error: " in front of an error) once the main thread has run it.
  // `peer` is the sending helper's process, one per client connection.
  std::shared_ptr<std::optional<std::string>> send(const std::optional<std::string>& client,
                                                   const std::string& tool,
                                                   JSONValue arguments = JSONValue::object({}),
                                                   std::optional<std::int64_t> peer = std::nullopt,
                                                   std::optional<std::int64_t> started = std::nullopt) {
    auto result = std::make_shared<std::optional<std::string>>();
    MCPBridge::Request request("id", tool, std::move(arguments), client);
    request.peer = peer;
    request.peerStarted = started;
    router.handle(request, [result](JSONValue value) { *result = testing::resultText(value); });
    return result;
  }
  std::string call(const std::optional<std::string>& client, const std::string& tool,
                   JSONValue arguments = JSONValue::object({}),
                   std::optional<std::int64_t> peer = std::nullopt,
                   std::optional<std::int64_t> started = std::nullopt) {
    auto result = send(client, tool, std::move(arguments), peer, started);
    EXPECT_TRUE(testing::runUntil(executor, [&] { return result->has_value(); })) << tool;
    return result->value_or("(no answer)");
  }
  // Who made the sheet, as get_status shows it.
  std::string creatorOf(const char* sheet) const {
    const Workbook& book = document->session()->workbook();
    return authorText(book.sheet(*book.sheetIndex(sheet)).role.authorship()->created.author);
  }

  std::string folder_;
  ManualExecutor executor;
  AISession ai{executor};
  testing::FakeRegistry registry{executor};
  AIWorkbooks workbooks{registry, ai};
  AIWorkbookTools workbookTools{workbooks, JSONValue::object({{"CFBundleShortVersionString", "1.2"}})};
  AIWriteTools writeTools{workbooks, [] { return std::make_unique<testing::FakeMeasurer>(); }};
  AISheetTools sheetTools{workbooks};
  AIToolRouter router{executor, ai};
  std::shared_ptr<testing::FakeDocument> document;
};

// A model id and a client name are names: a huge one is kept short, so it
// cannot make every later change slow and every status too large to send.
TEST_F(AICreditTests, AHugeModelIdOrClientNameIsCutToOneHundredCharacters) {
  const std::string accent = "e\xCC\x81";  // e and a combining acute: one character
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += accent;
  struct Case {
    std::string name;
    std::string kept;
  } cases[] = {
      {std::string(5u << 20, 'm'), std::string(100, 'm')},
      {accents, accents.substr(0, 100 * accent.size())},
      {std::string(100, 'k'), std::string(100, 'k')},
  };
  int sheet = 0;
  for (const Case& c : cases) {
    const std::string name = "S" + std::to_string(++sheet);
    EXPECT_EQ(call(c.name, "add_sheet", JSONValue::object({{"name", name}, {"model", c.name}})).find("error"),
              std::string::npos);
    EXPECT_EQ(ai.model(), c.kept);
    EXPECT_EQ(ai.clientName(), c.kept);
    EXPECT_EQ(creatorOf(name.c_str()), c.kept + " (" + c.kept + ")");
  }
  const std::string status = call("", "get_status");
  EXPECT_LT(status.size(), 4096u);
  EXPECT_NE(status.find(R"("by":")" + std::string(100, 'm') + " (" + std::string(100, 'm') + R"())"),
            std::string::npos);
}

// The credit goes with the call: a sheet is its writer's even when another
// client's call arrives while the write waits for its turn, and a call that
// changes nothing changes nobody's credit. Each client's model stays its own.
TEST_F(AICreditTests, AQueuedWriteIsCreditedToTheClientThatSentIt) {
  EXPECT_EQ(
      call("cursor", "add_sheet", JSONValue::object({{"name", "First"}, {"model", "gpt-5"}})).find("error"),
      std::string::npos);

  // The write waits behind open_file, which waits for its document.
  auto opened = send("claude-code", "open_file", JSONValue::object({{"path", folder_ + "/Budget.xlsx"}}));
  auto added =
      send("claude-code", "add_sheet", JSONValue::object({{"name", "Mine"}, {"model", "claude-opus-4"}}));
  auto status = send("cursor", "get_status");
  EXPECT_TRUE(status->has_value());  // answered at once
  EXPECT_FALSE(added->has_value());
  ASSERT_TRUE(testing::runUntil(executor, [&] { return added->has_value(); }));
  EXPECT_EQ(added->value().find("error"), std::string::npos) << **added;
  EXPECT_EQ(creatorOf("Mine"), "Claude Code (claude-opus-4)");
  EXPECT_EQ(ai.clientName(), "Claude Code");

  // Reads by another client leave the credit alone; its next change is its own,
  // under its own model.
  call("cursor", "get_status");
  call("cursor", "show", JSONValue::object({{"sheet", "Data"}}));
  EXPECT_EQ(ai.clientName(), "Claude Code");
  EXPECT_EQ(ai.model(), "claude-opus-4");
  call("cursor", "add_sheet", JSONValue::object({{"name", "Theirs"}}));
  EXPECT_EQ(creatorOf("Theirs"), "Cursor (gpt-5)");
  EXPECT_EQ(creatorOf("First"), "Cursor (gpt-5)");
  EXPECT_TRUE(opened->has_value());
}

// One client's undo never takes back another client's change: it is refused
// with the name of the client whose change it would take back.
TEST_F(AICreditTests, UndoTakesBackOnlyTheCallersOwnChanges) {
  EXPECT_EQ(call("claude-code", "add_sheet", JSONValue::object({{"name", "Mine"}})).find("error"),
            std::string::npos);
  EXPECT_EQ(
      call("claude-code", "write_cells",
           JSONValue::object(
               {{"sheet", "Mine"}, {"start", "A1"}, {"rows", JSONValue::array({JSONValue::array({1})})}}))
          .find("error"),
      std::string::npos);
  const Workbook before = document->session()->workbook();
  EXPECT_EQ(call("cursor", "undo"),
            "error: The last change to this workbook was made by Claude Code, not by you, so undo would take "
            "back its work. Ask the user, or fix things with write_cells.");
  EXPECT_EQ(
      call("cursor", "undo", JSONValue::object({{"round", true}})),
      "error: Claude Code also changed this workbook in this round, so undoing the round would take back "
      "its work too. Undo your own last changes one at a time, or ask the user.");
  EXPECT_EQ(document->session()->workbook(), before);

  // Its own steps, one by one, after another client's change on top was taken back by that client.
  call("cursor", "write_cells",
       JSONValue::object(
           {{"sheet", "Mine"}, {"start", "B1"}, {"rows", JSONValue::array({JSONValue::array({2})})}}));
  EXPECT_EQ(call("claude-code", "undo").find("error: The last change to this workbook was made by Cursor"),
            0u);
  EXPECT_EQ(call("cursor", "undo"), R"({"undone":"AI: Write Cells"})");
  EXPECT_EQ(call("claude-code", "undo"), R"({"undone":"AI: Write Cells"})");
  EXPECT_EQ(call("claude-code", "undo"), R"({"undone":"AI: Add Sheet"})");
}

// A client that gives no usable name (none, empty, only blanks or line breaks)
// is an author of its own, one per connection: its changes are not credited to
// the last named client, and neither may undo the other's work.
TEST_F(AICreditTests, AClientWithoutAUsableNameIsAnAuthorOfItsOwnPerConnection) {
  auto write = [](const char* cell, int value) {
    return JSONValue::object(
        {{"sheet", "Mine"}, {"start", cell}, {"rows", JSONValue::array({JSONValue::array({value})})}});
  };
  const std::string refusedFor = "error: The last change to this workbook was made by ";
  EXPECT_EQ(call("claude-code", "add_sheet", JSONValue::object({{"name", "Mine"}, {"model", "opus"}}), 1)
                .find("error"),
            std::string::npos);
  const Workbook named = document->session()->workbook();

  struct Case {
    std::optional<std::string> client;
  } cases[] = {{std::nullopt},
               {""},
               {" "},
               {"\t \xE3\x80\x80"},
               {"\n"},
               // Characters that show nothing either: a line separator, a C1
               // control (NEL), a zero-width space, a byte-order mark.
               {"\xE2\x80\xA8"},
               {"\xC2\x85"},
               {"\xE2\x80\x8B"},
               {"\xEF\xBB\xBF \xE2\x80\x8B"}};
  for (const Case& nameless : cases) {
    SCOPED_TRACE(nameless.client.value_or("(none)"));
    EXPECT_EQ(call(nameless.client, "undo", JSONValue::object({}), 2),
              refusedFor +
                  "Claude Code, not by you, so undo would take back its work. Ask the user, or fix "
                  "things with write_cells.");
    EXPECT_EQ(document->session()->workbook(), named);

    EXPECT_EQ(call(nameless.client, "write_cells", write("A1", 1), 2).find("error"), std::string::npos);
    const Workbook& book = document->session()->workbook();
    EXPECT_EQ(authorText(book.sheet(*book.sheetIndex("Mine")).role.authorship()->lastChanged->author),
              "an AI assistant");
    // Another nameless connection is someone else again.
    EXPECT_EQ(call(nameless.client, "undo", JSONValue::object({}), 3)
                  .find(refusedFor + "an AI assistant, not by you"),
              0u);
    EXPECT_EQ(call("claude-code", "undo", JSONValue::object({}), 1)
                  .find(refusedFor + "an AI assistant, not by you"),
              0u);
    EXPECT_EQ(call(nameless.client, "undo", JSONValue::object({}), 2), R"({"undone":"AI: Write Cells"})");
    EXPECT_EQ(document->session()->workbook(), named);
  }
  EXPECT_EQ(creatorOf("Mine"), "Claude Code (opus)");
}

// An author is its connection, not the label it is shown under: a client that
// names itself as a nameless client is labelled is someone else, and so is a
// nameless client whose process got the id of one that has ended.
TEST_F(AICreditTests, ANamelessClientIsItsConnectionNotItsLabel) {
  auto write = [](const char* cell) {
    return JSONValue::object(
        {{"sheet", "Mine"}, {"start", cell}, {"rows", JSONValue::array({JSONValue::array({1})})}});
  };
  const std::string refusedFor = "error: The last change to this workbook was made by ";
  ASSERT_EQ(call("claude-code", "add_sheet", JSONValue::object({{"name", "Mine"}}), 1, 1).find("error"),
            std::string::npos);
  struct Client {
    std::optional<std::string> name;
    std::int64_t peer, started;
  };
  const Client first{std::nullopt, 2, 10};  // "an AI assistant"
  const Client second{"", 3, 30};           // "an AI assistant (2)"
  struct Case {
    Client nameless;
    std::string label;
    Client other;
  } cases[] = {
      {second, "an AI assistant (2)", {"an AI assistant (2)", 5, 50}},
      {second, "an AI assistant (2)", {std::nullopt, 3, 31}},
      {first, "an AI assistant", {"an AI assistant", 4, 40}},
      {first, "an AI assistant", {" ", 2, 11}},
  };
  auto as = [&](const Client& client, const std::string& tool, JSONValue arguments = JSONValue::object({})) {
    return call(client.name, tool, std::move(arguments), client.peer, client.started);
  };
  ASSERT_EQ(as(first, "write_cells", write("A1")).find("error"), std::string::npos);
  ASSERT_EQ(as(second, "write_cells", write("B1")).find("error"), std::string::npos);
  bool secondUndone = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other.name.value_or("(none)") + " from " + std::to_string(c.other.peer) + "/" +
                 std::to_string(c.other.started));
    // The cases of the first come once the second's write is undone.
    if (c.nameless.peer == first.peer && !secondUndone) {
      EXPECT_EQ(as(second, "undo"), R"({"undone":"AI: Write Cells"})");
      secondUndone = true;
    }
    const Workbook before = document->session()->workbook();
    EXPECT_EQ(as(c.other, "undo").find(refusedFor + c.label + ", not by you"), 0u);
    EXPECT_EQ(document->session()->workbook(), before);
    // Writing under the label does not make its changes the nameless client's.
    ASSERT_EQ(as(c.other, "write_cells", write("C1")).find("error"), std::string::npos);
    EXPECT_EQ(as(c.nameless, "undo").find(refusedFor), 0u);
    EXPECT_EQ(as(c.other, "undo"), R"({"undone":"AI: Write Cells"})");
  }
  EXPECT_EQ(as(first, "undo"), R"({"undone":"AI: Write Cells"})");
}

}  // namespace
}  // namespace tavlo::AICreditTests
