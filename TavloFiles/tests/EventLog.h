#pragma once
// A scan handler for tests: writes every event as one line ("+name a=1 b=2"
// for a start, "-name|text" for an end) and, when asked, throws at the n-th
// event, so two scans can be compared event for event.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/XMLScanHandler.h"

namespace tavlo {

class EventLog : public XMLScanHandler {
 public:
  // `resolves`: it asks for each prefixed attribute's namespace, and writes
  // each attribute as "name(written name)[namespace]=value".
  explicit EventLog(std::size_t throwAt = SIZE_MAX, bool resolves = false)
      : throwAt_(throwAt), resolves_(resolves) {}

  std::vector<std::string> events;

  void start(std::string_view name, const XMLAttributes& attributes) override {
    std::string line = "+" + std::string(name);
    for (const XMLAttribute& attribute : attributes) {
      line += " " + std::string(attribute.name);
      if (resolves_) {
        line += "(" + std::string(attribute.qualifiedName) + ")";
        if (attribute.prefixNamespace) line += "[" + std::string(*attribute.prefixNamespace) + "]";
      }
      line += "=" + std::string(attribute.value);
    }
    record(std::move(line));
  }
  bool resolvesPrefixes() const override { return resolves_; }
  void end(std::string_view name, std::string_view text) override {
    record("-" + std::string(name) + "|" + std::string(text));
  }
  bool keepsText(std::string_view) const override { return true; }

 private:
  void record(std::string line) {
    if (events.size() == throwAt_) throw std::runtime_error("handler stopped at " + line);
    events.push_back(std::move(line));
  }

  std::size_t throwAt_;
  bool resolves_;
};

}  // namespace tavlo
