#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

class ImageCodec;

/// The "read" tool: a window of a text file's lines, or an image file (scaled down when large)
/// sent as an image block. Only regular files are read. A text read holds only its window
/// (never more than maxWindowBytes), so a window of a file of any size is cheap when it lies
/// near the start; reaching a window deep in a file costs one scan of the lines before it, which
/// goes no further than maxBytesBeforeWindow.
/// Immutable; any number of calls may run at once.
class ReadTool final : public AgentTool {
 public:
  /// Lines returned when the model gives no limit.
  static constexpr int64_t readMaxLines = 2000;
  /// Largest width or height at which an image is sent as it is.
  static constexpr int64_t imageMaxDimension = 2000;
  /// Largest file a read without offset and limit accepts, and largest image any read takes.
  static constexpr int64_t maxUnwindowedBytes = 50 * 1'048'576;
  /// Most bytes of line text one read returns, windowed or not; a window ends before a line
  /// that would pass it, and a single longer line is cut.
  static constexpr int64_t maxWindowBytes = 50 * 1'048'576;
  /// How far past a window the file is read to count its lines. A file that goes on beyond
  /// that gets a lower bound ("of at least N"), so a window near the start of a huge file
  /// reads only the window and this much.
  static constexpr int64_t maxBytesCountedAfterWindow = 50 * 1'048'576;
  /// How far into a file a window may start. Reaching a window scans every byte before it,
  /// so a file far larger than it could be worth reading line by line (a sparse file of
  /// terabytes takes no disk) is refused past this with a result that names the bound.
  static constexpr int64_t maxBytesBeforeWindow = 1024 * 1'048'576;
  static constexpr double jpegQuality = 0.85;

  /// An image read, ready to send: its bytes, their media type and the note on its size.
  struct ScaledImage {
    std::string bytes;
    std::string mediaType;
    std::string dimensionNote;
  };

  /// `imageCodec` (may be null) measures and scales images; without one every image read
  /// gives the "image omitted" result.
  explicit ReadTool(std::shared_ptr<const ImageCodec> imageCodec = nullptr);

  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::string label() const override;
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] JSONValue parameters() const override;
  [[nodiscard]] std::string promptSnippet() const override;
  [[nodiscard]] std::vector<std::string> promptGuidelines() const override;

  /// Bad arguments, oversized and non-regular files come back as ordinary results; a failing
  /// read is thrown as the environment reports it. An image is opened before it is checked and
  /// read (never waiting on a pipe, never past the size limit); `signal` ends any read.
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override;

  /// The media type by the path's extension (letter case ignored), none for other files.
  [[nodiscard]] static std::optional<std::string> detectImageMediaType(std::string_view path);
  /// The image as it is when it fits the limit, else scaled so its longer side is the limit
  /// (PNG stays PNG, every other type becomes JPEG); one the codec says an image block cannot
  /// carry is re-encoded by the same rule even when it fits. None when it cannot be decoded or
  /// scaled.
  [[nodiscard]] std::optional<ScaledImage> resizeImage(std::string_view bytes,
                                                       const std::string& mediaType) const;

 private:
  std::shared_ptr<const ImageCodec> imageCodec_;
};

}  // namespace brivel::agent
