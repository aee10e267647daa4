#pragma once
// Who created an AI sheet and who changed it last, with the times, and the short
// author label ("badge") derived from model and client names. The names come
// from AI clients over the network: they are kept and returned as plain text
// and never interpreted.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

struct AIAuthorship {
  using Date = std::chrono::system_clock::time_point;

  struct Mark {
    // An AI (its client's name as reported, and the model id when known) or the user.
    struct Author {
      static Author ai(std::string client, std::optional<std::string> model = std::nullopt) {
        return Author(false, std::move(client), std::move(model));
      }
      static Author user() { return Author(true, {}, std::nullopt); }

      bool isUser() const { return user_; }
      bool isAI() const { return !user_; }
      // Empty for the user.
      const std::string& client() const { return client_; }
      const std::optional<std::string>& model() const { return model_; }

      friend bool operator==(const Author& a, const Author& b);

     private:
      Author(bool user, std::string client, std::optional<std::string> model)
          : user_(user), client_(std::move(client)), model_(std::move(model)) {}
      bool user_;
      std::string client_;
      std::optional<std::string> model_;
    };

    Mark(Author author, Date date) : author(std::move(author)), date(date) {}

    Author author;
    Date date;

    friend bool operator==(const Mark&, const Mark&) = default;
  };

  AIAuthorship(Mark created, std::optional<Mark> lastChanged = std::nullopt)
      : created(std::move(created)), lastChanged(std::move(lastChanged)) {}

  Mark created;
  std::optional<Mark> lastChanged;

  // The creator's label: "You" for the user, else the brand of the model, else
  // that of the client.
  std::string badge() const;

  // The brand whose prefix begins the lower-cased model id ("claude-…" gives
  // "Claude", "o3-…" gives "ChatGPT"); none when no brand's prefix does.
  static std::optional<std::string> brandOfModel(std::string_view model);
  // The brand named anywhere in the client's name; otherwise the name as given,
  // or "AI" when it is empty.
  static std::string brandOfClient(std::string_view client);

  // Model ids and client names are short names, stamped on every AI change and
  // listed in every status: a longer one is cut to its first 100 characters
  // (and 400 bytes, for characters built of many code points).
  static constexpr std::size_t maxNameLength = 100;
  static std::string shortName(std::string_view name);

  // The sheet tab's tooltip: "Created by <author>, <date>" and, when someone
  // changed the sheet since, "Last changed by <author>, <date>" on a second line.
  // Dates are written for the user in `locale` (empty: the user's own).
  std::string tooltipText(std::string_view locale = {}) const;

  friend bool operator==(const AIAuthorship&, const AIAuthorship&) = default;
};

// One line of the tooltip: the prefix, the author ("Claude (claude-opus-4)",
// the client alone without a model, "You" for the user), a comma and the date.
std::string authorshipLine(std::string_view prefix, const AIAuthorship::Mark& mark,
                           std::string_view locale = {});

}  // namespace tavlo

template <>
struct std::hash<tavlo::AIAuthorship> {
  std::size_t operator()(const tavlo::AIAuthorship& authorship) const;
};
