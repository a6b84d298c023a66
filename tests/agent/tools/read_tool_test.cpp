/*
 * Checks the read tool's text, its details object and its refusals against an in-memory
 * environment, so no disk is touched. Typically a test puts content into a FakeExecutionEnv, runs
 * the tool through runRead and compares the first block with textOf, which makes the exact wording
 * of each notice part of the contract. Image cases go through FakeImageCodec, which takes
 * dimensions from plain text and answers a scale request with a string naming the size and
 * encoding it was given. Files must be in place before the run; the calls the environment recorded
 * afterwards show which operations the tool attempted.
 */
#include "agent/tools/read_tool.hpp"

#include <gtest/gtest.h>

#include "agent/tools/image_codec.hpp"
#include "agent/tools/support/fake_execution_env.hpp"
#include "agent/tools/support/tool_result_text.hpp"
#include "platform/base64.hpp"

namespace brivel::agent {
namespace {

std::string numberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// Images are "WIDTHxHEIGHT" texts, those an image block cannot carry "heic:WIDTHxHEIGHT";
// scaling gives "scaled:WxH:png|jpeg".
class FakeImageCodec final : public ImageCodec {
 public:
  std::optional<Size> measure(std::string_view bytes) const override {
    // The marker has to go before the digits are checked, since its letters would fail that check:
    // "heic:1000x800" becomes "1000x800" and measures 1000 by 800.
    if (needsReencoding(bytes)) bytes.remove_prefix(kHeicPrefix.size());
    const auto x = bytes.find('x');
    // Content with no x, or with a character other than a digit or x, counts as undecodable. That
    // is how "<not an image>" and a long run of the letter a stand for broken images.
    if (x == std::string_view::npos || bytes.find_first_not_of("0123456789x") != std::string_view::npos) {
      return std::nullopt;
    }
    return Size{std::stoll(std::string(bytes.substr(0, x))),
                std::stoll(std::string(bytes.substr(x + 1)))};
  }
  bool needsReencoding(std::string_view bytes) const override {
    return bytes.starts_with(kHeicPrefix);
  }
  std::optional<std::string> scale(std::string_view, Size size, Encoding encoding,
                                   double quality) const override {
    // The quality is checked here because the returned string does not carry it; a changed value
    // fails every test that scales or re-encodes an image.
    EXPECT_DOUBLE_EQ(quality, 0.85);
    return "scaled:" + std::to_string(size.width) + "x" + std::to_string(size.height) + ":" +
           (encoding == Encoding::png ? "png" : "jpeg");
  }

