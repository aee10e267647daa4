// The package layer on a 50 MB worksheet part: deflate and inflate throughput,
// scanning with an empty handler (whole buffer and streamed from the zip entry)
// as a ratio to inflating, and splitting into raw fragments. Prints figures.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLScanner.h"
#include "bench/BenchReport.h"
#include "zip/RawDeflate.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// A worksheet part as spreadsheet programs write it: numbers, shared-string
// indices and formulas in rows of eight cells.
std::string worksheet(std::size_t targetBytes) {
  // Rows are appended until the text reaches targetBytes. The result therefore exceeds the target
  // by up to one row plus the closing tail. The dimension element stays A1:H1 however many rows
  // are written.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<dimension ref=\"A1:H1\"/><sheetData>";
  static const char* columns[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  for (long row = 1; xml.size() < targetBytes; ++row) {
    const std::string r = std::to_string(row);
    xml += "<row r=\"" + r + "\" spans=\"1:8\">";
    for (int c = 0; c < 8; ++c) {
      xml += "<c r=\"";
      xml += columns[c];
      xml += r;
      // Column B holds a shared-string index, row % 977. Column H holds a SUM of A to F of its own
      // row, with style 2 and a cached value. Other columns hold row × (c + 1) × 1.125. For row 3,
      // column C gives 10.125, written as "10.125000" because std::to_string prints doubles with
      // six decimals.
      if (c == 1) {
        xml += "\" t=\"s\"><v>" + std::to_string(row % 977) + "</v></c>";
      } else if (c == 7) {
        xml +=
            "\" s=\"2\"><f>SUM(A" + r + ":F" + r + ")</f><v>" + std::to_string(row * 7 + 0.25) + "</v></c>";
      } else {
        xml += "\"><v>" + std::to_string(row * (c + 1) * 1.125) + "</v></c>";
      }
    }
    xml += "</row>";
  }
  xml +=
      "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
      "header=\"0.3\" footer=\"0.3\"/></worksheet>";
  return xml;
}

// Runs work `runs` times and returns the fastest run in seconds, so one slow run does not skew the
// figure.
template <typename F>
double bestSeconds(int runs, F&& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Ignores every element, so the scan figures measure the scanner alone.
struct EmptyHandler : tavlo::XMLScanHandler {
  void start(std::string_view, const tavlo::XMLAttributes&) override {}
  void end(std::string_view, std::string_view) override {}
};

}  // namespace

// The children of a part streamed in pieces of 64 KiB, as the save's
// streamed rewrites read them; every byte of a child passed on.
double streamChildren(const std::string& xml) {
  // Counts the children and the raw bytes passed on, so the result can be checked after the timed
  // run.
  struct Bytes : tavlo::XMLFragments::Stream::Sink {
    std::size_t children = 0, bytes = 0;
    void childStarts(std::string_view) override { ++children; }
    void childText(std::string_view raw) override { bytes += raw.size(); }
    void childEnds() override {}
  };
  return bestSeconds(3, [&] {
    Bytes sink;
    tavlo::XMLFragments::Stream stream(sink);
    // Feeds slices of 65,536 bytes. substr clamps the last slice to the bytes that remain.
    for (std::size_t at = 0; at < xml.size(); at += 1 << 16)
      stream.feed(std::string_view(xml).substr(at, 1 << 16));
    // The root here has three children: dimension, sheetData and pageMargins. The counted bytes
    // may fall at most 1,000 short of the part's size. Any other result aborts, so a broken run is
    // never reported as a time.
    if (!stream.finish() || sink.children != 3 || sink.bytes + 1000 < xml.size()) std::abort();
  });
}

// The split and the stream alone: `bench_package children` (for a profiler).
int childrenOnly(const std::string& xml) {
  const double megabytes = double(xml.size()) / 1e6;
  const double split = bestSeconds(3, [&] {
    if (tavlo::XMLFragments::fromData(std::string_view(xml))->children.size() != 3) std::abort();
  });
  std::printf("split: %.0f MB/s, streamed in pieces: %.0f MB/s\n", megabytes / split,
              megabytes / streamChildren(xml));
  return 0;
}

int main(int argc, char** argv) {
  // With the argument "children", only the split and the stream run, on a 10 MB part.
  if (argc > 1 && std::string_view(argv[1]) == "children") return childrenOnly(worksheet(10'000'000));
  const std::string xml = worksheet(50'000'000);
  // A view over xml, which must outlive every use of bytes below.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
  const double megabytes = double(xml.size()) / 1e6;
  std::printf("worksheet part: %.1f MB\n", megabytes);

  std::vector<std::uint8_t> compressed;
  // Each run replaces compressed; the last result feeds the inflate measurements below.
  const double deflate = bestSeconds(3, [&] { compressed = *tavlo::RawDeflate::deflate(bytes); });
  std::printf("deflate (libdeflate, level 6): %.0f MB/s, %.1f MB compressed (%.1f%%)\n", megabytes / deflate,
              double(compressed.size()) / 1e6, 100.0 * double(compressed.size()) / double(xml.size()));
  const std::string part = "a 50 MB worksheet part: ";
  tavlo::bench::printFigure(part + "deflate (libdeflate, level 6)", megabytes / deflate, "MB/s");

  const double inflate = bestSeconds(5, [&] {
    // The expected size is passed in, and any other output length aborts.
    const auto out = tavlo::RawDeflate::inflate(compressed, std::int64_t(xml.size()));
    if (out.size() != xml.size()) std::abort();
  });
  std::printf("inflate (libdeflate, whole buffer): %.0f MB/s\n", megabytes / inflate);
  tavlo::bench::printFigure(part + "inflate (libdeflate, whole buffer)", megabytes / inflate, "MB/s");

  const double inflateChunks = bestSeconds(5, [&] {
    std::size_t total = 0;
    // The callback receives the output in pieces, and their total must equal the part's size.
    tavlo::RawDeflate::inflateChunks(compressed, std::int64_t(xml.size()),
                                     [&](std::span<const std::uint8_t> piece) { total += piece.size(); });
    if (total != xml.size()) std::abort();
  });
  std::printf("inflate (zlib, in pieces): %.0f MB/s\n", megabytes / inflateChunks);
  // The last argument is the ratio to whole-buffer inflating: 0.2 s against 0.1 s gives 2.0.
  tavlo::bench::printFigure(part + "inflate (zlib, in pieces)", megabytes / inflateChunks, "MB/s", "",
                            std::nullopt, inflateChunks / inflate);

  EmptyHandler handler;
  // Scans the uncompressed bytes, so no inflating is included here.
  const double scan = bestSeconds(3, [&] { tavlo::XMLScanner::scan(bytes, "sheet1.xml", handler); });
  std::printf("scan with an empty handler: %.0f MB/s, %.2f x the time to inflate\n", megabytes / scan,
              scan / inflate);
  tavlo::bench::printFigure(part + "XML scan with an empty handler", megabytes / scan, "MB/s", "",
                            std::nullopt, scan / inflate);

  // An archive with a single entry and a fixed timestamp, so entries()[0] below is that entry.
  tavlo::ZipWriter writer;
  writer.addFile("xl/worksheets/sheet1.xml", bytes, tavlo::ZipWriter::Packing::deflate,
                 tavlo::DOSDateTime::earliest());
  const tavlo::ZipArchive archive(writer.finished());
  // This time includes inflating from the entry, so its ratio to inflate shows what scanning adds
  // on top.
  const double streamed =
      bestSeconds(3, [&] { tavlo::XMLScanner::scan(archive, archive.entries()[0], "sheet1.xml", handler); });
  std::printf("inflate + scan streamed from the entry: %.0f MB/s, %.2f x the time to inflate\n",
              megabytes / streamed, streamed / inflate);
  tavlo::bench::printFigure(part + "inflate + XML scan streamed from the entry", megabytes / streamed, "MB/s",
                            "", std::nullopt, streamed / inflate);

  const double split = bestSeconds(3, [&] {
    const auto fragments = tavlo::XMLFragments::fromData(bytes);
    const auto joined = fragments->data();
    // The joined text may be up to 200 bytes shorter than the part; a larger shortfall aborts.
    if (joined.size() + 200 < xml.size()) std::abort();
  });
  std::printf("split into fragments and join: %.0f MB/s\n", megabytes / split);
  tavlo::bench::printFigure(part + "split into fragments and join", megabytes / split, "MB/s");

  // The same streamed split as `children` mode, here on the 50 MB part.
  const double streamedChildren = streamChildren(xml);
  std::printf("children streamed in pieces: %.0f MB/s\n", megabytes / streamedChildren);
  tavlo::bench::printFigure(part + "children streamed in pieces", megabytes / streamedChildren, "MB/s");
  return 0;
}
