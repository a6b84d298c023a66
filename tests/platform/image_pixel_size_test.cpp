/*
 * Checks that readImagePixelSize finds the size of an image in its leading bytes, and returns
 * nothing when those bytes are too few, malformed or of another format. One table holds good
 * headers together with the number of bytes each takes, and the first test cuts every header at
 * every length to find the exact point where the size becomes known. The second test holds headers
 * that must give nothing at any rate. Both pass their bytes through headerBytes, so the reader
 * gets a heap buffer of exactly the given length.
 */
#include "platform/image_pixel_size.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brivel::platform {
namespace {

// Copies into a vector instead of viewing the literal: bytes behind a cut prefix then do not sit
// readable in the same buffer. Chars of 0x80 and above keep their bit pattern as uint8_t even
// where char is signed.
std::vector<uint8_t> headerBytes(std::string_view text) { return {text.begin(), text.end()}; }

// The first bytes of encoded images, written out by hand: each ends a little past its size,
// and `needed` is how many of them the size takes.
const struct Fixture {
  std::string_view name;
  // Built with an explicit length, because the headers contain zero bytes and a view made from the
  // bare literal would end at the first one. The length has to be updated by hand when a literal
  // changes.
  std::string_view bytes;
  // Smaller than the length of `bytes`, so the prefix loop meets both outcomes. The png takes 24
  // of its 26 bytes: lengths 0 to 23 give nothing, 24 and 25 give the size.
  std::size_t needed;
  // Width and height as stored in the file. The quarter-turn fixture still says 1920 by 1200 and
  // sets only the third member; the upside-down one leaves that false, since half a turn does not
  // swap the sides.
  ImagePixelSize size;
} kFixtures[] = {
    {"png",
     std::string_view("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x07\x80\0\0\x04\xB0\x08\x06", 26),
     24,
     {1920, 1200}},
    {"jpeg after JFIF, a comment, tables and fill bytes",
     std::string_view("\xFF\xD8"
                      "\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
                      "\xFF\xFE\0\x05hi\n"
                      "\xFF\xC4\0\x04\0\0"
                      "\xFF\xDB\0\x04\0\0"
                      "\xFF\xFF\xC0\0\x11\x08\x04\xB0\x07\x80\x03",
                      50),
     49,
     {1920, 1200}},
    {"jpeg a big-endian exif block turns a quarter",
     std::string_view("\xFF\xD8"
                      "\xFF\xE1\0\x22"
                      "Exif\0\0"
                      "MM\0\x2A\0\0\0\x08"
                      "\0\x01"
                      "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                      "\0\0\0\0"
                      "\xFF\xC0\0\x11\x08\x04\xB0\x07\x80\x03",
                      48),
     47,
     {1920, 1200, true}},
    {"jpeg a little-endian exif block turns upside down",
     std::string_view("\xFF\xD8"
                      "\xFF\xE1\0\x22"
                      "Exif\0\0"
                      "II\x2A\0\x08\0\0\0"
                      "\x01\0"
                      "\x12\x01\x03\0\x01\0\0\0\x03\0\0\0"
                      "\0\0\0\0"
                      "\xFF\xC0\0\x11\x08\x04\xB0\x07\x80\x03",
                      48),
     47,
     {1920, 1200, false}},
    {"jpeg exif directory past its block",
     std::string_view("\xFF\xD8"
                      "\xFF\xE1\0\x10"
                      "Exif\0\0"
                      "MM\0\x2A\xFF\xFF\xFF\xF0"
                      "\xFF\xC0\0\x11\x08\x04\xB0\x07\x80\x03",
                      30),
     29,
     {1920, 1200}},
    {"progressive jpeg",
     std::string_view("\xFF\xD8\xFF\xC2\0\x11\x08\x02\x58\x03\x20\x03", 12),
     11,
     {800, 600}},
    {"jpeg with a restart marker before its frame",
     std::string_view("\xFF\xD8\xFF\xD0\xFF\xC1\0\x11\x08\0\x01\0\x02\x01", 14),
     13,
     {2, 1}},
    {"gif87a", std::string_view("GIF87a\x40\x01\xF0\0\xF7", 11), 10, {320, 240}},
    {"gif89a", std::string_view("GIF89a\x01\0\x01\0\0", 11), 10, {1, 1}},
    {"lossy webp",
     std::string_view("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\x10\x02\0\x9D\x01\x2A\x80\x07\xB0\x44\0", 31),
     30,
     {1920, 1200}},
    {"lossless webp",
     std::string_view("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2F\x7F\0\x2B\0\0", 26),
     25,
     {128, 173}},
    {"extended webp",
     std::string_view("RIFF\0\0\0\0WEBPVP8X\x0A\0\0\0\x10\0\0\0\x7F\x07\0\xAF\x04\0\0", 31),
     30,
     {1920, 1200}},
};

// Pins both directions: a reader that wants more bytes than needed fails at length `needed`, and
// one that answers too early fails at the length before it.
TEST(ImagePixelSize, ReadsEachFormatFromItsFirstBytesOnly) {
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    // The whole fixture is checked here, as the loop below stops one byte short of it.
    EXPECT_EQ(readImagePixelSize(headerBytes(fixture.bytes)), fixture.size);
    // Every shorter prefix in a buffer of its own, so that a read past it is caught.
    for (std::size_t length = 0; length < fixture.bytes.size(); ++length) {
      // Nested in the trace of the name, so a failure tells both the fixture and the length it was
      // cut at.
      SCOPED_TRACE(length);
      const auto prefix = headerBytes(fixture.bytes.substr(0, length));
      // A cut header is no error of its own kind: it gives the same nullopt as a malformed one.
      const auto expected = length >= fixture.needed ? std::optional(fixture.size) : std::nullopt;
      EXPECT_EQ(readImagePixelSize(prefix), expected);
    }
  }
}

