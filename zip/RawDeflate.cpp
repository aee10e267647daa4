#include "zip/RawDeflate.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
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

struct Deflater::State {
  isal_zstream stream{};
  std::vector<std::uint8_t> levelBuffer = std::vector<std::uint8_t>(ISAL_DEF_LVL1_DEFAULT);
  std::vector<std::uint8_t> output;
  std::size_t used = 0;
};

Deflater::Deflater() : state_(std::make_unique<State>()) {
  isal_zstream& stream = state_->stream;
  isal_deflate_init(&stream);
  stream.level = 1;
  stream.level_buf = state_->levelBuffer.data();
  stream.level_buf_size = std::uint32_t(state_->levelBuffer.size());
  stream.gzip_flag = IGZIP_DEFLATE;
  stream.flush = NO_FLUSH;
}

Deflater::~Deflater() = default;

void Deflater::feed(std::span<const std::uint8_t> input) {
  // ISA-L counts its input in 32 bits.
  constexpr std::size_t step = std::size_t(1) << 30;
  for (std::size_t at = 0; at < input.size(); at += step)
    run(input.subspan(at, std::min(step, input.size() - at)), false);
}

std::vector<std::uint8_t> Deflater::finish() {
  run({}, true);
  state_->output.resize(state_->used);
  state_->output.shrink_to_fit();
  return std::move(state_->output);
}

void Deflater::run(std::span<const std::uint8_t> input, bool last) {
  State& s = *state_;
  s.stream.next_in = const_cast<std::uint8_t*>(input.data());
  s.stream.avail_in = std::uint32_t(input.size());
  s.stream.end_of_stream = last ? 1 : 0;
  constexpr std::size_t room = std::size_t(1) << 16;
  do {
    if (s.output.size() - s.used < room) s.output.resize(std::max(2 * s.output.size(), s.used + room));
    const std::size_t space = std::min<std::size_t>(s.output.size() - s.used, UINT32_MAX);
    s.stream.next_out = s.output.data() + s.used;
    s.stream.avail_out = std::uint32_t(space);
    if (isal_deflate(&s.stream) != COMP_OK) throw std::logic_error("deflate refused its settings");
    s.used += space - s.stream.avail_out;
  } while (s.stream.avail_in > 0 || (last && s.stream.internal_state.state != ZSTATE_END));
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

// One step of an inflater: how many bytes it wrote, and whether the stream
// ended or proved broken.
struct Step {
  std::size_t got = 0;
  bool ended = false;
  bool broken = false;
};

class ZlibInflater {
 public:
  ZlibInflater() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  ~ZlibInflater() { inflateEnd(&stream_); }

  std::size_t inputLeft() const { return stream_.avail_in; }
  void feed(std::span<const std::uint8_t> input) {
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
  }
  Step inflate(std::span<std::uint8_t> output) {
    stream_.next_out = output.data();
    stream_.avail_out = static_cast<uInt>(output.size());
    const int status = ::inflate(&stream_, Z_NO_FLUSH);
    return {output.size() - stream_.avail_out, status == Z_STREAM_END,
            status != Z_OK && status != Z_STREAM_END};
  }

 private:
  z_stream stream_{};
};

// ISA-L inflates several times faster than zlib, which matters for parts of a
// gigabyte: it decides whether opening and saving them takes one second or five.
class IsalInflater {
 public:
  explicit IsalInflater(std::uint32_t counted = 0) : state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    state_->total_out = counted;
  }

  std::size_t inputLeft() const { return state_->avail_in; }
  void feed(std::span<const std::uint8_t> input) {
    state_->next_in = const_cast<std::uint8_t*>(input.data());
    state_->avail_in = static_cast<std::uint32_t>(input.size());
  }
  Step inflate(std::span<std::uint8_t> output) {
    // The count of bytes written is 32 bits wide: lowered well before it
    // could wrap, and never below the 32 KiB a match may reach back, so no
    // check made against it changes (versions of the library have found the
    // start of the history from it).
    if (state_->total_out >= 2 * countLowered) state_->total_out -= countLowered;
    state_->next_out = output.data();
    state_->avail_out = static_cast<std::uint32_t>(output.size());
    const int status = isal_inflate(state_.get());
    return {output.size() - state_->avail_out, state_->block_state == ISAL_BLOCK_FINISH, status < 0};
  }

 private:
  static constexpr std::uint32_t countLowered = std::uint32_t(1) << 30;
  std::unique_ptr<inflate_state> state_;  // tens of kilobytes of window and tables
};

