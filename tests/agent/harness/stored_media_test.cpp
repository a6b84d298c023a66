// Media bytes of stored history stay in their segment: the reader leaves their place, and the
// bytes are read back, as they were written, where they are needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/direct_event_entry_decoding.hpp"
#include "agent/harness/event_log_test_support.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/messages/content_block.hpp"
#include "agent/messages/stored_media_bytes.hpp"
#include "agent/messages/stored_media_error.hpp"
#include "platform/base64.hpp"
#include "platform/image_pixel_size.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using history_testing::readBytes;
using history_testing::ScratchDirectory;
using history_testing::writeBytes;

// Bytes whose base64 holds many "/" (0xFF gives "////"), which the writer escapes as "\/".
std::vector<uint8_t> imageBytes(std::size_t size, uint8_t seed) {
  // The value at an index depends only on that index and the seed, so a shorter run with the same
  // seed is a prefix of a longer one. In each whole group of three the leading 0xFF makes the
  // first base64 character "/", so at least one character in four is a slash.
  std::vector<uint8_t> bytes(size);
  for (std::size_t index = 0; index < size; ++index) {
    bytes[index] = index % 3 == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(index * 7 + seed);
  }
  return bytes;
}

AgentContent image(std::vector<uint8_t> bytes) {
  return AgentContent::image({AgentMedia::Source::bytes(std::move(bytes)), "image/png", {}});
}

// A log holding a prompt with `promptImage` and a tool's result with `resultImage`, read back.
struct StoredImages {
  ScratchDirectory scratch;
  std::filesystem::path segment;
  std::vector<AgentEventEntry> entries;
  std::vector<std::string> lines;  // the entries' lines, as stored

  // Both entries go through a real log, so what the tests see has been written to disk and decoded
  // again. The prompt comes first and the tool's result second, and the accessors below count on
  // that order.
  StoredImages(const std::vector<uint8_t>& promptImage, const std::vector<uint8_t>& resultImage) {
    AgentSessionMetadata session;
    session.id = AgentSessionID{"s1"};
    session.cwd = "/w";
    JSONLAgentEventLog log(scratch.path() / "events", session);
    (void)log.append(
        AgentEvent::prompted(
            {TurnID("t1"), "m1", {AgentContent::text("What is wrong?"), image(promptImage)}}),
        std::nullopt);
    const auto last =
        log.append(AgentEvent::toolCallExecutionCompleted(
                       {ToolCallID("c1"), ToolCallResult::success({image(resultImage)})}),
                   std::nullopt);
    segment = log.root() / *log.loadManifest().segments.at(0).path;
    // The result's entry is the last one appended, and the limit of 10 is above the two entries,
    // so both come back, the prompt first.
    entries = log.loadLatestDurables(last.id, 10);
    const auto bytes = readBytes(segment);
    // The first line of the segment is skipped, since it is no entry. Each kept line includes its
    // newline, so that it can be compared whole with what the encoder returns; the walk relies on
    // the last line ending in one too.
    for (std::size_t start = bytes.find('\n') + 1; start < bytes.size();) {
      const auto end = bytes.find('\n', start);
      lines.push_back(bytes.substr(start, end - start + 1));
      start = end + 1;
    }
  }

  [[nodiscard]] const AgentMedia::Source& promptSource() const {
    return entries.at(0).event.getIf<Prompted>()->content.at(1).mediaIf()->source;
  }
  [[nodiscard]] const AgentMedia::Source& resultSource() const {
    const auto* completed = entries.at(1).event.getIf<ToolCallExecutionCompleted>();
    return completed->result.contentIf()->at(0).mediaIf()->source;
  }
};

