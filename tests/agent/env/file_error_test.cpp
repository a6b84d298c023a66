/*
 * Checks the error type that file operations throw, together with the small records that
 * environments return. The cases run from building an error and reading back its text, through the
 * code names and their JSON form, to the mapping from errno values and the rules of equality. The
 * tables put each input beside its expected result, and SCOPED_TRACE names the failing row.
 */
#include "agent/env/file_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "agent/env/file_info.hpp"
#include "agent/env/process_result.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

using Code = FileError::Code;

// The path is followed by a colon when it is present, even if it is empty: an empty string gives
// "[invalid] : gone", while nullopt gives "[invalid] gone" without the colon.
TEST(FileError, DescriptionIsCodeThenOptionalPathThenMessage) {
  const struct {
    Code code;
    std::optional<std::string> path;
    const char* text;
  } cases[] = {
      {Code::notFound, "/a/b", "[notFound] /a/b: gone"},
      {Code::permissionDenied, std::nullopt, "[permissionDenied] gone"},
      {Code::notDirectory, "x", "[notDirectory] x: gone"},
      {Code::isDirectory, "/d", "[isDirectory] /d: gone"},
      {Code::invalid, std::string(), "[invalid] : gone"},
      {Code::notSupported, std::nullopt, "[notSupported] gone"},
      {Code::unknown, "/u", "[unknown] /u: gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FileError error(c.code, c.path, "gone");
    EXPECT_STREQ(error.what(), c.text);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.path(), c.path);
    EXPECT_EQ(error.message(), "gone");
  }
}

// The names are a wire format as well as display text, so each one must survive parsing, printing,
// encoding and decoding unchanged.
TEST(FileError, CodeTextsAreExactCaseNames) {
  const char* names[] = {"notFound", "permissionDenied", "notDirectory", "isDirectory",
                         "invalid",  "notSupported",     "unknown"};
  for (const auto* name : names) {
    SCOPED_TRACE(name);
    const auto code = fileErrorCodeFromString(name);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(toString(*code), name);
    EXPECT_EQ(platform::encode(*code), Json(name));
    EXPECT_EQ(platform::decode<Code>(Json(name)), *code);
  }
  // Matching is exact, so a different case, an underscore or an empty text is refused: parsing
  // returns no value, while JSON decoding throws.
  for (const auto* other : {"NotFound", "notfound", "", "not_found"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(fileErrorCodeFromString(other).has_value());
    EXPECT_THROW((void)platform::decode<Code>(Json(other)), platform::JsonDecodingError);
  }
}

// Several errno values share a code, such as EACCES and EPERM, and one without a code of its own,
// such as EIO, becomes unknown. The message keeps the system's own wording, so the detail lost in
// the code stays readable.
TEST(FileError, ClassifiesSystemErrors) {
  const struct {
    int errorNumber;
    Code code;
  } cases[] = {
      {ENOENT, Code::notFound},
      {EACCES, Code::permissionDenied},
      {EPERM, Code::permissionDenied},
      {ENOTDIR, Code::notDirectory},
      {EISDIR, Code::isDirectory},
      {EINVAL, Code::invalid},
      {ENAMETOOLONG, Code::invalid},
      {ENOTSUP, Code::notSupported},
      {EIO, Code::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errorNumber);
    const auto error = FileError::fromErrno(c.errorNumber, "/p");
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.path(), "/p");
    EXPECT_EQ(error.message(), std::strerror(c.errorNumber));
  }
}

TEST(FileError, AbsentPathNeverEqualsEmptyPath) {
  EXPECT_EQ(FileError(Code::invalid, "p", "m"), FileError(Code::invalid, "p", "m"));
  // An operation without a path differs from one given an empty path, and equality must keep the
  // two apart.
  EXPECT_FALSE(FileError(Code::invalid, std::nullopt, "m") == FileError(Code::invalid, "", "m"));
  EXPECT_FALSE(FileError(Code::invalid, "p", "m") == FileError(Code::unknown, "p", "m"));
}

TEST(ExecutionEnvRecords, DefaultsAndEquality) {
  ProcessResult result;
  result.exitCode = 0;
  EXPECT_FALSE(result.cancelled);
  EXPECT_FALSE(result.truncated);

  FileInfo withTime{"/a", "a", false, true, false, 3, 1000};
  FileInfo withoutTime = withTime;
  // Clearing the optional time is the sole change, so the inequality below can come from nothing
  // else.
  withoutTime.modifiedAt.reset();
  EXPECT_NE(withTime, withoutTime);
  FileInfo alsoWithoutTime = withoutTime;
  EXPECT_EQ(withoutTime, alsoWithoutTime);
}

}  // namespace
}  // namespace brivel::agent