// Inflates into the space `room` gives each step, telling `filled` how many
// bytes of it the step wrote.
template <class Inflater, class Room, class Filled>
void inflateInto(std::span<const std::uint8_t> input, std::int64_t expected, Inflater& inflater, Room&& room,
                 Filled&& filled) {
  if (expected < 1) return;
  if (input.empty()) throw ZipError::corrupt("empty deflate stream");

  std::int64_t produced = 0;
  std::size_t offset = 0;
  for (bool ended = false; !ended;) {
    // Both inflaters count in 32-bit units: feed very large inputs in slices.
    if (inflater.inputLeft() == 0 && offset < input.size()) {
      const std::size_t slice = std::min<std::size_t>(input.size() - offset, 1u << 30);
      inflater.feed(input.subspan(offset, slice));
      offset += slice;
    }
    const Step step = inflater.inflate(room());
    // A broken stream, or input that ends inside it: reported as what it
    // produced so far, as a whole-buffer inflate reports a failure.
    if (step.broken) throw sizeMismatch(0, expected);
    if (step.got == 0 && !step.ended && inflater.inputLeft() == 0 && offset >= input.size()) {
      throw sizeMismatch(0, expected);
    }
    produced += std::int64_t(step.got);
    if (produced > expected) throw sizeMismatch(expected + 1, expected);
    if (step.got > 0) filled(step.got);
    ended = step.ended;
  }
  if (produced != expected) throw sizeMismatch(produced, expected);
}

// What one step of inflating writes at most.
constexpr std::size_t chunkSize = 256 * 1024;

template <class Inflater>
void inflateWith(std::span<const std::uint8_t> input, std::int64_t expected,
                 const std::function<void(std::span<const std::uint8_t>)>& sink, Inflater& inflater) {
  std::vector<std::uint8_t> chunk(expected < 1 ? 0 : chunkSize);
  inflateInto(
      input, expected, inflater, [&] { return std::span<std::uint8_t>(chunk); },
      [&](std::size_t got) { sink(std::span<const std::uint8_t>(chunk.data(), got)); });
}

// The large parts' road, for every size a package may declare.
void inflateFast(std::span<const std::uint8_t> input, std::int64_t expected,
                 const std::function<void(std::span<const std::uint8_t>)>& sink) {
  IsalInflater inflater;
  inflateWith(input, expected, sink, inflater);
}

// From this many bytes on, a stream read on the caller's thread inflates
// with ISA-L too: a sheet's data inflates at about twice zlib's speed, which
// pays for the inflater's larger state many times over. The many small parts
// of a package (relationships, content types, properties) keep zlib's.
constexpr std::int64_t fastFrom = std::int64_t(256) << 10;

void inflateHere(std::span<const std::uint8_t> input, std::int64_t expected,
                 const std::function<void(std::span<const std::uint8_t>)>& sink) {
  if (expected >= fastFrom) return inflateFast(input, expected, sink);
  ZlibInflater inflater;
  inflateWith(input, expected, sink, inflater);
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

  // A block of blockSize bytes to fill: one the sink is done with, so that
  // its memory is not given back and faulted in (and cleared) again for each
  // megabyte.
  std::vector<std::uint8_t> emptyBlock() {
    std::vector<std::uint8_t> block;
    {
      const std::lock_guard lock(mutex_);
      if (!done_.empty()) {
        block = std::move(done_.back());
        done_.pop_back();
      }
    }
    block.resize(blockSize);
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
      // The inflater writes straight into the block handed on, not into a
      // chunk copied from.
      std::vector<std::uint8_t> block;
      std::size_t used = 0;
      try {
        // What came before a fault still reaches the sink, as it does on one thread.
        try {
          IsalInflater inflater;
          inflateInto(
              input, expected, inflater,
              [&] {
                if (block.empty()) {
                  block = queue.emptyBlock();
                  used = 0;
                }
                // In steps of a chunk, as on the caller's thread: a stream
                // that runs past its size hands over the same bytes.
                return std::span<std::uint8_t>(block).subspan(used, std::min(chunkSize, block.size() - used));
              },
              [&](std::size_t got) {
                used += got;
                if (used == block.size()) queue.put(std::exchange(block, {}));
              });
        } catch (const BlockQueue::Stopped&) {
          throw;
        } catch (...) {
          failure = std::current_exception();
        }
        if (!block.empty() && used > 0) {
          block.resize(used);
          queue.put(std::move(block));
        }
      } catch (const BlockQueue::Stopped&) {
        // The sink failed: its own exception is the one thrown.
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      queue.close(failure);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the same inflating, on this one.
    inflateFast(input, expected, sink);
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

void inflateCounted(std::span<const std::uint8_t> input, std::int64_t expected,
                    const std::function<void(std::span<const std::uint8_t>)>& sink, std::uint32_t counted) {
  IsalInflater inflater(counted);
  inflateWith(input, expected, sink, inflater);
}

void inflateChunks(std::span<const std::uint8_t> input, std::int64_t expected,
                   const std::function<void(std::span<const std::uint8_t>)>& sink, std::int64_t aheadFrom) {
  if (expected >= aheadFrom && expected > 0 && !input.empty()) {
    inflateAhead(input, expected, sink);
  } else {
    inflateHere(input, expected, sink);
  }
}

}  // namespace tavlo::RawDeflate