 private:
  static constexpr std::string_view kHeicPrefix = "heic:";
};

// A fresh tool is built for each call, with an empty fourth argument and no cancellation signal,
// so state can pass between two reads only through the environment.
AgentToolResult runRead(const std::shared_ptr<FakeExecutionEnv>& env, const JSONValue& args) {
  return ReadTool(std::make_shared<FakeImageCodec>()).execute("call", args, env, {}, nullptr);
}

TEST(ReadTool, DescribesItself) {
  const ReadTool tool;
  EXPECT_EQ(tool.name(), "read");
  EXPECT_EQ(tool.label(), "Read");
  EXPECT_EQ(tool.promptSnippet(), "Read file contents");
  // The snippet, guidelines, description and parameter schema are compared word for word, so a
  // change of wording in the tool has to be repeated here.
  EXPECT_EQ(tool.promptGuidelines(),
            std::vector<std::string>{"Use read to examine files instead of cat or sed."});
  EXPECT_EQ(tool.description(),
            "Read the contents of a file. Supports text files and images (jpg, png, gif, webp). "
            "Images are sent as attachments. For text files, output is truncated to 2000 lines or "
            "50KB (whichever is hit first). Use offset/limit for large files. When you need the "
            "full file, continue with offset until complete.");
  const auto property = [](const char* type, const char* description) {
    return JSONValue::object({{"type", type}, {"description", description}});
  };
  EXPECT_EQ(tool.parameters(),
            JSONValue::object(
                {{"type", "object"},
                 {"properties",
                  JSONValue::object(
                      {{"path", property("string", "Path to the file to read (relative or absolute)")},
                       {"offset", property("integer", "Line number to start reading from (1-indexed)")},
                       {"limit", property("integer", "Maximum number of lines to read")}})},
                 {"required", JSONValue::array({"path"})}}));
}

TEST(ReadTool, MissingPathTouchesNothing) {
  // Three ways to lack a usable path: no arguments object, a path that is a number, and an object
  // without the key. They must give the same answer.
  for (const auto& args : {JSONValue(nullptr), JSONValue::object({{"path", 3}}),
                           JSONValue::object({{"offset", 1}})}) {
    auto env = std::make_shared<FakeExecutionEnv>();
    const auto result = runRead(env, args);
    EXPECT_EQ(textOf(result), "missing path");
    EXPECT_TRUE(result.details.isNull());
    // An empty record proves that the arguments were checked before the environment was asked to
    // look at or read anything.
    EXPECT_TRUE(env->calls().empty());
  }
}

TEST(ReadTool, ReadsTextWindows) {
  // Each row gives the file, the window arguments, and the expected text and line numbers. A final
  // line feed ends the last line and opens no new one, so "a\n\n" has 2 lines and an empty file
  // has 1. When nothing is returned the end lies before the start: limit 0 gives 1-0 and suggests
  // offset 1 again. A fractional offset is cut down, 2.9 to 2, and values beyond the integer range
  // are clamped, 1.0e300 to the largest int64.
  const struct {
    const char* name;
    std::string content;
    JSONValue::Object window;
    std::string text;
    int64_t total, start, end;
  } cases[] = {
      {"empty file", "", {}, "", 1, 1, 1},
      {"2000 lines", numberedLines(2000), {}, numberedLines(2000).substr(0, numberedLines(2000).size() - 1), 2000, 1, 2000},
      {"2001 lines", numberedLines(2001),
       {}, numberedLines(2000) + "\n[Showing lines 1-2000 of 2001. Use offset=2001 to continue.]",
       2001, 1, 2000},
      {"final line feeds", "a\n\n", {}, "a\n", 2, 1, 2},
      {"crlf", "a\r\nb\r\n", {}, "a\nb", 2, 1, 2},
      {"offset 0", "a\nb\nc\n", {{"offset", 0}}, "a\nb\nc", 3, 1, 3},
      {"offset -5", "a\nb\nc\n", {{"offset", -5}}, "a\nb\nc", 3, 1, 3},
      {"offset 2.9", "a\nb\nc\n", {{"offset", 2.9}}, "b\nc", 3, 2, 3},
      {"offset as text ignored", "a\nb\n", {{"offset", "2"}}, "a\nb", 2, 1, 2},
      {"offset past end", "a\nb\n", {{"offset", 9}}, "", 2, 9, 2},
      {"limit 0", "1\n2\n3\n4\n5\n", {{"limit", 0}},
       "\n\n[Showing lines 1-0 of 5. Use offset=1 to continue.]", 5, 1, 0},
      {"window", "1\n2\n3\n4\n5\n", {{"offset", 2}, {"limit", 2}},
       "2\n3\n\n[Showing lines 2-3 of 5. Use offset=4 to continue.]", 5, 2, 3},
      {"negative limit reads nothing", "1\n2\n", {{"limit", -4}},
       "\n\n[Showing lines 1-0 of 2. Use offset=1 to continue.]", 2, 1, 0},
      {"huge limit", "1\n2\n", {{"offset", 2}, {"limit", 9.0e300}}, "2", 2, 2, 2},
      {"huge offset", "1\n2\n", {{"offset", 1.0e300}, {"limit", 9'223'372'036'854'775'807}}, "", 2,
       9'223'372'036'854'775'807, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = std::make_shared<FakeExecutionEnv>("/w");
    env->putFile("/w/src/a.txt", c.content);
    // The table is const, so the window is copied before the path is added to it.
    auto args = c.window;
    args["path"] = "src/a.txt";
    const auto result = runRead(env, JSONValue(args));
    EXPECT_EQ(textOf(result), c.text);
    // The details carry the path resolved against the working directory, although the argument was
    // relative.
    EXPECT_EQ(result.details, JSONValue::object({{"path", "/w/src/a.txt"},
                                                 {"totalLines", c.total},
                                                 {"startLine", c.start},
                                                 {"endLine", c.end}}));
  }
}

TEST(ReadTool, CapsEveryReadBySize) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  // The limit is 50 * 1,048,576 = 52,428,800 bytes and is inclusive: a file of exactly that size
  // is read, one byte more is refused when no window is given.
  env->putFile("/w/exact", std::string(52'428'800, 'a'));
  env->putFile("/w/over", std::string(52'428'801, 'a'));
  EXPECT_EQ(runRead(env, JSONValue::object({{"path", "exact"}}))
                .details.getIf<JSONValue::Object>()
                ->at("totalLines"),
            JSONValue(int64_t{1}));
  const auto over = runRead(env, JSONValue::object({{"path", "over"}}));
  EXPECT_EQ(textOf(over), "File too large (50MB). Use offset/limit to read in chunks.");
  EXPECT_EQ(over.details, JSONValue::object({{"path", "/w/over"}, {"size", 52'428'801}}));
  // A window of a larger file is read, but no line past the byte limit is returned.
  const auto window = runRead(env, JSONValue::object({{"path", "over"}, {"limit", 1}}));
  EXPECT_EQ(window.details.getIf<JSONValue::Object>()->at("endLine"), JSONValue(int64_t{1}));
  EXPECT_EQ(textOf(window), std::string(52'428'800, 'a') +
                                "\n\n[Line 1 is longer than 50MB; only its beginning is shown.]");
  // An image is read whole, so its size is checked even with a window.
  env->putFile("/w/big.png", std::string(52'428'801, 'a'));
  EXPECT_EQ(textOf(runRead(env, JSONValue::object({{"path", "big.png"}, {"offset", 1}}))),
            "File too large (50MB). Use offset/limit to read in chunks.");
}

TEST(ReadTool, RefusesSpecialFilesAndPassesReadErrorsOn) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  env->putSpecial("/dev/zero");
  const auto special = runRead(env, JSONValue::object({{"path", "/dev/zero"}, {"limit", 1}}));
  EXPECT_EQ(textOf(special), "Not a regular file: /dev/zero");
  // The single recorded call shows that the refusal rests on fileInfo alone and that no read was
  // tried, even though a limit was given.
  EXPECT_EQ(env->calls(), (std::vector<FakeExecutionEnv::Call>{{"fileInfo", "/dev/zero"}}));
  // A missing file is reported by an exception, unlike the special file above, whose refusal is an
  // ordinary result.
  EXPECT_THROW((void)runRead(env, JSONValue::object({{"path", "missing.txt"}})), std::exception);
}

TEST(ReadTool, SendsImages) {
  // The longer side is brought down to 2000 and the other follows in proportion, rounded:
  // 2500x1667 is scaled by 0.8, and 1333.6 becomes 1334. In these rows a .png name keeps png when
  // the image is encoded anew, and the other names get jpeg. An image that fits and needs no
  // re-encoding is sent byte for byte.
  const struct {
    std::string path;
    std::string bytes;
    std::string text;
    std::string mediaType;
    std::string sent;
  } cases[] = {
      {"photo.PNG", "1000x800", "Read image file [image/png]\n1000x800", "image/png", "1000x800"},
      {"wide.png", "4000x1000", "Read image file [image/png]\n4000x1000 \u2192 2000x500",
       "image/png", "scaled:2000x500:png"},
      {"big.gif", "3000x3000", "Read image file [image/jpeg]\n3000x3000 \u2192 2000x2000",
       "image/jpeg", "scaled:2000x2000:jpeg"},
      {"odd.jpg", "2500x1667", "Read image file [image/jpeg]\n2500x1667 \u2192 2000x1334",
       "image/jpeg", "scaled:2000x1334:jpeg"},
      // Bytes no image block carries are re-encoded at their own size when they fit.
      {"IMG_1.HEIC", "heic:1000x800", "Read image file [image/jpeg]\n1000x800", "image/jpeg",
       "scaled:1000x800:jpeg"},
      {"IMG_2.heif", "heic:4032x3024", "Read image file [image/jpeg]\n4032x3024 \u2192 2000x1500",
       "image/jpeg", "scaled:2000x1500:jpeg"},
      {"renamed.png", "heic:2000x2000", "Read image file [image/png]\n2000x2000", "image/png",
       "scaled:2000x2000:png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto env = std::make_shared<FakeExecutionEnv>("/w");
    env->putFile("/w/" + c.path, c.bytes);
    const auto result = runRead(env, JSONValue::object({{"path", c.path}}));
    // This has to stop the test on failure, because the second block is indexed below.
    ASSERT_EQ(result.content.size(), 2u);
    EXPECT_EQ(textOf(result), c.text);
    EXPECT_EQ(result.content[1],
              ContentBlock::image(c.mediaType, platform::encodeBase64(c.sent)));
    EXPECT_EQ(result.details, JSONValue::object({{"path", "/w/" + c.path}}));
  }
}

TEST(ReadTool, OmitsImagesThatDoNotDecode) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  env->putFile("/w/notes.svg", "<not an image>");
  // The same kind of content without an image extension comes back as text, so the name decides
  // whether a file is treated as an image, not its bytes.
  env->putFile("/w/image", "4000x1000");
  const auto omitted = runRead(env, JSONValue::object({{"path", "notes.svg"}}));
  EXPECT_EQ(textOf(omitted), "[Image omitted: could not be read or resized]");
  EXPECT_EQ(omitted.details, JSONValue::object({{"path", "/w/notes.svg"}}));
  EXPECT_EQ(textOf(runRead(env, JSONValue::object({{"path", "image"}}))), "4000x1000");
  // A tool built without a codec omits even a 10x10 image that would need no scaling.
  const auto withoutCodec = ReadTool().execute(
      "call", JSONValue::object({{"path", "/w/image.png"}}), [&] {
        env->putFile("/w/image.png", "10x10");
        return env;
      }(), {}, nullptr);
  EXPECT_EQ(textOf(withoutCodec), "[Image omitted: could not be read or resized]");
}

}  // namespace
}  // namespace brivel::agent
