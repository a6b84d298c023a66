/*
 * Pins down an environment that offers neither commands nor files: each attempt to run something,
 * or to read, write, list or create something, must throw a FileError with the code notSupported.
 * One helper runs a call and compares the error's code, path and full text, so a case takes a
 * single line. The second test covers the calls that answer without throwing.
 */
#include "agent/env/default_execution_env.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "agent/env/file_error.hpp"

namespace brivel::agent {
namespace {

// Takes the call as a closure so that it runs inside the try block here. A call that returns is
// reported with ADD_FAILURE, which lets the cases after it run as well.
void expectRefusal(const std::function<void()>& operation, const std::optional<std::string>& path,
                   const std::string& text) {
  try {
    operation();
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), FileError::Code::notSupported);
    EXPECT_EQ(error.path(), path);
    EXPECT_EQ(error.what(), text);
  }
}

TEST(DefaultExecutionEnv, RefusesEveryCommandAndFileOperation) {
  const DefaultExecutionEnv env;
  const std::string path = "/etc/hosts";
  const std::string fileText = "[notSupported] /etc/hosts: fs not supported in DefaultExecutionEnv";
  const std::string noPathText = "[notSupported] fs not supported in DefaultExecutionEnv";
  const std::string execText = "[notSupported] exec not supported in DefaultExecutionEnv";

  // Refusal has to come before any output, so the streaming callback records whether it was ever
  // entered.
  bool isOutputCalled = false;
  expectRefusal([&] { (void)env.exec("ls", {}, nullptr); }, std::nullopt, execText);
  expectRefusal(
      [&] {
        (void)env.execStreaming(
            "ls", {}, [&](std::string_view) { isOutputCalled = true; }, nullptr);
      },
      std::nullopt, execText);
  EXPECT_FALSE(isOutputCalled);

  expectRefusal([&] { (void)env.readTextFile(path); }, path, fileText);
  expectRefusal([&] { (void)env.readBinaryFile(path); }, path, fileText);
  expectRefusal([&] { (void)env.readTextLines(path, TextLineWindow{}, nullptr); }, path, fileText);
  expectRefusal([&] { env.writeFile(path, "x"); }, path, fileText);
  expectRefusal([&] { env.appendFile(path, "x"); }, path, fileText);
  expectRefusal([&] { (void)env.fileInfo(path); }, path, fileText);
  expectRefusal([&] { (void)env.listDir(path); }, path, fileText);
  expectRefusal([&] { (void)env.realPath(path); }, path, fileText);
  expectRefusal([&] { env.createDir(path, true); }, path, fileText);
  expectRefusal([&] { env.remove(path, true, true); }, path, fileText);
  // The caller names no path here, so the error carries nullopt and its text goes from the code
  // straight to the message.
  expectRefusal([&] { (void)env.createTempDir("p"); }, std::nullopt, noPathText);
  expectRefusal([&] { (void)env.createTempFile("p", ".txt"); }, std::nullopt, noPathText);
}

TEST(DefaultExecutionEnv, CwdIsRootExistsIsFalseAndCleanupReturns) {
  const DefaultExecutionEnv env;
  EXPECT_EQ(env.cwd(), "/");
  // Existence is a question with an answer, so it yields false instead of throwing, even for the
  // root that cwd() reports.
  EXPECT_FALSE(env.exists("/"));
  EXPECT_FALSE(env.exists("/etc/hosts"));
  env.cleanup();
}

}  // namespace
}  // namespace brivel::agent
