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
  explicit EventLog(std::size_t throwAt = SIZE_MAX) : throwAt_(throwAt) {}

  std::vector<std::string> events;

  void start(std::string_view name, const XMLAttributes& attributes) override {
    std::string line = "+" + std::string(name);
    for (const XMLAttribute& attribute : attributes) {
      line += " " + std::string(attribute.name) + "=" + std::string(attribute.value);
    }
    record(std::move(line));
  }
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
};

}  // namespace tavlo
