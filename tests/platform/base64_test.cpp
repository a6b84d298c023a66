#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::platform {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encodeBase64(c.bytes), c.text);
    EXPECT_EQ(encodeBase64(bytesOf(c.bytes)), c.text);
    EXPECT_EQ(decodeBase64(c.text), std::optional(bytesOf(c.bytes)));
  }
}

TEST(Base64, DecodesTheStartOfJsonBase64IntoTheRoomGiven) {
  const struct {
    std::string_view text;
    std::size_t room;
    std::string_view bytes;
  } cases[] = {
      {"Zm9vYmFy", 6, "foobar"},
      {"Zm9vYmFy", 8, "foobar"},
      {"Zm9vYmFy", 5, "foo"},  // no room for the second group
      {"Zm9vYmFy", 2, ""},
      {"Zm9vYg==", 8, "foob"},
      {"Zm9vYmE=", 8, "fooba"},
      {"+\\/8=", 3, "\xfb\xff"},
      {"Zm9\\/YmFy", 6,
       "fo\x7f"
       "bar"},
      {"Zm9vY", 8, "foo"},       // ends inside a group
      {"Zm9v!mFy", 8, "foo"},    // refused character
      {"Zm9v\\nmFy", 8, "foo"},  // an escape other than "\/"
      {"Zm9v=mFy", 8, "foo"},    // padding too early in its group
      {"", 8, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> out(c.room);
    out.resize(decodeJsonBase64Prefix(c.text, out));
    EXPECT_EQ(out, bytesOf(c.bytes));
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<uint8_t> bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<uint8_t>(value));
  for (std::size_t length = 0; length <= bytes.size(); length += 85) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(length));
    EXPECT_EQ(decodeBase64(encodeBase64(prefix)), std::optional(prefix));
  }
}

TEST(Base64, RefusesMalformedText) {
  const std::string_view cases[] = {
      "Zg",        // missing padding
      "Zg=",       // incomplete group
      "Z===",      // too much padding
      "====",      // padding only
      "=Zg=",      // padding at the front
      "Zg==Zg==",  // padding inside the text
      "Zm=v",      // padding before a letter
      "Zm9v\n",    // whitespace
      "Zm 9v",     // whitespace inside
      "Zm8-",      // URL-safe alphabet
      "Zm9\x80",   // not ASCII
      "Zh==",      // unused bits of the last group set
      "Zm9=",      // unused bits of the last group set
  };
  for (const auto text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodeBase64(text), std::nullopt);
    EXPECT_EQ(decodedBase64Size(text), std::nullopt);
    EXPECT_EQ(decodedJsonBase64Size(text), std::nullopt);
  }
}

TEST(Base64, SizesTextWithoutDecodingIt) {
  const struct {
    std::string_view text;
    std::optional<std::size_t> plain;
    std::optional<std::size_t> inJson;
  } cases[] = {
      {"", 0, 0},
      {"Zm9v", 3, 3},
      {"Zm8=", 2, 2},
      {"Zg==", 1, 1},
      {"//8=", 2, 2},
      {R"(\/\/8=)", std::nullopt, 2},  // "/" as a JSON string may write it
      {R"(\/\/\/\/)", std::nullopt, 3},
      {R"(Zm9)", std::nullopt, std::nullopt},   // any other escape
      {R"(Zm9v\)", std::nullopt, std::nullopt},  // a backslash at the end
      {R"(Zg=\=)", std::nullopt, std::nullopt},  // a backslash in the padding
      {R"(\/8=)", std::nullopt, std::nullopt},   // an escaped backslash
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodedBase64Size(c.text), c.plain);
    EXPECT_EQ(decodedJsonBase64Size(c.text), c.inJson);
  }
}

}  // namespace
}  // namespace brivel::platform