// The png, gif and webp rows are as long as the matching good fixtures need, or longer, so it is
// their content that is refused and not a lack of bytes. Shortening a row below that would let it
// pass for the wrong reason.
TEST(ImagePixelSize, GivesNoneForOtherFormatsAndMalformedHeaders) {
  const struct {
    std::string_view name;
    // Explicit lengths again because of zero bytes; the plain text row has none and can do
    // without.
    std::string_view bytes;
  } cases[] = {
      {"bmp", std::string_view("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x10\0\0\0\x10\0\0\0", 26)},
      {"text", "just some words, long enough to hold any header"},
      {"png whose first chunk is not IHDR",
       std::string_view("\x89PNG\r\n\x1A\n\0\0\0\x0DIDAT\0\0\x07\x80\0\0\x04\xB0", 24)},
      {"png IHDR of the wrong length",
       std::string_view("\x89PNG\r\n\x1A\n\0\0\0\x0CIHDR\0\0\x07\x80\0\0\x04\xB0", 24)},
      {"png of zero width",
       std::string_view("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\0\0\0\x04\xB0", 24)},
      {"png wider than allowed",
       std::string_view("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\x80\0\0\0\0\0\x04\xB0", 24)},
      {"jpeg scan before any frame",
       std::string_view("\xFF\xD8\xFF\xDA\0\x08\x01\x01\0\0\x3F\0\xFF\xC0\0\x11\x08\0\x01\0\x01",
                        21)},
      {"jpeg ending before any frame",
       std::string_view("\xFF\xD8\xFF\xD9\xFF\xC0\0\x11\x08\0\x01\0\x01", 13)},
      {"jpeg segment not started by a marker",
       std::string_view("\xFF\xD8\xFF\xE0\0\x04\0\0\x12\xC0\0\x11\x08\0\x01\0\x01", 17)},
      {"jpeg segment shorter than its length",
       std::string_view("\xFF\xD8\xFF\xE0\0\x01\xFF\xC0\0\x11\x08\0\x01\0\x01", 15)},
      {"jpeg frame too short to hold its size",
       std::string_view("\xFF\xD8\xFF\xC0\0\x06\x08\0\x01\0\x01\x01", 12)},
      {"jpeg of zero height, given later",
       std::string_view("\xFF\xD8\xFF\xC0\0\x11\x08\0\0\0\x01\x01", 12)},
      {"jpeg stuffed zero as a marker",
       std::string_view("\xFF\xD8\xFF\0\xFF\xC0\0\x11\x08\0\x01\0\x01\x01", 14)},
      {"gif of another version", std::string_view("GIF88a\x40\x01\xF0\0\xF7", 11)},
      {"gif of zero height", std::string_view("GIF89a\x40\x01\0\0\xF7", 11)},
      {"riff that is no webp",
       std::string_view("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\0\0\0\0\0\0", 30)},
      {"webp whose first chunk is no image",
       std::string_view("RIFF\0\0\0\0WEBPALPH\x0A\0\0\0\x10\0\0\0\x7F\x07\0\xAF\x04\0", 30)},
      {"lossy webp that is no key frame",
       std::string_view("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\x11\x02\0\x9D\x01\x2A\x80\x07\xB0\x44", 30)},
      {"lossy webp without its start code",
       std::string_view("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\x10\x02\0\x9D\x01\x2B\x80\x07\xB0\x44", 30)},
      {"lossless webp without its signature",
       std::string_view("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2E\x7F\0\x2B\0", 25)},
      {"lossless webp of an unknown version",
       std::string_view("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2F\x7F\0\x2B\x20", 25)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared with nullopt rather than with a zero size: a width or height of zero must not come
    // back as a size either.
    EXPECT_EQ(readImagePixelSize(headerBytes(c.bytes)), std::nullopt);
  }
}

}  // namespace
}  // namespace brivel::platform
