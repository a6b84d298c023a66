#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "chat/model/chat_media_resource.hpp"

namespace brivel::chat {

/// How far the system has got with one media part. The model allows every transition: a
/// driver (the timeline reducer, the media store) replaces the state whole. An immutable value.
class ChatMediaState {
 public:
  enum class Case { remotePending, downloading, available, decoding, ready, failed };

  /// The media exists only at a URL and no download has started.
  struct RemotePending {
    std::string url;
    bool operator==(const RemotePending&) const = default;
  };
  /// A download of the URL is in flight; the fraction done, when known.
  struct Downloading {
    std::string url;
    std::optional<double> progress;
    bool operator==(const Downloading&) const = default;
  };
  struct Available {
    ChatMediaResource resource;
    bool operator==(const Available&) const = default;
  };
  struct Decoding {
    ChatMediaResource resource;
    bool operator==(const Decoding&) const = default;
  };
  struct Ready {
    ChatMediaResource resource;
    bool operator==(const Ready&) const = default;
  };
  /// Obtaining the media failed; `message` is shown to the user (it may be empty), `resource`
  /// is what a retry can start from.
  struct Failed {
    std::string message;
    std::optional<ChatMediaResource> resource;
    bool operator==(const Failed&) const = default;
  };

  static ChatMediaState remotePending(std::string url) {
    return ChatMediaState(RemotePending{std::move(url)});
  }
  static ChatMediaState downloading(std::string url, std::optional<double> progress) {
    return ChatMediaState(Downloading{std::move(url), progress});
  }
  static ChatMediaState available(ChatMediaResource resource) {
    return ChatMediaState(Available{std::move(resource)});
  }
  static ChatMediaState decoding(ChatMediaResource resource) {
    return ChatMediaState(Decoding{std::move(resource)});
  }
  static ChatMediaState ready(ChatMediaResource resource) {
    return ChatMediaState(Ready{std::move(resource)});
  }
  static ChatMediaState failed(std::string message, std::optional<ChatMediaResource> resource) {
    return ChatMediaState(Failed{std::move(message), std::move(resource)});
  }

  [[nodiscard]] Case which() const noexcept { return static_cast<Case>(value_.index()); }
  /// The payload when the state is of the case that carries T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&value_);
  }

  /// The resource the state offers: a pending or downloading part its URL, a part at hand its
  /// resource, a failed part the resource it kept, if any.
  [[nodiscard]] std::optional<ChatMediaResource> resource() const;

  /// Same case and equal payload; progress compares numerically, absent only to absent.
  bool operator==(const ChatMediaState&) const = default;

 private:
  using Value = std::variant<RemotePending, Downloading, Available, Decoding, Ready, Failed>;
  explicit ChatMediaState(Value value) : value_(std::move(value)) {}

  Value value_;
};

}  // namespace brivel::chat

/// The case, then its payload.
template <>
struct std::hash<brivel::chat::ChatMediaState> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatMediaState& value) const;
};
