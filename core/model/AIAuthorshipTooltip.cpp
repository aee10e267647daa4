/*
 * Builds the sheet tab's tooltip text. Each mark becomes one line holding the prefix, the author
 * and a date formatted for the locale. tooltipText joins the creation line with the optional
 * last-change line.
 */
#include "core/model/AIAuthorship.h"
#include "platform/LocalizedDate.h"

namespace tavlo {

std::string authorshipLine(std::string_view prefix, const AIAuthorship::Mark& mark, std::string_view locale) {
  const auto& author = mark.author;
  std::string line(prefix);
  line += ' ';
  if (author.isUser()) {
    line += "You";
  } else {
    line += author.client();
    if (author.model()) line += " (" + *author.model() + ")";
  }
  line += ", ";
  // The locale is passed through unchanged; LocalizedDate decides what an empty one means.
  line += LocalizedDate::abbreviatedDateShortTime(mark.date, locale);
  return line;
}

std::string AIAuthorship::tooltipText(std::string_view locale) const {
  std::string text = authorshipLine("Created by", created, locale);
  if (lastChanged) text += "\n" + authorshipLine("Last changed by", *lastChanged, locale);
  return text;
}

}  // namespace tavlo
