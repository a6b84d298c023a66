/*
 * Turns the model's JSON arguments into one bounded file read and answers with text, or with text
 * plus an image. ReadTool::execute resolves the path, looks at the item, then branches on the
 * extension: an image path is read whole, passed through resizeImage and sent as base64, while any
 * other path is read as a window of lines, with a notice when more lines follow. Problems found
 * here become plain text results the model can act on, and failures of the reads themselves pass
 * through as exceptions. The image codec is the only state and is set once, in the constructor.
 */
#include "agent/tools/read_tool.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "agent/env/execution_env.hpp"
#include "agent/tools/image_codec.hpp"
#include "agent/tools/tool_path.hpp"
#include "platform/base64.hpp"

namespace brivel::agent {
namespace {

constexpr int64_t kBytesPerMebibyte = 1'048'576;

AgentToolResult textResult(std::string text, JSONValue details) {
  return AgentToolResult{{ContentBlock::text(std::move(text))}, std::move(details), {}};
}

// A JSON integer as it is, a float with its fraction dropped (clamped to the 64-bit range),
// anything else as not given.
std::optional<int64_t> wholeNumberMember(const JSONValue::Object& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // Tested before the double, so a large integer keeps its exact value. For floats, 2.9 gives 2
  // and -0.5 gives 0.
  if (const auto* integer = it->second.getIf<int64_t>()) return *integer;
  const auto* number = it->second.getIf<double>();
  // NaN counts as not given, like a string or null, so the caller's default applies.
  if (number == nullptr || std::isnan(*number)) return std::nullopt;
  const double truncated = std::trunc(*number);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (truncated >= kLimit) return std::numeric_limits<int64_t>::max();
  // Strict, unlike the test above, because -2^63 itself fits in 64 bits. Infinities are caught by
  // these two tests too, so the cast below, undefined for values out of range, only sees ones that
  // fit.
  if (truncated < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(truncated);
}

// The division drops the fraction, so a file of 52,428,801 bytes, one over the unwindowed limit,
// is reported as 50MB.
std::string tooLargeText(int64_t size) {
  return fmt::format("File too large ({}MB). Use offset/limit to read in chunks.",
                     size / kBytesPerMebibyte);
}

}  // namespace

ReadTool::ReadTool(std::shared_ptr<const ImageCodec> imageCodec)
    : imageCodec_(std::move(imageCodec)) {}

std::string ReadTool::name() const { return "read"; }
std::string ReadTool::label() const { return "Read"; }
std::string ReadTool::description() const {
  return fmt::format(
      "Read the contents of a file. Supports text files and images (jpg, png, gif, webp). Images "
      "are sent as attachments. For text files, output is truncated to {} lines or 50KB "
      "(whichever is hit first). Use offset/limit for large files. When you need the full file, "
      "continue with offset until complete.",
      readMaxLines);
}
std::string ReadTool::promptSnippet() const { return "Read file contents"; }
std::vector<std::string> ReadTool::promptGuidelines() const {
  return {"Use read to examine files instead of cat or sed."};
}

// The schema tells the model what to send, but execute still checks the argument types itself and
// also takes a float for offset or limit.
JSONValue ReadTool::parameters() const {
  return JSONValue::object({
      {"type", "object"},
      {"properties",
       JSONValue::object({
           {"path", toolParameter("string", "Path to the file to read (relative or absolute)")},
           {"offset", toolParameter("integer", "Line number to start reading from (1-indexed)")},
           {"limit", toolParameter("integer", "Maximum number of lines to read")},
       })},
      {"required", JSONValue::array({"path"})},
  });
}

std::optional<std::string> ReadTool::detectImageMediaType(std::string_view path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  // Cutting the directories off first keeps their dots out: "/a.png/notes" has no extension.
  const auto name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  for (auto& character : extension) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},   {"webp", "image/webp"},  {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},   {"ico", "image/x-icon"}, {"heic", "image/heic"},
      {"heif", "image/heif"},
  };
  for (const auto& [known, mediaType] : kTypes) {
    if (extension == known) return std::string(mediaType);
  }
  return std::nullopt;
}

