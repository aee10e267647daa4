#pragma once
// Raw DEFLATE (RFC 1951) of whole buffers, and a streaming inflate for entries
// whose declared size is not to be trusted with one allocation. Whole buffers
// go through libdeflate; a stream inflates in pieces with zlib, or with ISA-L,
// several times faster, when it is large enough to inflate ahead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavlo::RawDeflate {

// The most bytes a DEFLATE stream of `compressed` bytes can produce: a block
// of length codes yields 258 bytes per 2 bits, about 1,032 per input byte.
// The kibibyte covers the stored and empty blocks of tiny streams.
constexpr std::int64_t maximumInflatedSize(std::int64_t compressed) {
  return 1032 * compressed + 1024;
}

// The compressed bytes, or none when they would not be smaller than the input
// (or the input is empty).
std::optional<std::vector<std::uint8_t>> deflate(std::span<const std::uint8_t> input);

// Deflates a stream that arrives in pieces, holding none of it: for a part
// too large to hold whole. ISA-L's fastest level, since such a part is large
// and the compressed bytes are all that is kept.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  void feed(std::span<const std::uint8_t> input);
  // The whole compressed stream; nothing may be fed after it.
  std::vector<std::uint8_t> finish();

 private:
  struct State;
  void run(std::span<const std::uint8_t> input, bool last);
  std::unique_ptr<State> state_;
};

// Inflates a whole stream that must produce exactly `expected` bytes; throws
// ZipError::corrupt with the reason otherwise.
std::vector<std::uint8_t> inflate(std::span<const std::uint8_t> input, std::int64_t expected);

// Streams of at least this many bytes inflate on a second thread, a few
// megabytes ahead of the sink.
constexpr std::int64_t inflateAheadFrom = std::int64_t(32) << 20;

// Inflates in pieces, handing each to `sink` in order on the caller's thread;
// fails as `inflate` does, and as soon as the output would pass `expected`, so
// a lying size costs no memory. From `aheadFrom` expected bytes on, the
// inflating runs on a second thread while the sink works (zlib inflates a
// gigabyte of text in seconds, as long as scanning it). A sink that throws
// stops the inflating, and its exception is the one thrown.
void inflateChunks(std::span<const std::uint8_t> input, std::int64_t expected,
                   const std::function<void(std::span<const std::uint8_t>)>& sink,
                   std::int64_t aheadFrom = inflateAheadFrom);

// The fast inflater of the large parts' road, on the caller's thread, with its
// count of the bytes written started at `counted` as if that many had come
// before: lets a test bring that 32-bit count to its wrap without inflating
// gigabytes.
void inflateCounted(std::span<const std::uint8_t> input, std::int64_t expected,
                    const std::function<void(std::span<const std::uint8_t>)>& sink, std::uint32_t counted);

}  // namespace tavlo::RawDeflate