TEST(StoredMedia, LargeBytesStayInTheSegmentAndComeBackAsWritten) {
  // The two sizes lie on either side of the limit above which the reader leaves bytes in the file:
  // 40,000 bytes are left there and 1,000 are decoded at once.
  const auto large = imageBytes(40'000, 1);
  const auto small = imageBytes(1'000, 2);
  const StoredImages stored(large, small);
  ASSERT_EQ(stored.entries.size(), 2U);

  const auto* place = stored.promptSource().storedIf();
  ASSERT_NE(place, nullptr) << "large bytes are left in the file";
  EXPECT_EQ(place->path, stored.segment);
  EXPECT_EQ(place->decodedSize, large.size());
  // read() decodes, while readText() gives the base64 with the writer's escapes taken out again,
  // so both match although the file holds "\/" for each slash.
  EXPECT_EQ(place->read(), large);
  EXPECT_EQ(place->readText(), platform::encodeBase64(large));
  EXPECT_EQ(*stored.promptSource().loadBytes(), large);

  ASSERT_EQ(stored.resultSource().kind(), AgentMedia::Source::Kind::bytes) << "small ones are read";
  EXPECT_EQ(*stored.resultSource().bytesIf(), small);

  // Written again, an entry is the very line it was read from.
  for (std::size_t index = 0; index < stored.entries.size(); ++index) {
    EXPECT_EQ(encodeEventSegmentLine(AgentEventSegmentLine{stored.entries[index]}),
              stored.lines.at(index));
  }

  // A request carries the base64 the file holds.
  const auto block = stored.entries[0].event.getIf<Prompted>()->content[1].toContentBlock();
  ASSERT_NE(block.getIf<ContentBlock::Image>(), nullptr);
  EXPECT_EQ(block.getIf<ContentBlock::Image>()->data, platform::encodeBase64(large));
}

// A JPEG of `width` x `height` whose frame header follows an Exif block asking for
// `orientation` and `metadata` bytes of other application segments (a thumbnail, a colour
// profile), its scan filling it up to at least 40,000 bytes; much of its base64 is escaped "/".
std::vector<uint8_t> jpegBytes(uint16_t width, uint16_t height, std::size_t metadata,
                               uint8_t orientation = 1) {
  std::vector<uint8_t> bytes{0xFF, 0xD8,
                             // APP1 of 34 bytes: a big-endian TIFF header and one directory
                             // holding the orientation as one short.
                             0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0x00, 0x00, 'M', 'M',
                             0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00,
                             0x03, 0x00, 0x00, 0x00, 0x01, 0x00, orientation, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00};
  constexpr std::size_t kSegment = 1'000;
  // Each pass adds 1,002 bytes: a two-byte marker and a segment whose length field, 1,000 or 0x03
  // 0xE8, counts its own two bytes and so leaves 998 for the payload. A `metadata` of 20,000 takes
  // 20 passes and puts the frame header 20,078 bytes into the image.
  for (std::size_t written = 0; written < metadata; written += kSegment) {
    bytes.insert(bytes.end(), {0xFF, 0xE2, kSegment >> 8, kSegment & 0xFF});
    const auto payload = imageBytes(kSegment - 2, 8);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }
  // Height stands before width, each with its high byte first: 1280 x 720 is written 0x02 0xD0
  // 0x05 0x00.
  bytes.insert(bytes.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8),
                             static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                             static_cast<uint8_t>(width), 0x03});
  // The maximum is at least 1,000 above the current size, so the subtraction cannot wrap. After
  // 2,000 bytes of metadata the image has 2,052 bytes and the scan adds 37,948; after 70,000 it
  // has 70,188 and the scan adds just 1,000.
  const auto scan = imageBytes(std::max<std::size_t>(40'000, bytes.size() + 1'000) - bytes.size(), 9);
  bytes.insert(bytes.end(), scan.begin(), scan.end());
  return bytes;
}

