#pragma once

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/media/chat_media_display_asset.hpp"
#include "chat/media/chat_media_display_request.hpp"
#include "chat/media/media_decode_result.hpp"
#include "chat/media/media_image_decoder.hpp"
#include "chat/model/chat_content.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_media_resource.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/model/chat_media_update.hpp"
#include "chat/model/chat_message.hpp"
#include "chat/model/chat_timeline.hpp"
#include "support/answer_bound.hpp"

// Builders of timelines with media parts, image bytes, and a sink that collects the media
// store's updates with a bounded wait.
namespace brivel::chat::media_testing {

inline ChatMediaTarget target(const std::string& message, const std::string& part) {
  return {MessageID(message), ChatContentID(part)};
}

inline ChatMedia remoteImage(std::string url) {
  return {.kind = ChatMediaKind::image, .state = ChatMediaState::remotePending(std::move(url))};
}

struct Part {
  ChatMediaTarget target;
  ChatMedia media;
};

/// One assistant message per distinct message id, in order of first mention.
inline ChatTimeline timelineWith(const std::vector<Part>& parts) {
  std::vector<ChatMessage> messages;
  for (const auto& part : parts) {
    if (messages.empty() || messages.back().id != part.target.messageID) {
      messages.push_back(
          ChatMessage::make(part.target.messageID, ChatRole::assistant, {}, 0, std::nullopt));
    }
    messages.back().content.push_back(ChatContent::media(part.target.contentID, part.media));
  }
  return ChatTimeline::fromMessages(std::move(messages), false, std::nullopt, {});
}

/// An image part whose bytes are at hand.
inline ChatMedia availableImage(ChatMediaResource::Bytes bytes, std::string type = "image/png") {
  return {.kind = ChatMediaKind::image,
          .state = ChatMediaState::available(ChatMediaResource::bytes(std::move(bytes), type))};
}

inline ChatMediaResource::Bytes bytesOf(std::string_view text) {
  return std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
}

/// An image of the size, a colour gradient, encoded in `format` ("PNG", "JPEG").
inline ChatMediaResource::Bytes encodedImage(int width, int height, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    }
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  const auto data = buffer.data();
  return std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end());
}

/// Holds the default decoder until opened, counting the decodes that entered; opening twice is
/// harmless, so a failing test still ends.
class DecodeGate {
 public:
  std::optional<ChatMediaDisplayAsset> decode(const ChatMediaResource::Bytes& bytes,
                                              const std::optional<std::string>& mediaType,
                                              ChatMediaDisplayRequest request) {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return isOpen_; });
    lock.unlock();
    return MediaImageDecoder::decode(bytes, mediaType, request);
  }
  /// Whether `count` decodes have entered within test_support::kAnswerBound.
  bool waitForEntered(int count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test_support::kAnswerBound, [&] { return entered_ >= count; });
  }
  [[nodiscard]] int entered() {
    std::scoped_lock lock(mutex_);
    return entered_;
  }
  void open() {
    {
      std::scoped_lock lock(mutex_);
      isOpen_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool isOpen_ = false;
};

/// The decodes the display cache hands one transcript, kept until the test plays the engine and
/// accepts them. Thread-safe; waits are bounded so that a broken cache fails the test.
class DecodeInbox {
 public:
  void add(MediaDecodeResult result) {
    {
      std::scoped_lock lock(mutex_);
      results_.push_back(std::move(result));
    }
    changed_.notify_all();
  }
  /// The results once there are `count`, or what came within test_support::kAnswerBound.
  std::vector<MediaDecodeResult> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, test_support::kAnswerBound, [&] { return results_.size() >= count; });
    return std::exchange(results_, {});
  }
  [[nodiscard]] std::size_t count() {
    std::scoped_lock lock(mutex_);
    return results_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MediaDecodeResult> results_;
};

/// The store's sink. Thread-safe; waits are bounded so that a broken store fails the test.
class UpdateCollector {
 public:
  void operator()(ChatMediaUpdate update) {
    {
      std::scoped_lock lock(mutex_);
      updates_.push_back(std::move(update));
    }
    changed_.notify_all();
  }

  /// The updates once there are at least `count`, or what arrived within test_support::kAnswerBound.
  std::vector<ChatMediaUpdate> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, test_support::kAnswerBound, [&] { return updates_.size() >= count; });
    return updates_;
  }

  std::vector<ChatMediaUpdate> updates() {
    std::scoped_lock lock(mutex_);
    return updates_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ChatMediaUpdate> updates_;
};

}  // namespace brivel::chat::media_testing
