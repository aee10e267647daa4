/*
 * Checks how an authorship record is shown and compared. Each record holds a creator mark and an
 * optional last-change mark, and each mark names either the user or an AI client with an optional
 * model. The badge comes from the creator mark alone, model ids and client names map to brands
 * through two separate lookups, and equality and hashing are checked field by field.
 */
#include <gtest/gtest.h>

#include "core/model/AIAuthorship.h"

namespace tavlo::AIAuthorshipTests {
namespace {

using Author = AIAuthorship::Mark::Author;
using Mark = AIAuthorship::Mark;

// The two instants are one minute apart, so marks that differ only in time compare unequal.
const AIAuthorship::Date t0{std::chrono::seconds(1'700'000'000)};
const AIAuthorship::Date t1{std::chrono::seconds(1'700'000'060)};

// The second mark never changes the badge. For an AI creator, a recognised model wins over the
// client; an unrecognised model falls back to the client's brand; a client with no brand is shown
// as given.
TEST(AIAuthorship, BadgeNamesTheCreatorOnly) {
  EXPECT_EQ(AIAuthorship(Mark(Author::user(), t0), Mark(Author::ai("Claude Desktop", "gpt-4o"), t1)).badge(),
            "You");
  EXPECT_EQ(AIAuthorship(Mark(Author::ai("Cursor", "claude-sonnet-4"), t0), Mark(Author::user(), t1)).badge(),
            "Claude");
  EXPECT_EQ(AIAuthorship(Mark(Author::ai("Codex CLI", "unknown-model"), t0)).badge(), "Codex");
  EXPECT_EQ(AIAuthorship(Mark(Author::ai("my tool"), t0)).badge(), "my tool");
}

// Model ids match by case-insensitive prefix only. A brand word later in the id, a leading space
// or an empty id gives no brand, and a partial prefix such as "o2" or "gp" matches nothing.
TEST(AIAuthorship, ModelBrands) {
  struct Case {
    const char* model;
    std::optional<std::string> brand;
  } cases[] = {
      {"claude-opus-4", "Claude"},
      {"CLAUDE-3", "Claude"},
      {"o3-mini", "ChatGPT"},
      {"gpt-4.1", "ChatGPT"},
      {"moonshot-v1", "Kimi"},
      {"GLM-4", "GLM"},
      {"grok-2", "Grok"},
      {"deepseek-r1", "DeepSeek"},
      {"my-claude", std::nullopt},
      {"", std::nullopt},
      {" claude", std::nullopt},
      // Every prefix of the table, in capitals where the id is lower-cased first.
      {"o1-preview", "ChatGPT"},
      {"O4-mini", "ChatGPT"},
      {"ChatGPT-4o-latest", "ChatGPT"},
      {"gemini-2.5-pro", "Gemini"},
      {"qwen3-coder", "Qwen"},
      {"Kimi-K2", "Kimi"},
      {"doubao-pro", "Doubao"},
      {"llama-3.3", "Llama"},
      {"Mistral-large", "Mistral"},
      {"o2", std::nullopt},
      {"gp", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AIAuthorship::brandOfModel(c.model), c.brand) << c.model;
}

// Client names match case-insensitively anywhere in the name, with hyphen and space treated alike.
// An unmatched name comes back unchanged, spaces and markup included. Only the empty name becomes
// "AI"; a name of spaces does not.
TEST(AIAuthorship, ClientBrands) {
  struct Case {
    const char* client;
    const char* brand;
  } cases[] = {
      {"CLAUDE CODE", "Claude Code"},
      {"claude-code-cli", "Claude Code"},
      {"Claude and Cursor", "Claude"},
      {"OpenAI Agent", "ChatGPT"},
      {"ChatGPT Desktop", "ChatGPT"},
      {"codex-cli", "Codex"},
      {"Claude-Code and Codex", "Claude Code"},
      {"my-cursor-bridge", "Cursor"},
      {"  Some Tool ", "  Some Tool "},
      {"   ", "   "},
      {"", "AI"},
      {"<b>x</b>", "<b>x</b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(AIAuthorship::brandOfClient(c.client), c.brand) << c.client;
}

// Each unequal case changes one thing: the last mark's time, whether a last mark exists, or the
// creator's model. Equal values must also hash equally.
TEST(AIAuthorship, EqualityCoversEveryField) {
  const AIAuthorship base(Mark(Author::ai("c", "m"), t0), Mark(Author::user(), t0));
  EXPECT_EQ(base, AIAuthorship(Mark(Author::ai("c", "m"), t0), Mark(Author::user(), t0)));
  EXPECT_NE(base, AIAuthorship(Mark(Author::ai("c", "m"), t0), Mark(Author::user(), t1)));
  EXPECT_NE(base, AIAuthorship(Mark(Author::ai("c", "m"), t0)));
  EXPECT_NE(base, AIAuthorship(Mark(Author::ai("c"), t0), Mark(Author::user(), t0)));
  EXPECT_EQ(std::hash<AIAuthorship>{}(base), std::hash<AIAuthorship>{}(AIAuthorship(
                                                 Mark(Author::ai("c", "m"), t0), Mark(Author::user(), t0))));
}

}  // namespace
}  // namespace tavlo::AIAuthorshipTests
