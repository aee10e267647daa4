#pragma once
// Reads one XML part as a stream of element starts and ends for a part reader;
// no tree is built. Namespace prefixes are dropped from element and attribute
// names, external entities are never loaded, and input may come in pieces.
// Every entity declaration is refused (the formats need none), so no part
// expands beyond a bounded multiple of its own size; an element's text is
// kept only when the handler asks for that name (XMLScanHandler::keepsText),
// so character data nobody reads (spaces between rows) costs nothing.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/XMLScanHandler.h"
#include "TavloFiles/XMLTokens.h"

namespace tavlo {

class ZipArchive;
struct ZipEntry;

// The markup that the scans of one reading may hand the parser between them,
// on any threads; past it a scan fails as malformed, for `reason`. It is
// counted in bytes, and each piece of markup (each '<') as `perMarkup` bytes
// more: a tag, however short, costs the parser and its handler about as much
// as that many bytes of text. A declaration ("<!" and a letter) costs the
// parser as much as a few dozen short tags, however short it is, and the
// formats have none: it counts as `perDeclaration` bytes more. Counted in the
// bytes, not in the parser's declaration handlers, which it does not call for
// an attribute list without attributes, nor for any attribute list after a
// parameter-entity reference it does not read. What the parser reads again
// of a long tag, reference or declaration is not charged: the scan hands it
// at least as many new bytes as it holds each time, so it reads one about
// twice (three times at most), within what its bytes are charged.
class MarkupBudget {
 public:
  static constexpr std::size_t perMarkup = 16;
  static constexpr std::size_t perDeclaration = 512;

  // `counted`: whether what it takes counts in chargedInProcess; a check
  // that reads a file again (the save's) is no reading a benchmark weighs.
  MarkupBudget(std::int64_t bytes, std::string reason, bool counted = true)
      : left_(bytes), reason_(std::move(reason)), counted_(counted) {}
  // A share of `whole`: it takes from that budget and counts what it took,
  // so that a reading can tell what one part cost of the whole.
  explicit MarkupBudget(MarkupBudget& whole) : left_(0), reason_(whole.reason_), whole_(&whole) {}
  // What the markup counts as.
  static std::size_t cost(std::string_view markup);
  // What is left of it; below zero once past it.
  std::int64_t left() const { return whole_ ? whole_->left() : left_.load(std::memory_order_relaxed); }
  // What a share took so far.
  std::int64_t taken() const { return -left_.load(std::memory_order_relaxed); }
  // What every budget of this process charged so far, for a benchmark that
  // weighs the cost of readings by their markup.
  static std::int64_t chargedInProcess() { return chargedInProcess_.load(std::memory_order_relaxed); }
  // Counts `bytes` more; false once past the budget.
  bool take(std::size_t bytes) {
    if (whole_) {
      left_.fetch_sub(std::int64_t(bytes), std::memory_order_relaxed);
      return whole_->take(bytes);
    }
    if (counted_) chargedInProcess_.fetch_add(std::int64_t(bytes), std::memory_order_relaxed);
    return left_.fetch_sub(std::int64_t(bytes), std::memory_order_relaxed) >= std::int64_t(bytes);
  }
  const std::string& reason() const { return reason_; }
  // For a reading that checks a file this program wrote: every part but
  // those named in `kept` (lower-cased paths of parts copied byte for byte)
  // must bind every prefix it uses, as namespace-aware readers require.
  // The set must outlive the reading.
  void checkPrefixesBut(const std::set<std::string>& kept) { keptParts_ = &kept; }
  bool checksPrefixesOf(std::string_view part) const;

 private:
  static inline std::atomic<std::int64_t> chargedInProcess_{0};
  std::atomic<std::int64_t> left_;
  std::string reason_;
  bool counted_ = true;
  MarkupBudget* whole_ = nullptr;
  const std::set<std::string>* keptParts_ = nullptr;
};

class XMLScanner {
 public:
  // The longest tag, reference or declaration read (XMLTokens::longestMarkup).
  static constexpr std::size_t longestMarkup = XMLTokens::longestMarkup;
  // Spreadsheet, drawing and chart parts nest a few dozen deep; other readers
  // stop at this depth too. A deeper part is refused.
  static constexpr std::size_t deepestElement = 256;
  // A tag carries a few dozen attributes, a part declares a few dozen
  // namespace prefixes; the parser keeps every distinct name it meets, and
  // a crafted part of a few megabytes can hold millions. A tag of more
  // attributes (namespace declarations among them), or a part of more
  // distinct prefixes, is refused.
  static constexpr std::size_t mostAttributes = 1024;
  static constexpr std::size_t mostPrefixes = 1024;
  static constexpr std::string_view tooManyAttributes =
      "a tag has more than 1024 attributes (no workbook part needs so many)";
  static constexpr std::string_view tooManyPrefixes =
      "the part declares more than 1024 namespace prefixes (no workbook part needs so many)";
  // Why a part is refused for a document type declaration, and for nesting.
  static constexpr std::string_view doctypeRefused =
      "a document type declaration is not allowed (no workbook part needs one)";
  static constexpr std::string_view tooDeep = "elements are nested more than 256 deep";
  // The end of why a part read with MarkupBudget::checkPrefixesBut is
  // refused for a name whose prefix nothing binds.
  static constexpr std::string_view unboundPrefix = "uses a prefix no element around it declares";

  // Parses the whole part; throws XLSXError::malformedXML naming `part`.
  static void scan(std::span<const std::uint8_t> data, std::string_view part, XMLScanHandler& handler);
  static void scan(std::string_view data, std::string_view part, XMLScanHandler& handler);
  // Inflates the entry in pieces straight into the parser, so a large part is
  // never held whole; zip failures throw XLSXError::zip. The markup handed to
  // the parser counts against `budget`, when given. When the markup so far
  // tells that the part's rest will run the budget out, the rest is first
  // passed over without being parsed and charged: a crafted part is refused
  // at a small part of what parsing it up to there costs.
  static void scan(const ZipArchive& archive, const ZipEntry& entry, std::string_view part,
                   XMLScanHandler& handler, MarkupBudget* budget = nullptr);

  // Piecewise use: feed the bytes in order, then finish. Both throw as `scan`.
  XMLScanner(std::string_view part, XMLScanHandler& handler, MarkupBudget* budget = nullptr);
  ~XMLScanner();
  XMLScanner(const XMLScanner&) = delete;
  XMLScanner& operator=(const XMLScanner&) = delete;
  void feed(std::span<const std::uint8_t> bytes);
  void finish();

 private:
  struct Parser;
  void parse(const char* bytes, std::size_t count, bool last);
  void parseKept(const char* bytes, std::size_t count, bool last);
  void handOver(const char* bytes, std::size_t count, bool last);
  void chargeAhead();

  std::unique_ptr<Parser> parser_;
};

}  // namespace tavlo
