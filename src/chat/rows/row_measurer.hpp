#pragma once

#include <functional>
#include <stop_token>
#include <unordered_set>

#include "chat/media/media_decode_result.hpp"
#include "chat/markdown/chat_row_flags.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/rows/row_content.hpp"
#include "chat/rows/row_plan.hpp"

namespace brivel::chat {

/// A plan measured at one width: its content, its height in points (as the layouts report it,
/// not rounded) and its flags.
struct RowMeasure {
  RowContent content;
  double height = 0;
  ChatRowFlags flags;
  /// Only the bottom of the row is laid out (measureBottom()); measure() gives the whole.
  bool isBottomOnly = false;
};

/// Measures row plans. The engine owns one and lends it to its row store and rows; it is called
/// on the engine's thread only. Tests substitute one that lays nothing out.
class RowMeasurer {
 public:
  virtual ~RowMeasurer() = default;

  /// Measuring cannot fail: every plan at every width gives a content and a height.
  [[nodiscard]] virtual RowMeasure measure(const RowPlan& plan, double width) = 0;
  /// As measure(), but a row whose layout is costly may lay out only as much of its bottom as
  /// makes it `height` tall, what a viewport anchored below it shows; such a measure says so, and
  /// its bottom shows as the whole row's would. The whole row by default.
  [[nodiscard]] virtual RowMeasure measureBottom(const RowPlan& plan, double width, double height) {
    static_cast<void>(height);
    return measure(plan, width);
  }
  /// Once `stop` is requested, measure() lays nothing out and gives an empty row at once, and a
  /// row whose layout runs then gives up and comes out empty too: the engine asking is going
  /// and shows nothing more, and its destructor waits for the step that runs, which must not go
  /// on laying out thousands of rows, nor one reply of megabytes. A measurer that lays nothing
  /// out may ignore it.
  virtual void stopOn(std::stop_token stop) { static_cast<void>(stop); }
  /// From now on only media rows of these targets keep their decoded pixels when measured; the
  /// others keep the image's sizes only. Until the first call every row keeps them.
  virtual void holdMediaPixels(const std::unordered_set<ChatMediaTarget>& targets) {
    static_cast<void>(targets);
  }
  /// From now on images are decoded off the engine's thread; `deliver` receives each result on
  /// the decoding thread and must hand it to acceptDecodedMedia() on the engine's thread.
  virtual void decodeMediaOffThread(std::function<void(MediaDecodeResult)> deliver) {
    static_cast<void>(deliver);
  }
  /// Keeps a finished decode; gives the media rows to measure again for it.
  virtual std::unordered_set<ChatMediaTarget> acceptDecodedMedia(MediaDecodeResult result) {
    static_cast<void>(result);
    return {};
  }
};

}  // namespace brivel::chat
