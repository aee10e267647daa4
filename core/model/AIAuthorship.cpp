/*
 * Implements author equality, the brand lookups behind the badge, name shortening and the hash of
 * AIAuthorship. Model ids are matched by prefix and client names by substring, both after
 * lower-casing. The badge tries the model before the client. The hash at the end feeds the same
 * fields that equality compares: the user flag, client, model and date of each mark.
 */
#include "core/model/AIAuthorship.h"

#include <algorithm>
#include <initializer_list>

#include "core/model/ValueHash.h"
#include "platform/Text.h"

namespace tavlo {

// Client and model texts go through ValueHash, the same helper family that addMark hashes them
// with.
bool operator==(const AIAuthorship::Mark::Author& a, const AIAuthorship::Mark::Author& b) {
  return a.user_ == b.user_ && ValueHash::sameText(a.client_, b.client_) &&
         ValueHash::sameOptionalText(a.model_, b.model_);
}

namespace {

struct ModelBrand {
  std::string_view brand;
  std::initializer_list<std::string_view> prefixes;
};

// Walked in order; only a prefix at the start of the id counts.
const ModelBrand kModelBrands[] = {
    {"Claude", {"claude"}},     {"ChatGPT", {"gpt", "o1", "o3", "o4", "chatgpt"}},
    {"DeepSeek", {"deepseek"}}, {"Gemini", {"gemini"}},
    {"Qwen", {"qwen"}},         {"Kimi", {"kimi", "moonshot"}},
    {"GLM", {"glm"}},           {"Doubao", {"doubao"}},
    {"Llama", {"llama"}},       {"Mistral", {"mistral"}},
    {"Grok", {"grok"}},
};

// Tested in order anywhere in the name; the first hit decides.
constexpr std::pair<std::string_view, std::string_view> kClientBrands[] = {
    {"claude-code", "Claude Code"}, {"claude code", "Claude Code"}, {"claude", "Claude"},  {"codex", "Codex"},
    {"cursor", "Cursor"},           {"chatgpt", "ChatGPT"},         {"openai", "ChatGPT"},
};

}  // namespace

std::optional<std::string> AIAuthorship::brandOfModel(std::string_view model) {
  // The table's prefixes are all lower-case, so the model id is lower-cased before comparing.
  const std::string lower = Text::lowercased(model);
  for (const auto& row : kModelBrands) {
    for (std::string_view prefix : row.prefixes) {
      if (std::string_view(lower).starts_with(prefix)) return std::string(row.brand);
    }
  }
  return std::nullopt;
}

std::string AIAuthorship::brandOfClient(std::string_view client) {
  const std::string lower = Text::lowercased(client);
  // The first hit decides, so an entry whose text contains another entry's text is listed ahead of
  // it.
  for (const auto& [text, brand] : kClientBrands) {
    if (lower.find(text) != std::string::npos) return std::string(brand);
  }
  // With no hit, the name comes back in its own case, not lower-cased.
  return client.empty() ? std::string("AI") : std::string(client);
}

std::string AIAuthorship::shortName(std::string_view name) {
  // The cut is the smaller of two byte offsets: the offset after the cluster limit and the offset
  // at the byte limit. A name of many multi-code-point characters is therefore still bounded in
  // bytes.
  const std::size_t end =
      std::min(Text::graphemeOffset(name, maxNameLength), Text::characterBoundary(name, 4 * maxNameLength));
  return std::string(name.substr(0, end));
}

std::string AIAuthorship::badge() const {
  const auto& author = created.author;
  if (author.isUser()) return "You";
  // A model id with no known prefix falls through to the client's brand.
  if (author.model()) {
    if (auto brand = brandOfModel(*author.model())) return *brand;
  }
  return brandOfClient(author.client());
}

}  // namespace tavlo

namespace {

void addMark(std::size_t& seed, const tavlo::AIAuthorship::Mark& mark) {
  tavlo::hashCombine(seed, mark.author.isUser());
  tavlo::ValueHash::addText(seed, mark.author.client());
  tavlo::ValueHash::addOptionalText(seed, mark.author.model());
  // The date enters as its whole tick count, so the time point's full precision takes part.
  tavlo::hashCombine(seed, static_cast<std::uint64_t>(mark.date.time_since_epoch().count()));
}

}  // namespace

std::size_t std::hash<tavlo::AIAuthorship>::operator()(const tavlo::AIAuthorship& authorship) const {
  std::size_t seed = 0;
  addMark(seed, authorship.created);
  // The presence flag goes in first, so authorships with and without a last change feed different
  // sequences.
  tavlo::hashCombine(seed, authorship.lastChanged.has_value());
  if (authorship.lastChanged) addMark(seed, *authorship.lastChanged);
  return seed;
}