// The frame header's distance from the start decides: at 70,178 bytes it is still found, at
// 1,102,238 it is not and the size stays empty. An unknown size is no error, and the bytes can
// still be read back. Orientation 6 sets the third member, while width and height stay as the
// frame header has them.
TEST(StoredMedia, ImagesLeftInTheFileKeepTheSizeTheirHeaderGives) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<platform::ImagePixelSize> size;
  } cases[] = {
      {"jpeg after short metadata", jpegBytes(1280, 720, 2'000),
       platform::ImagePixelSize{1280, 720}},
      {"jpeg whose frame lies past the first few kilobytes", jpegBytes(1280, 720, 20'000),
       platform::ImagePixelSize{1280, 720}},
      // A phone's photo: turned by its Exif block, its frame far past the first bytes.
      {"turned jpeg with a long header", jpegBytes(4032, 3024, 70'000, 6),
       platform::ImagePixelSize{4032, 3024, true}},
      {"jpeg whose header runs past a megabyte", jpegBytes(1280, 720, 1'100'000), std::nullopt},
      {"bytes that are no image", imageBytes(40'000, 10), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StoredImages stored(c.bytes, imageBytes(10, 11));
    const auto* place = stored.promptSource().storedIf();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->pixelSize, c.size);
    EXPECT_EQ(place->read(), c.bytes);
  }
}

TEST(StoredMedia, OnlyPlainBase64InALineWithAPlaceIsLeftInTheFile) {
  // 30,000 is a multiple of three, so the base64 has 40,000 characters and no padding.
  const auto bytes = imageBytes(30'000, 3);
  const auto base64 = platform::encodeBase64(bytes);
  std::string escapedSolidus;  // as the writer writes it
  std::string escapedLetter;   // an escape the writer never writes: read in full
  for (const char character : base64) {
    escapedSolidus += character == '/' ? std::string("\\/") : std::string(1, character);
    // The last byte of each group of three runs through all 256 values, so "A" does occur and this
    // text really holds the escape.
    escapedLetter += character == 'A' ? std::string("\\u0041") : std::string(1, character);
  }
  const auto lineWith = [](const std::string& text) {
    return R"({"event":{"prompted":{"_0":{"content":[{"image":{"_0":{"mediaType":"image/png",)"
           R"("source":{"bytes":{"_0":")" +
           text +
           R"("}}}}}],"turnId":"t"}}},"id":"e1","sessionId":"s",)"
           R"("timestamp":"2025-01-31T12:00:05Z","type":"entry"})";
  };
  const std::filesystem::path path = "/nowhere/segment.jsonl";
  const struct {
    const char* name;
    std::string line;
    std::optional<StoredLinePlace> place;
    AgentMedia::Source::Kind kind;
  } cases[] = {
      {"escaped solidus", lineWith(escapedSolidus), StoredLinePlace{path, 100},
       AgentMedia::Source::Kind::stored},
      {"plain solidus", lineWith(base64), StoredLinePlace{path, 100},
       AgentMedia::Source::Kind::stored},
      {"other escape", lineWith(escapedLetter), StoredLinePlace{path, 100},
       AgentMedia::Source::Kind::bytes},
      {"no place", lineWith(escapedSolidus), std::nullopt, AgentMedia::Source::Kind::bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = decodeEventSegmentLine(c.line, c.place);
    const auto* entry = std::get_if<AgentEventEntry>(&read.record);
    ASSERT_NE(entry, nullptr);
    const auto& source = entry->event.getIf<Prompted>()->content.at(0).mediaIf()->source;
    EXPECT_EQ(source.kind(), c.kind);
    if (const auto* place = source.storedIf()) {
      // The sought text is seven characters long, and the quote at its end sets it apart from the
      // earlier "_0" members, whose values are objects. So `start` is the first base64 character.
      const auto start = c.line.find(R"({"_0":")") + 7;
      EXPECT_EQ(place->offset, 100 + start);
      // The length counts characters as stored, backslashes included, whereas decodedSize is
      // 30,000 with or without them.
      EXPECT_EQ(place->length, c.line.find('"', start) - start);
      EXPECT_EQ(place->decodedSize, bytes.size());
    } else {
      EXPECT_EQ(*source.bytesIf(), bytes);
    }
  }
}

