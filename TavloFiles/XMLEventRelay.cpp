#include "TavloFiles/XMLEventRelay.h"

#include <cassert>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "TavloFiles/XMLScanner.h"

namespace tavlo::XMLEventRelay {

namespace {

// Blocks are large enough that handing one over costs nothing per event, and
// few enough in flight that the relay adds about a megabyte, however large the
// part. An event larger than a block gets a block of its own, which waits
// alone: its bytes count, not its place in the queue.
constexpr std::size_t blockSize = 256 * 1024;
constexpr std::size_t blocksInFlight = 4;
constexpr std::size_t bytesInFlight = blocksInFlight * blockSize;

// Thrown on the scanning thread once the caller has stopped replaying.
struct Abandoned {};

// Recorded events, back to back. A plain buffer: recording is on the scanning
// thread's critical path, and a string's checks on every append cost as much
// as the parse of a small element.
struct Block {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;

  Block() = default;
  // A block moved from is empty: its size must not outlive its bytes.
  Block(Block&& other) noexcept
      : bytes(std::move(other.bytes)),
        capacity(std::exchange(other.capacity, 0)),
        size(std::exchange(other.size, 0)) {}
  Block& operator=(Block&& other) noexcept {
    bytes = std::move(other.bytes);
    capacity = std::exchange(other.capacity, 0);
    size = std::exchange(other.size, 0);
    return *this;
  }

  static Block sized(std::size_t capacity) {
    Block block;
    block.bytes = std::make_unique_for_overwrite<char[]>(capacity);
    block.capacity = capacity;
    return block;
  }
};

// The blocks between the two threads, and how the scan ended.
class Channel {
 public:
  // Scanning side: hands over a full block and puts an empty one in its
  // place; throws Abandoned when the caller no longer reads. When memory runs
  // out the block stays with the sender, whole, so nothing is lost or sent twice.
  void send(Block& block) {
    std::unique_lock lock(mutex_);
    waitForRoom(lock, block.size);
    Block spare = spareBlock(lock);
    push(std::move(block));
    block = std::move(spare);
  }

  // Scanning side: hands over the last block. Nothing is recorded after it,
  // so no empty block is taken in its place.
  void sendLast(Block&& block) {
    std::unique_lock lock(mutex_);
    waitForRoom(lock, block.size);
    push(std::move(block));
  }

  // Scanning side: no more blocks; `failure` is how the scan failed, if it did.
  void close(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    closed_ = true;
    failure_ = std::move(failure);
    ready_.notify_one();
  }

  // Replaying side: the next block, or false once the scan ended and every
  // block was taken.
  bool receive(Block& block) {
    std::unique_lock lock(mutex_);
    // The block just replayed goes back for the scanning side to refill.
    if (block.capacity == blockSize) {
      block.size = 0;
      spares_.push_back(std::move(block));
    }
    block = Block();
    ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return false;
    block = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= block.size;
    assert(queueIsSound());
    spaceOrAbandoned_.notify_one();
    return true;
  }

  // Replaying side: stop the scan (the handler failed).
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    spaceOrAbandoned_.notify_one();
  }

  std::exception_ptr failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  // Waits until a block of `size` bytes may join the queue; throws Abandoned
  // when the caller no longer reads.
  void waitForRoom(std::unique_lock<std::mutex>& lock, std::size_t size) {
    spaceOrAbandoned_.wait(lock, [&] {
      return abandoned_ || queue_.empty() ||
             (queue_.size() < blocksInFlight && queuedBytes_ + size <= bytesInFlight);
    });
    if (abandoned_) throw Abandoned{};
  }

  void push(Block&& block) {
    queuedBytes_ += block.size;
    queue_.push_back(std::move(block));
    assert(queueIsSound());
    ready_.notify_one();
  }

  Block spareBlock(std::unique_lock<std::mutex>&) {
    if (spares_.empty()) return Block::sized(blockSize);
    Block block = std::move(spares_.back());
    spares_.pop_back();
    return block;
  }