std::optional<ReadTool::ScaledImage> ReadTool::resizeImage(std::string_view bytes,
                                                           const std::string& mediaType) const {
  if (imageCodec_ == nullptr) return std::nullopt;
  const auto size = imageCodec_->measure(bytes);
  // A codec may report a size of zero or less; stopping here keeps it out of the division that
  // gives the scale.
  if (!size || size->width <= 0 || size->height <= 0) return std::nullopt;
  const bool fits = size->width <= imageMaxDimension && size->height <= imageMaxDimension;
  // The codec is asked only about images that fit, since a larger one is encoded anew anyway.
  if (fits && !imageCodec_->needsReencoding(bytes)) {
    return ScaledImage{std::string(bytes), mediaType,
                       fmt::format("{}x{}", size->width, size->height)};
  }
  // For 4000x3000 the scale is 2000 / 4000 = 0.5, giving 2000x1500. One factor for both sides
  // keeps the proportions.
  const double scale =
      static_cast<double>(imageMaxDimension) / static_cast<double>(std::max(size->width, size->height));
  // An image within the limit that must still be re-encoded keeps its size.
  const ImageCodec::Size scaled =
      fits ? *size
           : ImageCodec::Size{std::lround(static_cast<double>(size->width) * scale),
                              std::lround(static_cast<double>(size->height) * scale)};
  const bool isPng = mediaType == "image/png";
  auto encoded = imageCodec_->scale(bytes, scaled,
                                    isPng ? ImageCodec::Encoding::png : ImageCodec::Encoding::jpeg,
                                    jpegQuality);
  if (!encoded) return std::nullopt;
  auto note = fits ? fmt::format("{}x{}", size->width, size->height)
                   : fmt::format("{}x{} \u2192 {}x{}", size->width, size->height, scaled.width,
                                 scaled.height);
  // The type must name the new encoding, not the file's: a 4000x3000 WebP goes out as image/jpeg.
  return ScaledImage{std::move(*encoded), isPng ? "image/png" : "image/jpeg", std::move(note)};
}

