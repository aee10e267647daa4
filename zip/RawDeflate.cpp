#include "zip/RawDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "zip/ZipError.h"

namespace tavlo::RawDeflate {

namespace {

// Level 6 is libdeflate's default: close to the best ratio at several
// hundred MB/s. Each thread keeps its own compressor (they are not shareable).
constexpr int compressionLevel = 6;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

libdeflate_compressor* threadCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(compressionLevel));
  if (!compressor) throw std::bad_alloc();
  return compressor.get();
}

libdeflate_decompressor* threadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) throw std::bad_alloc();
  return decompressor.get();
}

ZipError sizeMismatch(std::int64_t produced, std::int64_t expected) {
  return ZipError::corrupt("inflated " + std::to_string(produced) + " bytes, expected " +
                           std::to_string(expected));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> deflate(std::span<const std::uint8_t> input) {
  if (input.empty()) return std::nullopt;
  std::vector<std::uint8_t> output(input.size());
  const std::size_t produced = libdeflate_deflate_compress(threadCompressor(), input.data(), input.size(),
                                                           output.data(), output.size());
  if (produced == 0 || produced >= input.size()) return std::nullopt;
  output.resize(produced);
  output.shrink_to_fit();
  return output;
}

std::vector<std::uint8_t> inflate(std::span<const std::uint8_t> input, std::int64_t expected) {
  if (expected < 1) return {};
  if (input.empty()) throw ZipError::corrupt("empty deflate stream");
  // One spare byte shows a stream that runs longer than declared.
  std::vector<std::uint8_t> output(static_cast<std::size_t>(expected) + 1);
  std::size_t produced = 0;
  const libdeflate_result result = libdeflate_deflate_decompress(
      threadDecompressor(), input.data(), input.size(), output.data(), output.size(), &produced);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
    produced = output.size();
  } else if (result != LIBDEFLATE_SUCCESS) {
    produced = 0;
  }
  if (static_cast<std::int64_t>(produced) != expected) throw sizeMismatch(std::int64_t(produced), expected);
  output.resize(produced);
  return output;
}

namespace {

void inflateHere(std::span<const std::uint8_t> input, std::int64_t expected,
                 const std::function<void(std::span<const std::uint8_t>)>& sink) {
  if (expected < 1) return;
  if (input.empty()) throw ZipError::corrupt("empty deflate stream");

  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);

  constexpr std::size_t chunkSize = 256 * 1024;
  std::vector<std::uint8_t> chunk(chunkSize);
  std::int64_t produced = 0;
  std::size_t offset = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // zlib counts in 32-bit units: feed very large inputs in slices.
    if (stream.avail_in == 0 && offset < input.size()) {
      const std::size_t slice = std::min<std::size_t>(input.size() - offset, 1u << 30);
      stream.next_in = const_cast<Bytef*>(input.data() + offset);
      stream.avail_in = static_cast<uInt>(slice);
      offset += slice;
    }
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = ::inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = chunk.size() - stream.avail_out;
    if (status != Z_OK && status != Z_STREAM_END) {
      // A broken stream: report what it produced so far, as a whole-buffer
      // inflate reports a failure.
      throw sizeMismatch(0, expected);
    }
    if (got == 0 && status == Z_OK && stream.avail_in == 0 && offset >= input.size()) {
      throw sizeMismatch(0, expected);  // input ended inside the stream
    }
    produced += std::int64_t(got);
    if (produced > expected) throw sizeMismatch(expected + 1, expected);
    if (got > 0) sink(std::span<const std::uint8_t>(chunk.data(), got));
  }
  if (produced != expected) throw sizeMismatch(produced, expected);
}

// Blocks of inflated bytes from the inflating thread to the sink's, at most
// `depth` of them waiting.
class BlockQueue {
 public:
  static constexpr std::size_t blockSize = 1 << 20;
  static constexpr std::size_t depth = 4;
  struct Stopped {};  // the sink's side has gone

  // Inflating side.
  void put(std::vector<std::uint8_t>&& block) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || waiting_.size() < depth; });
    if (stopped_) throw Stopped{};
    waiting_.push_back(std::move(block));
    changed_.notify_all();
  }
  void close(std::exception_ptr failure) {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    failure_ = std::move(failure);
    changed_.notify_all();
  }

  // An empty block to fill: one the sink is done with, so that its memory is
  // not given back and faulted in again for each megabyte.
  std::vector<std::uint8_t> emptyBlock() {
    const std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> block;
    if (!done_.empty()) {
      block = std::move(done_.back());
      done_.pop_back();
      block.clear();
    }
    return block;
  }

  // Sink's side: the next block, or false once the inflating ended; the
  // block it replaces is kept for filling again.
  bool take(std::vector<std::uint8_t>& block) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
    if (waiting_.empty()) return false;
    if (block.capacity() > 0) done_.push_back(std::move(block));
    block = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    return true;
  }
  void stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  std::exception_ptr failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> waiting_;
  std::vector<std::vector<std::uint8_t>> done_;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

void inflateAhead(std::span<const std::uint8_t> input, std::int64_t expected,
                  const std::function<void(std::span<const std::uint8_t>)>& sink) {
  BlockQueue queue;
  std::thread inflating;
  try {
    inflating = std::thread([&] {
      std::exception_ptr failure;
      std::vector<std::uint8_t> block;
      try {
        // What came before a fault still reaches the sink, as it does on one thread.
        try {
          inflateHere(input, expected, [&](std::span<const std::uint8_t> piece) {
            if (block.capacity() == 0) {
              block = queue.emptyBlock();
              block.reserve(BlockQueue::blockSize + piece.size());
            }
            block.insert(block.end(), piece.begin(), piece.end());
            if (block.size() >= BlockQueue::blockSize) queue.put(std::exchange(block, {}));
          });
        } catch (const BlockQueue::Stopped&) {
          throw;
        } catch (...) {
          failure = std::current_exception();
        }
        if (!block.empty()) queue.put(std::move(block));
      } catch (const BlockQueue::Stopped&) {
        // The sink failed: its own exception is the one thrown.
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      queue.close(failure);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the same inflating, on this one.
    inflateHere(input, expected, sink);
    return;
  }
  try {
    std::vector<std::uint8_t> block;
    while (queue.take(block)) sink(block);
  } catch (...) {
    queue.stop();
    inflating.join();
    throw;
  }
  inflating.join();
  if (const std::exception_ptr failure = queue.failure()) std::rethrow_exception(failure);
}

}  // namespace

void inflateChunks(std::span<const std::uint8_t> input, std::int64_t expected,
                   const std::function<void(std::span<const std::uint8_t>)>& sink, std::int64_t aheadFrom) {
  if (expected >= aheadFrom && expected > 0 && !input.empty()) {
    inflateAhead(input, expected, sink);
  } else {
    inflateHere(input, expected, sink);
  }
}

}  // namespace tavlo::RawDeflate