  // What the waits rely on (checked in debug builds, under the lock): the
  // queued bytes are those of the queued blocks, at most blocksInFlight
  // blocks wait, and only a block that waits alone exceeds bytesInFlight.
  bool queueIsSound() const {
    std::size_t sum = 0;
    for (const Block& queued : queue_) sum += queued.size;
    return sum == queuedBytes_ && queue_.size() <= blocksInFlight &&
           (queue_.size() <= 1 || queuedBytes_ <= bytesInFlight);
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable spaceOrAbandoned_;
  std::deque<Block> queue_;
  std::size_t queuedBytes_ = 0;
  std::vector<Block> spares_;
  bool closed_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;
};

// Sizes take one byte below 255; larger ones a marker byte and then the full
// size in host order (the blocks never leave the process). Most names and
// values of a part are a few bytes long, and every byte recorded crosses
// from one core's cache to another's.
constexpr unsigned char longSize = 0xFF;

constexpr std::size_t sizeBytes(std::size_t size) {
  return size < longSize ? 1 : 1 + sizeof size;
}

char* putSize(char* at, std::size_t size) {
  if (size < longSize) {
    *at = static_cast<char>(size);
    return at + 1;
  }
  *at++ = static_cast<char>(longSize);
  std::memcpy(at, &size, sizeof size);
  return at + sizeof size;
}

char* putText(char* at, std::string_view text) {
  at = putSize(at, text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

std::size_t takeSize(const char*& at) {
  const auto first = static_cast<unsigned char>(*at++);
  if (first != longSize) return first;
  std::size_t size;
  std::memcpy(&size, at, sizeof size);
  at += sizeof size;
  return size;
}

std::string_view takeText(const char*& at) {
  const std::size_t size = takeSize(at);
  const std::string_view text(at, size);
  at += size;
  return text;
}

constexpr char startEvent = 'S';
constexpr char endEvent = 'E';

// The scanning thread's handler: writes each event into the current block.
// Which texts are kept is the replaying handler's choice.
class Recorder final : public XMLScanHandler {
 public:
  Recorder(Channel& channel, const XMLScanHandler& handler)
      : channel_(channel),
        handler_(handler),
        resolves_(handler.resolvesPrefixes()),
        block_(Block::sized(blockSize)) {}

  bool keepsText(std::string_view name) const override { return handler_.keepsText(name); }
  std::size_t textLimit(std::string_view name) const override { return handler_.textLimit(name); }
  bool resolvesPrefixes() const override { return resolves_; }

  // Each attribute as its name as written and its value; a prefixed one,
  // for a handler told their namespaces, with whether its prefix is bound
  // and to what.
  void start(std::string_view name, const XMLAttributes& attributes) override {
    std::size_t need = 1 + sizeBytes(name.size()) + name.size() + sizeBytes(attributes.size());
    for (const XMLAttribute& attribute : attributes) {
      const std::string_view written = writtenName(attribute);
      need += sizeBytes(written.size()) + written.size() + sizeBytes(attribute.value.size()) +
              attribute.value.size();
      if (resolves_ && written.size() != attribute.name.size())
        need += 1 + sizeBytes(attribute.prefixNamespace.value_or("").size()) +
                attribute.prefixNamespace.value_or("").size();
    }
    char* at = space(need);
    *at++ = startEvent;
    at = putText(at, name);
    at = putSize(at, attributes.size());
    for (const XMLAttribute& attribute : attributes) {
      const std::string_view written = writtenName(attribute);
      at = putText(at, written);
      at = putText(at, attribute.value);
      if (resolves_ && written.size() != attribute.name.size()) {
        *at++ = attribute.prefixNamespace ? 1 : 0;
        at = putText(at, attribute.prefixNamespace.value_or(""));
      }
    }
    block_.size += need;
  }

  void end(std::string_view name, std::string_view text) override {
    const std::size_t need = 1 + sizeBytes(name.size()) + name.size() + sizeBytes(text.size()) + text.size();
    char* at = space(need);
    *at++ = endEvent;
    at = putText(at, name);
    putText(at, text);
    block_.size += need;
  }

  // After the last event: what the current block holds goes to the caller.
  void finish() {
    if (block_.size > 0) channel_.sendLast(std::move(block_));
  }

 private:
  // Room for `need` more bytes: a full block goes to the caller first, and an
  // event larger than a block gets a block of its own size.
  char* space(std::size_t need) {
    if (block_.size + need > block_.capacity) {
      if (block_.size > 0) channel_.send(block_);
      if (need > block_.capacity) block_ = Block::sized(need);
    }
    return block_.bytes.get() + block_.size;
  }

  static std::string_view writtenName(const XMLAttribute& attribute) {
    return attribute.qualifiedName.empty() ? attribute.name : attribute.qualifiedName;
  }

  Channel& channel_;
  const XMLScanHandler& handler_;
  const bool resolves_;
  Block block_;
};

void replay(const Block& block, XMLScanHandler& handler, std::vector<XMLAttribute>& attributes,
            bool resolves) {
  const char* at = block.bytes.get();
  const char* const end = at + block.size;
  while (at < end) {
    const char kind = *at++;
    const std::string_view name = takeText(at);
    if (kind == startEvent) {
      attributes.resize(takeSize(at));
      for (XMLAttribute& attribute : attributes) {
        attribute.qualifiedName = takeText(at);
        attribute.name = XMLTokens::localName(attribute.qualifiedName);
        attribute.value = takeText(at);
        attribute.prefixNamespace.reset();
        if (resolves && attribute.name.size() != attribute.qualifiedName.size()) {
          const bool bound = *at++ != 0;
          const std::string_view namespaceName = takeText(at);
          if (bound) attribute.prefixNamespace = namespaceName;
        }
      }
      handler.start(name, XMLAttributes(attributes));
    } else {
      handler.end(name, takeText(at));
    }
  }
}

}  // namespace

void scan(const ZipArchive& archive, const ZipEntry& entry, std::string_view part, XMLScanHandler& handler,
          MarkupBudget* budget) {
  Channel channel;
  std::thread scanning;
  try {
    scanning = std::thread([&] {
      std::exception_ptr failure;
      try {
        Recorder recorder(channel, handler);
        try {
          XMLScanner::scan(archive, entry, part, recorder, budget);
        } catch (const Abandoned&) {
          throw;
        } catch (...) {
          // The events before the fault still reach the handler, as they
          // would in a scan on one thread.
          failure = std::current_exception();
        }
        recorder.finish();
      } catch (const Abandoned&) {
        // The reader stopped listening (its handler failed or it was done): its own failure is the one
        // reported.
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      channel.close(failure);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the same scan, on this one.
    XMLScanner::scan(archive, entry, part, handler, budget);
    return;
  }

  try {
    Block block;
    std::vector<XMLAttribute> attributes;
    const bool resolves = handler.resolvesPrefixes();
    while (channel.receive(block)) replay(block, handler, attributes, resolves);
  } catch (...) {
    channel.abandon();
    scanning.join();
    throw;
  }
  scanning.join();
  if (const std::exception_ptr failure = channel.failure()) std::rethrow_exception(failure);
}

}  // namespace tavlo::XMLEventRelay
