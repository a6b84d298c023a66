#pragma once

namespace brivel::chat {

/// The natural display size of a medium, in points, as a driver reported it.
struct ChatMediaIntrinsicSize {
  double width = 0;
  double height = 0;

  bool operator==(const ChatMediaIntrinsicSize&) const = default;
};

}  // namespace brivel::chat