TEST(StoredMedia, SourcesCompareByPlaceWithoutReadingAndElseByContent) {
  const auto large = imageBytes(40'000, 4);
  const StoredImages first(large, imageBytes(10, 5));
  const StoredImages second(large, imageBytes(10, 5));
  const auto& here = first.promptSource();
  const auto& there = second.promptSource();
  auto other = large;
  // The last index, 39,999, is a multiple of three, so the byte turns from 0xFF to 0xFE. The size
  // stays the same, and only comparing the content to its end can tell the two apart.
  other.back() ^= 1;
  EXPECT_EQ(here, there) << "two files, equal bytes";
  EXPECT_EQ(here, AgentMedia::Source::bytes(large));
  EXPECT_NE(here, AgentMedia::Source::bytes(other));
  EXPECT_NE(here, AgentMedia::Source::bytes(imageBytes(39'999, 4)));

  // With the file gone, equality can hold only where no reading is needed.
  std::filesystem::remove(first.segment);
  EXPECT_EQ(here, AgentMedia::Source::stored(*here.storedIf())) << "one place, not read";
  EXPECT_NE(here, there) << "bytes that cannot be read equal no others";
  EXPECT_NE(here, AgentMedia::Source::bytes(large));
}

TEST(StoredMedia, BytesThatCanNoLongerBeReadFailWhereTheyAreNeeded) {
  const auto large = imageBytes(40'000, 6);
  const struct {
    const char* name;
    void (*damage)(const std::filesystem::path& segment, const StoredMediaBytes& place);
    StoredMediaError::Kind kind;
  } cases[] = {
      {"deleted", [](const auto& segment, const auto&) { std::filesystem::remove(segment); },
       StoredMediaError::Kind::unreadable},
      {"truncated",
       [](const auto& segment, const auto& place) {
         // The cut falls in the middle of the base64, so the place reaches beyond the end of the
         // file.
         std::filesystem::resize_file(segment, place.offset + place.length / 2);
       },
       StoredMediaError::Kind::unreadable},
      {"changed",
       [](const auto& segment, const auto& place) {
         auto bytes = readBytes(segment);
         // "!" is no base64 character and the file keeps its length, so the text can be read in
         // full but not decoded. This separates damage from a failed read.
         bytes[place.offset + 10] = '!';
         writeBytes(segment, bytes);
       },
       StoredMediaError::Kind::corrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StoredImages stored(large, imageBytes(10, 7));
    const auto& source = stored.promptSource();
    // The entries are read before the damage is done, so the place was good when it was taken and
    // the failure can appear only on use.
    c.damage(stored.segment, *source.storedIf());
    const auto content = stored.entries[0].event.getIf<Prompted>()->content[1];
    // ADD_FAILURE does not end the test, so the remaining uses are tried as well. An exception of
    // another type is not caught here and fails the test.
    const auto expectFailure = [&](const auto& use) {
      try {
        use();
        ADD_FAILURE() << "no StoredMediaError";
      } catch (const StoredMediaError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_NE(std::string(error.what()).find(stored.segment.string()), std::string::npos);
      }
    };
    expectFailure([&] { (void)source.loadBytes(); });
    expectFailure([&] { (void)content.toContentBlock(); });
    expectFailure([&] { (void)platform::encode(source); });
  }
  const auto unreadable = StoredMediaError::unreadable("/h/events/000000-a.jsonl");
  EXPECT_STREQ(unreadable.what(),
               "The stored media in /h/events/000000-a.jsonl can no longer be read.");
  EXPECT_STREQ(StoredMediaError::corrupted("/h/s.jsonl").what(),
               "The stored media in /h/s.jsonl has been damaged.");
}

}  // namespace
}  // namespace brivel::agent