AgentToolResult ReadTool::execute(const std::string& /*toolCallId*/, const JSONValue& args,
                                  const std::shared_ptr<ExecutionEnv>& env,
                                  const AgentToolUpdateHandler& /*onUpdate*/,
                                  const std::shared_ptr<platform::CancellationSignal>& signal)
    const {
  const auto* object = args.getIf<JSONValue::Object>();
  const std::string* path = nullptr;
  if (object != nullptr) {
    if (auto it = object->find("path"); it != object->end()) path = it->second.getIf<std::string>();
  }
  // Past this check object is not null either, because path is only ever set from it, so the two
  // lines below may dereference it.
  if (path == nullptr) return textResult("missing path", nullptr);
  const auto offset = wholeNumberMember(*object, "offset");
  const auto limit = wholeNumberMember(*object, "limit");
  const auto resolved = resolveToolPath(*path, env->cwd());
  // Tests the parsed values, so an offset sent as a string counts as not given and the whole-file
  // size limit still applies.
  const bool isWindowed = offset.has_value() || limit.has_value();

  // Devices and pipes may never end, so every read is checked first. A file that cannot be
  // described is left to the read to report.
  std::optional<FileInfo> info;
  try {
    info = env->fileInfo(resolved);
    // The first look describes the link itself, so its target is looked up for the type and size
    // checks. The reads below still use the path as resolved.
    if (info->isSymlink) info = env->fileInfo(env->realPath(resolved));
  } catch (const std::exception&) {
    info.reset();
  }
  const auto mediaType = detectImageMediaType(resolved);
  if (info) {
    // A directory is let through here and goes on to the read.
    if (!info->isFile && !info->isDirectory) {
      return textResult(fmt::format("Not a regular file: {}", resolved),
                        JSONValue::object({{"path", resolved}}));
    }
    // A text window holds only what it shows, but an image is read whole.
    const bool isSizeChecked = !isWindowed || mediaType.has_value();
    if (isSizeChecked && info->isFile && info->size > maxUnwindowedBytes) {
      return textResult(tooLargeText(info->size),
                        JSONValue::object({{"path", resolved}, {"size", info->size}}));
    }
  }

  if (mediaType) {
    // The look above gives the plain answers; what is read is checked again on the open file,
    // since a command may have put a pipe or a huge file in its place since.
    const auto contents = env->readRegularFile(resolved, maxUnwindowedBytes, signal);
    // No bytes means the open file proved larger than the limit, and contents.size then supplies
    // the figure for the message.
    if (!contents.bytes) {
      return textResult(tooLargeText(contents.size),
                        JSONValue::object({{"path", resolved}, {"size", contents.size}}));
    }
    auto image = resizeImage(*contents.bytes, *mediaType);
    // One answer covers a missing codec, bytes that do not decode and a failed scale.
    if (!image) {
      return textResult("[Image omitted: could not be read or resized]",
                        JSONValue::object({{"path", resolved}}));
    }
    return AgentToolResult{
        {ContentBlock::text("Read image file [" + image->mediaType + "]\n" + image->dimensionNote),
         ContentBlock::image(image->mediaType, platform::encodeBase64(image->bytes))},
        JSONValue::object({{"path", resolved}}),
        {}};
  }

  const int64_t start = std::max<int64_t>(offset.value_or(1), 1);
  const int64_t count = std::max<int64_t>(limit.value_or(readMaxLines), 0);
  const auto read = env->readTextLines(resolved,
                                       TextLineWindow{.firstLine = start,
                                                      .maxLines = count,
                                                      .maxBytes = maxWindowBytes,
                                                      .maxBytesCountedAfter = maxBytesCountedAfterWindow,
                                                      .maxBytesBefore = maxBytesBeforeWindow},
                                       signal);
  // Handled before the counts are used, as the window was never reached and there are no lines to
  // show.
  if (read.isWindowBeyondReach) {
    return textResult(
        fmt::format("Line {} starts more than {}MB into the file, further than a read goes to "
                    "reach an offset. Use bash to read that far (for example tail -c).",
                    start, maxBytesBeforeWindow / kBytesPerMebibyte),
        JSONValue::object({{"path", resolved}, {"startLine", start}}));
  }
  // With offset 11 and limit 5 in a file of 100 lines, kept is 5 and end is 15, so the notice
  // offers offset 16. Offset 200 in the same file keeps nothing and end becomes 100, so no notice
  // follows.
  const auto total = read.lineCount;
  const auto kept = static_cast<int64_t>(read.lines.size());
  // Kept lines are never more than the file has, so start + kept cannot overflow; an empty
  // window ends just before its start, or at the last line when it starts past it.
  const int64_t end = kept > 0 ? start + kept - 1 : std::min(total, start - 1);
  std::string output;
  for (const auto& line : read.lines) {
    // Comparing addresses, not text, finds the first element, so empty or repeated lines still get
    // their separators and no newline trails the last line.
    if (&line != &read.lines.front()) output += '\n';
    output += line;
  }
  // Only the last kept line can be cut, so end is its number. A continue notice after this one
  // goes on with the next line, not with the rest of the cut one.
  if (read.isLastLineCut) {
    output += fmt::format("\n\n[Line {} is longer than {}MB; only its beginning is shown.]", end,
                          maxWindowBytes / kBytesPerMebibyte);
  }
  // Must come before the comparison with total: here total is only a lower bound, so more lines
  // may follow even when end equals it. The separate key totalLinesAtLeast keeps readers of the
  // details from taking it as exact.
  if (!read.isCountComplete) {
    output += fmt::format("\n\n[Showing lines {}-{} of at least {}. Use offset={} to continue.]",
                          start, end, total, end + 1);
    return textResult(std::move(output), JSONValue::object({{"path", resolved},
                                                            {"totalLinesAtLeast", total},
                                                            {"startLine", start},
                                                            {"endLine", end}}));
  }
  // The total is exact here, so reaching it means there is nothing left to offer. A file of 2500
  // lines read without arguments ends at 2000 and the notice offers offset 2001.
  if (end < total) {
    output += fmt::format("\n\n[Showing lines {}-{} of {}. Use offset={} to continue.]", start, end,
                          total, end + 1);
  }
  return textResult(std::move(output), JSONValue::object({{"path", resolved},
                                                          {"totalLines", total},
                                                          {"startLine", start},
                                                          {"endLine", end}}));
}

}  // namespace brivel::agent
