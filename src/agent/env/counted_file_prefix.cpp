#include "agent/env/counted_file_prefix.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "agent/env/line_feed_count.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

// Each thread reads its block in pieces this large, so a piece is still in the cache when it
// is counted.
constexpr std::size_t kReadBytes = 256 * 1024;

struct BlockCount {
  int64_t byteCount = 0;
  int64_t lineFeedCount = 0;
  bool endsInLineFeed = false;
  // The file ended inside the block: it was shorter than when it was described.
  bool isShort = false;
};

// The shared state of one count. Threads take blocks in file order; the counted blocks are
// settled into the prefix in that order too, and once the limit is reached no thread takes a
// block past it, so no more than one block per thread is read in vain.
class PrefixScan {
 public:
  PrefixScan(int descriptor, int64_t fileSize, int64_t lineFeedLimit, std::size_t blockBytes,
             platform::CancellationSignal* cancellation)
      : descriptor_(descriptor),
        fileSize_(fileSize),
        lineFeedLimit_(lineFeedLimit),
        blockBytes_(static_cast<int64_t>(blockBytes)),
        endBlock_(static_cast<std::size_t>((fileSize + blockBytes_ - 1) / blockBytes_)),
        cancellation_(cancellation) {}

  [[nodiscard]] std::size_t blockCount() const { return endBlock_.load(); }

  // Run by every thread; never throws, a failure is kept for result().
  void work() noexcept {
    try {
      std::vector<char> buffer(static_cast<std::size_t>(
          std::min<int64_t>(static_cast<int64_t>(kReadBytes), blockBytes_)));
      while (true) {
        const auto index = nextBlock_.fetch_add(1);
        if (index >= endBlock_.load()) return;
        // A huge file takes long to count, so a stop is looked for between blocks.
        if (cancellation_ != nullptr) cancellation_->throwIfCancelled();
        BlockCount block;
        const int errorNumber = countBlock(index, block, buffer);
        const std::lock_guard lock(mutex_);
        if (errorNumber != 0) {
          failure_ =
              std::make_exception_ptr(std::system_error(errorNumber, std::generic_category()));
          endBlock_.store(0);
          return;
        }
        counted_.emplace(index, block);
        settle();
      }
    } catch (...) {
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      endBlock_.store(0);
    }
  }

  // Call after every thread has finished.
  [[nodiscard]] CountedFilePrefix result() const {
    if (failure_) std::rethrow_exception(failure_);
    return prefix_;
  }

 private:
  // Gives 0, or the errno of a failed read.
  int countBlock(std::size_t index, BlockCount& block, std::vector<char>& buffer) const {
    const int64_t start = static_cast<int64_t>(index) * blockBytes_;
    const int64_t end = std::min(fileSize_, start + blockBytes_);
    int64_t at = start;
    while (at < end) {
      const auto wanted = static_cast<std::size_t>(
          std::min<int64_t>(static_cast<int64_t>(buffer.size()), end - at));
      const auto count = ::pread(descriptor_, buffer.data(), wanted, static_cast<off_t>(at));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return errno;
      if (count == 0) {
        block.isShort = true;
        break;
      }
      const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
      block.lineFeedCount += countLineFeeds(bytes);
      block.endsInLineFeed = bytes.back() == '\n';
      at += count;
    }
    block.byteCount = at - start;
    return 0;
  }

  // Adds the blocks that now follow the prefix without a gap; the caller holds the mutex.
  void settle() {
    for (auto next = counted_.find(settledBlocks_);
         next != counted_.end() && settledBlocks_ < endBlock_.load();
         next = counted_.find(settledBlocks_)) {
      const auto block = next->second;
      counted_.erase(next);
      if (prefix_.lineFeedCount + block.lineFeedCount >= lineFeedLimit_) {
        endBlock_.store(settledBlocks_);
        return;
      }
      prefix_.byteCount += block.byteCount;
      prefix_.lineFeedCount += block.lineFeedCount;
      if (block.byteCount > 0) prefix_.endsInLineFeed = block.endsInLineFeed;
      ++settledBlocks_;
      if (block.isShort) {
        endBlock_.store(settledBlocks_);
        return;
      }
    }
  }

  const int descriptor_;
  const int64_t fileSize_;
  const int64_t lineFeedLimit_;
  const int64_t blockBytes_;
  std::atomic<std::size_t> nextBlock_{0};
  // Blocks from this one on are not needed; lowered only under the mutex.
  std::atomic<std::size_t> endBlock_;
  platform::CancellationSignal* const cancellation_;
  std::mutex mutex_;
  // Counted blocks that do not yet follow the prefix (a thread ahead of a slower one).
  std::map<std::size_t, BlockCount> counted_;
  std::size_t settledBlocks_ = 0;
  CountedFilePrefix prefix_;
  std::exception_ptr failure_;
};

}  // namespace

CountedFilePrefix CountedFilePrefix::countBeforeLineFeed(
    int descriptor, int64_t fileSize, int64_t lineFeedLimit,
    const std::shared_ptr<platform::CancellationSignal>& cancellation, Split split) {
  if (fileSize <= 0 || lineFeedLimit <= 0) return {};
  PrefixScan scan(descriptor, fileSize, lineFeedLimit, std::max<std::size_t>(split.blockBytes, 1),
                  cancellation.get());
  {
    // hardware_concurrency() is 0 where the core count is unknown.
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1U);
    const unsigned threads = std::clamp(split.threadCount, 1U, cores);
    const auto helperCount = std::min<std::size_t>(threads - 1, scan.blockCount() - 1);
    std::vector<std::jthread> helpers;
    try {
      helpers.reserve(helperCount);
      for (std::size_t helper = 0; helper < helperCount; ++helper) {
        helpers.emplace_back([&scan] { scan.work(); });
      }
    } catch (const std::exception&) {
      // Fewer threads only make the count slower; the calling thread still does it all.
    }
    scan.work();
  }
  return scan.result();
}

}  // namespace brivel::agent
