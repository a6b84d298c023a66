/*
 * Checks the JSON form of FileOperations in both directions: the key names and their order when
 * written, an equal value when read back, and a JsonDecodingError for input of the wrong shape.
 */
#include "agent/compaction/file_operations.hpp"

#include <gtest/gtest.h>

#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

TEST(FileOperations, JsonRoundTripAndRequiredKeys) {
  const FileOperations operations{{"a.txt"}, {"b.txt", "c.txt"}};
  EXPECT_EQ(platform::dumpJson(platform::encode(operations)),
            R"({"readFiles":["a.txt"],"modifiedFiles":["b.txt","c.txt"]})");
  EXPECT_EQ(platform::decode<FileOperations>(platform::encode(operations)), operations);
  EXPECT_EQ(platform::decode<FileOperations>(
                platform::parseJson(R"({"readFiles":[],"modifiedFiles":[]})")),
            FileOperations{});
  // Empty lists are valid, but a missing key is not the same as an empty list and must throw.
  EXPECT_THROW(
      (void)platform::decode<FileOperations>(platform::parseJson(R"({"readFiles":[]})")),
      platform::JsonDecodingError);
  // A single element that is not a string rejects the whole value instead of being skipped.
  EXPECT_THROW((void)platform::decode<FileOperations>(
                   platform::parseJson(R"({"readFiles":[1],"modifiedFiles":[]})")),
               platform::JsonDecodingError);
}

}  // namespace
}  // namespace brivel::agent
