/*
 * Runs the bash, read, write and edit tools against a real PosixExecutionEnv, with real files,
 * pipes, sockets and processes in test directories. The fixture supplies the workspace and the
 * environment; helpers create special files, build edit arguments and turn a result or an error
 * into one string. SwapAfterLookEnv wraps the environment to change what a name refers to between
 * a tool's look and its read. Other tests use sparse files to reach size limits cheaply, and one
 * drives an AgentCore to check how updates behave after an abort.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "agent/env/execution_env_test_support.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/loop/agent_loop_test_support.hpp"
#include "agent/loop/tool_update_mailbox.hpp"
#include "agent/tools/bash_tool.hpp"
#include "agent/tools/edit_tool.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "agent/tools/read_tool.hpp"
#include "agent/tools/support/tool_result_text.hpp"
#include "agent/tools/write_tool.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

// Reads past the tools, so a test sees what is really on disk. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string fileBytes(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::stringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

class ToolsOnPosixEnv : public ::testing::Test {
 protected:
  // Members are built in this order, and env_ takes its paths from both directories, so they must
  // stay declared before it. On destruction the fixture lets go of the environment first.
  TestDirectory workspace_;
  TestDirectory temporary_;
  std::shared_ptr<ExecutionEnv> env_ = std::make_shared<PosixExecutionEnv>(
      workspace_.path(), PosixExecutionEnvSettings{temporary_.path(), 1024 * 1024,
                                                   std::chrono::hours(24)});
};

TEST_F(ToolsOnPosixEnv, OffersTheToolsInOrder) {
  std::vector<std::string> names;
  for (const auto& tool : PosixToolset().makeTools()) names.push_back(tool->name());
  EXPECT_EQ(names, (std::vector<std::string>{"bash", "read", "write", "edit"}));
}

TEST_F(ToolsOnPosixEnv, WritesEditsAndReadsBack) {
  // The directories src and src/new do not exist yet, so this also checks that a write creates
  // missing parents.
  const auto written = WriteTool().execute(
      "c", JSONValue::object({{"path", "src/new/x.txt"}, {"content", "caf\u00e9\nb\n"}}), env_, {},
      nullptr);
  EXPECT_EQ(textOf(written), "Wrote " + workspace_.path() + "/src/new/x.txt");
  EXPECT_EQ(fileBytes(workspace_ / "src/new/x.txt"), "caf\u00e9\nb\n");

  const auto edited = EditTool().execute(
      "c",
      JSONValue::object({{"path", "src/new/x.txt"},
                         {"edits", JSONValue::array({JSONValue::object(
                                       {{"oldText", "b"}, {"newText", "B"}})})}}),
      env_, {}, nullptr);
  EXPECT_EQ(textOf(edited), " 1 caf\u00e9\n-2 b\n+2 B\n");

  const auto read = ReadTool().execute("c", JSONValue::object({{"path", "src/new/x.txt"}}), env_,
                                       {}, nullptr);
  // The file still ends with a line feed, but the read tool leaves the final one out of its text.
  EXPECT_EQ(textOf(read), "caf\u00e9\nB");
}

// A FIFO, a socket, a link to the FIFO and a directory in `directory`; the paths to them.
std::vector<std::string> makeSpecialItems(const TestDirectory& directory) {
  // Callers pick entries by position, so the order of the returned vector matters: pipe, socket,
  // link, directory.
  const auto fifo = directory / "fifo";
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  const auto socketPath = directory / "socket";
  const int socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Zero initialisation together with copying at most size - 1 characters keeps sun_path
  // terminated, because string::copy adds no terminator.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
  // The outcome is kept so that the descriptor can be closed on both paths before anything is
  // thrown. Closing it does not remove the socket's name from the directory, which is what the
  // tests need.
  const bool isBound =
      ::bind(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(socketDescriptor);
  if (!isBound) throw std::runtime_error("bind failed");
  std::filesystem::create_symlink(fifo, directory / "link-to-fifo");
  std::filesystem::create_directory(directory / "directory");
  return {fifo, socketPath, directory / "link-to-fifo", directory / "directory"};
}

JSONValue oneEdit(const std::string& path, const std::string& oldText, const std::string& newText) {
  return JSONValue::object(
      {{"path", path},
       {"edits",
        JSONValue::array({JSONValue::object({{"oldText", oldText}, {"newText", newText}})})}});
}

TEST_F(ToolsOnPosixEnv, EditRefusesWhatIsNotARegularFileOfASaneSize) {
  auto items = makeSpecialItems(workspace_);
  // A character device joins the pipe, the socket, the link and the directory, so five kinds of
  // path must give the same refusal.
  items.push_back("/dev/null");
  for (const auto& path : items) {
    SCOPED_TRACE(path);
    try {
      (void)EditTool().execute("c", oneEdit(path, "a", "b"), env_, {}, nullptr);
      // Reached only if execute returned normally. It records a failure, and the loop goes on to
      // the remaining paths.
      ADD_FAILURE() << "the edit was not refused";
    } catch (const AgentError& error) {
      EXPECT_NE(std::string(error.what()).find("Not a regular file"), std::string::npos);
    }
  }
  // The pipe must still be a pipe: a tool that wrote its result under that name would have left a
  // regular file.
  EXPECT_EQ(std::filesystem::status(workspace_ / "fifo").type(), std::filesystem::file_type::fifo);

  // Sparse: as large as the file system says, without taking the disk.
  const auto large = workspace_ / "large.txt";
  // The unnamed stream is closed at the end of this statement, so the resize below works on a
  // finished file.
  std::ofstream(large) << "a";
  // One byte above the limit is the smallest size that has to be refused.
  std::filesystem::resize_file(large, EditTool::maxEditableBytes + 1);
  try {
    (void)EditTool().execute("c", oneEdit(large, "a", "b"), env_, {}, nullptr);
    ADD_FAILURE() << "the edit was not refused";
  } catch (const AgentError& error) {
    EXPECT_NE(std::string(error.what()).find("at most 10 MB"), std::string::npos);
  }
}

TEST_F(ToolsOnPosixEnv, EditHonoursCancellationAndLeavesTheFileAlone) {
  const auto path = workspace_ / "kept.txt";
  std::ofstream(path) << "before\n";
  const auto signal = std::make_shared<platform::CancellationSignal>();
  // Cancelled before the call starts, so the edit must notice the signal before it writes; the
  // text to replace is present and would otherwise match.
  signal->cancel();
  EXPECT_THROW((void)EditTool().execute("c", oneEdit(path, "before", "after"), env_, {}, signal),
               platform::CancellationError);
  EXPECT_EQ(fileBytes(path), "before\n");
}

TEST_F(ToolsOnPosixEnv, WriteRefusesToReplaceAPipeOrSocket) {
  const auto items = makeSpecialItems(workspace_);
  // The directory, items[3], is left out; this test concerns the pipe, the socket and the link to
  // the pipe.
  for (const auto& path : {items[0], items[1], items[2]}) {
    SCOPED_TRACE(path);
    EXPECT_THROW((void)WriteTool().execute(
                     "c", JSONValue::object({{"path", path}, {"content", "x"}}), env_, {}, nullptr),
                 AgentError);
  }
  EXPECT_EQ(std::filesystem::status(items[0]).type(), std::filesystem::file_type::fifo);
  // symlink_status looks at the entry itself. For the link below this matters: status would follow
  // it and report the pipe, hiding whether the link is still there.
  EXPECT_EQ(std::filesystem::symlink_status(items[1]).type(), std::filesystem::file_type::socket);
  EXPECT_EQ(std::filesystem::symlink_status(items[2]).type(), std::filesystem::file_type::symlink);
}

TEST_F(ToolsOnPosixEnv, ReadRefusesDevicesAndThrowsForMissingFiles) {
  const auto device =
      ReadTool().execute("c", JSONValue::object({{"path", "/dev/zero"}, {"limit", 1}}), env_, {},
                         nullptr);
  // The device is refused by an ordinary result, while the missing file below makes the tool
  // throw.
  EXPECT_EQ(textOf(device), "Not a regular file: /dev/zero");
  EXPECT_THROW((void)ReadTool().execute("c", JSONValue::object({{"path", "missing"}}), env_, {},
                                        nullptr),
               std::exception);
}

// An environment that runs `afterLook` once, right after the first fileInfo: a command that
// swaps names between the read tool's look at a file and its read.
class SwapAfterLookEnv final : public ExecutionEnv {
 public:
  SwapAfterLookEnv(std::shared_ptr<ExecutionEnv> inner, std::function<void()> afterLook)
      : inner_(std::move(inner)), afterLook_(std::move(afterLook)) {}

  [[nodiscard]] FileInfo fileInfo(const std::string& path) const override {
    // The information is taken before the swap and returned after it, so the caller acts on a
    // description that no longer fits the name.
    auto info = inner_->fileInfo(path);
    // exchange empties the hook before it runs, so a second fileInfo, even one made from within
    // the hook, does not swap again. A second swap would put the original file back and spoil the
    // test.
    if (const auto swap = std::exchange(afterLook_, nullptr)) swap();
    return info;
  }
  [[nodiscard]] std::string cwd() const override { return inner_->cwd(); }
  [[nodiscard]] ProcessResult exec(
      const std::string& command, const ExecutionEnvExecOptions& options,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override {
    return inner_->exec(command, options, cancellation);
  }
  [[nodiscard]] ProcessResult execStreaming(
      const std::string& command, const ExecutionEnvExecOptions& options,
      const OutputHandler& onOutput,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override {
    return inner_->execStreaming(command, options, onOutput, cancellation);
  }
  [[nodiscard]] std::string readTextFile(const std::string& path) const override {
    return inner_->readTextFile(path);
  }
  [[nodiscard]] std::string readBinaryFile(const std::string& path) const override {
    return inner_->readBinaryFile(path);
  }
  [[nodiscard]] CappedFileContents readRegularFile(
      const std::string& path, int64_t maxBytes,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override {
    // Reads are forwarded unchanged, so the inner environment opens whatever the name refers to
    // after the swap.
    return inner_->readRegularFile(path, maxBytes, cancellation);
  }
  [[nodiscard]] TextFileLines readTextLines(
      const std::string& path, const TextLineWindow& window,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override {
    return inner_->readTextLines(path, window, cancellation);
  }
  void writeFile(const std::string& path, std::string_view content) const override {
    inner_->writeFile(path, content);
  }
  void appendFile(const std::string& path, std::string_view content) const override {
    inner_->appendFile(path, content);
  }
  [[nodiscard]] std::vector<FileInfo> listDir(const std::string& path) const override {
    return inner_->listDir(path);
  }
  [[nodiscard]] std::string realPath(const std::string& path) const override {
    return inner_->realPath(path);
  }
  [[nodiscard]] bool exists(const std::string& path) const noexcept override {
    return inner_->exists(path);
  }
  void createDir(const std::string& path, bool recursive) const override {
    inner_->createDir(path, recursive);
  }
  void remove(const std::string& path, bool recursive, bool force) const override {
    inner_->remove(path, recursive, force);
  }
  [[nodiscard]] std::string createTempDir(const std::optional<std::string>& prefix) const override {
    return inner_->createTempDir(prefix);
  }
  [[nodiscard]] std::string createTempFile(const std::optional<std::string>& prefix,
                                           const std::optional<std::string>& suffix) const override {
    return inner_->createTempFile(prefix, suffix);
  }
  void cleanup() const noexcept override { inner_->cleanup(); }

 private:
  std::shared_ptr<ExecutionEnv> inner_;
  // Mutable because fileInfo is const in the interface but has to clear the hook.
  mutable std::function<void()> afterLook_;
};

// What the read tool answered: its text, or the text of the error it threw.
std::string toolOutcomeOf(const std::function<AgentToolResult()>& run) {
  // A refusal may arrive as a result or as an AgentError; turning both into a string lets one
  // table cover them. Another type of exception passes through and fails the test.
  try {
    return textOf(run());
  } catch (const AgentError& error) {
    return error.what();
  }
}

// A small image (or text to edit) passes the look; a confined command then exchanges its
// name with a pipe's or a huge file's. The read must go by what it opened, not by what it
// looked at: a pipe is refused without waiting on it, a huge file without reading it.
TEST_F(ToolsOnPosixEnv, ReadOfAnImageOrAnEditGoesByTheFileItOpenedNotTheOneItLookedAt) {
  const auto image = workspace_ / "photo.png";
  // The returned function holds copies of both paths, since it runs later, from inside the
  // environment. RENAME_EXCHANGE swaps two existing names in one step, so calling the function
  // twice restores the first state.
  const auto exchangeWith = [&](const std::string& other) {
    return [image, other] {
      ASSERT_EQ(::renameat2(AT_FDCWD, image.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
    };
  };
  const auto fifo = workspace_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer waits on the pipe as a command would: a read that waited for it gets "10x10" and
  // the end of the pipe, so the test ends whichever way the read goes.
  std::thread writer([fifo] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the whole
    // process. With the signal blocked in this thread, the write merely fails.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // Opening a pipe for writing waits until some reader opens it, so this thread stays here while
    // the tool leaves the pipe alone.
    const int descriptor = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    (void)!::write(descriptor, "10x10", 5);
    ::close(descriptor);
  });
  const auto huge = workspace_ / "huge";
  std::ofstream(huge, std::ios::binary).close();
  // 64 shifted left by 20 is 67,108,864 bytes, above both the edit limit of 10 MB and the read
  // limit of 50 MB; the file is extended without writing data.
  std::filesystem::resize_file(huge, std::uintmax_t{64} << 20);

  const auto read = [](const std::shared_ptr<ExecutionEnv>& env) {
    return ReadTool().execute("c", JSONValue::object({{"path", "photo.png"}}), env, {}, nullptr);
  };
  const auto edit = [](const std::shared_ptr<ExecutionEnv>& env) {
    // The old text matches both the small file and what the writer sends through the pipe, so an
    // edit that wrongly read either would find its match and not fail for another reason.
    const auto change = JSONValue::object({{"oldText", "10x10"}, {"newText", "changed"}});
    return EditTool().execute(
        "c", JSONValue::object({{"path", "photo.png"}, {"edits", JSONValue::array({change})}}),
        env, {}, nullptr);
  };
  // The message names the image's path, because the pipe was reached under that name.
  const auto notRegular = "Read failed at " + image + ": Not a regular file";
  const struct {
    const char* name;
    std::function<AgentToolResult(const std::shared_ptr<ExecutionEnv>&)> call;
    std::string swappedIn;
    std::string outcome;
  } cases[] = {
      {"edit a pipe", edit, fifo, notRegular},
      {"edit a file over the limit", edit, huge,
       "Read failed at " + image +
           ": The file has 67108864 bytes; the edit tool edits files of at most 10 MB"},
      {"read a pipe", read, fifo, notRegular},
      {"read a file over the limit", read, huge,
       "File too large (64MB). Use offset/limit to read in chunks."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew in each round, because the previous round removed it.
    std::ofstream(image, std::ios::binary) << "10x10";
    // The hook fires only once per environment, so each case needs its own wrapper.
    const auto env = std::make_shared<SwapAfterLookEnv>(env_, exchangeWith(c.swappedIn));
    EXPECT_EQ(toolOutcomeOf([&] { return c.call(env); }), c.outcome);
    // The second exchange gives the pipe or the huge file its own name back for the next case.
    // Only then does the image's name refer to the small file again, so the removal below deletes
    // that and not the pipe.
    exchangeWith(c.swappedIn)();
    std::filesystem::remove(image);
  }
  // Should the read have left the pipe alone, the writer still waits for a reader; one held
  // open lets it finish.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The reader stays open until the thread has ended; closing it earlier could leave the write
  // without a reader. The join is also required because destroying a joinable std::thread ends the
  // program.
  writer.join();
  if (reader >= 0) ::close(reader);
}

TEST_F(ToolsOnPosixEnv, ReadsAWindowOfALargeFile) {
  {
    // The inner block closes the stream, and so flushes it, before the tool reads the file.
    std::ofstream file(workspace_ / "big.log", std::ios::binary);
    for (int n = 1; n <= 1'000'000; ++n) file << "line " << n << '\n';
  }
  const auto window = ReadTool().execute(
      "c", JSONValue::object({{"path", "big.log"}, {"offset", 500'000}, {"limit", 3}}), env_, {},
      nullptr);
  // Three lines from 500000 end at 500002, so the notice continues at 500003. The total of 1000000
  // is exact, so lines after the window were counted too.
  EXPECT_EQ(textOf(window),
            "line 500000\nline 500001\nline 500002\n\n"
            "[Showing lines 500000-500002 of 1000000. Use offset=500003 to continue.]");
  EXPECT_EQ(window.details, JSONValue::object({{"path", workspace_ / "big.log"},
                                               {"totalLines", 1'000'000},
                                               {"startLine", 500'000},
                                               {"endLine", 500'002}}));
}

// A command can make a file of terabytes that takes no disk; every byte before a window is
// scanned to find where it starts, so a window past the first line must neither scan it all nor
// outlast a stop.
TEST_F(ToolsOnPosixEnv, AWindowFarIntoAHugeSparseFileIsRefusedAndAStopEndsTheScan) {
  const auto path = workspace_ / "big.txt";
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, std::uintmax_t{8} << 40);
  const auto args = JSONValue::object({{"path", "big.txt"}, {"offset", 2}});
  const auto refused = ReadTool().execute("c", args, env_, {}, nullptr);
  EXPECT_EQ(textOf(refused),
            "Line 2 starts more than 1024MB into the file, further than a read goes to reach an "
            "offset. Use bash to read that far (for example tail -c).");
  // No total and no end line are given, since the scan stopped before either was known.
  EXPECT_EQ(refused.details, JSONValue::object({{"path", path}, {"startLine", 2}}));

  // A stop that comes during the scan: the signal turns cancelled on its third look.
  std::atomic<int> looks{0};
  // The predicate answers false on looks 1 and 2 and true from look 3 on, so the call starts
  // uncancelled and is stopped on the way. The counter is atomic, so it stays right whichever
  // thread asks.
  const auto signal = std::make_shared<platform::CancellationSignal>([&] { return ++looks > 2; });
  EXPECT_THROW((void)ReadTool().execute("c", args, env_, {}, signal), platform::CancellationError);
}

TEST_F(ToolsOnPosixEnv, ReadHoldsAtMostItsByteLimitOfAHugeFile) {
  // 120 MB of zero bytes (a sparse file): one line far past the limits.
  const auto path = workspace_ / "sparse";
  std::ofstream(path, std::ios::binary).close();
  // 120 * 1,048,576 is 125,829,120 bytes, more than twice the 52,428,800 that a read returns.
  std::filesystem::resize_file(path, 120 * 1'048'576);
  const auto read = ReadTool().execute(
      "c", JSONValue::object({{"path", "sparse"}, {"limit", 10}}), env_, {}, nullptr);
  const auto text = textOf(read);
  // 122 is the length of the two notices checked below, 60 and 62 characters with their leading
  // line feeds, so the file's share is exactly the byte limit.
  EXPECT_EQ(text.size(), std::size_t{52'428'800} + 122);
  EXPECT_TRUE(text.ends_with("\n\n[Line 1 is longer than 50MB; only its beginning is shown.]"
                             "\n\n[Showing lines 1-1 of at least 1. Use offset=2 to continue.]"));
  // The key totalLinesAtLeast replaces totalLines because the reading stopped early and the rest
  // of the file may hold more lines.
  EXPECT_EQ(read.details, JSONValue::object({{"path", path},
                                             {"totalLinesAtLeast", 1},
                                             {"startLine", 1},
                                             {"endLine", 1}}));
}

TEST_F(ToolsOnPosixEnv, BashRunsAndKeepsTheFullOutput) {
  const auto ran = BashTool().execute(
      "c", JSONValue::object({{"command", "echo out; echo err >&2; exit 3"}}), env_, {}, nullptr);
  // Both streams are searched for separately, so the test does not depend on the order in which
  // they were merged.
  EXPECT_NE(textOf(ran).find("out\n"), std::string::npos);
  EXPECT_NE(textOf(ran).find("err\n"), std::string::npos);
  EXPECT_TRUE(textOf(ran).starts_with("[exit 3]\n"));

  // 3000 lines with a final line feed split into 3001 pieces, the last one empty. Showing 2000
  // pieces drops 1001, so the text starts at 1002.
  const auto long_ = BashTool().execute("c", JSONValue::object({{"command", "seq 1 3000"}}), env_,
                                        {}, nullptr);
  const auto& details = *long_.details.getIf<JSONValue::Object>();
  const auto path = *details.at("fullOutputPath").getIf<std::string>();
  EXPECT_TRUE(textOf(long_).starts_with("[... 1001 earlier lines truncated. Full output: " + path +
                                        "]\n1002\n"));
  std::string expected;
  for (int i = 1; i <= 3000; ++i) expected += std::to_string(i) + "\n";
  // The file has the complete output, including the lines cut from the result.
  EXPECT_EQ(fileBytes(path), expected);
}

TEST_F(ToolsOnPosixEnv, AbortEndsAChattyCommandWithNoBacklogOfUpdatesToDeliver) {
  testing::ScriptedStream script;
  // The scripted reply asks for the yes command, which writes without end, so only the abort can
  // finish the run.
  script.add(testing::toolReplyEvents(
      {testing::callBlock("c1", "bash", JSONValue::object({{"command", "yes"}}))}));
  AgentCore core{AgentState{"", Model{}, ReasoningLevel::off, {std::make_shared<BashTool>()}},
                 std::nullopt,
                 ToolExecutionMode::parallel,
                 QueueMode::oneAtATime,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 script.fn(),
                 defaultConvertToLlm};
  core.setEnv(env_);
  // A slow listener: the command writes far faster than it takes updates. Deliveries are
  // serialised by the core, so its counters need no lock.
  int updatesBeforeAbort = 0;
  // Counted apart, because the size of the backlog after the abort is what this test measures.
  int updatesAfterAbort = 0;
  std::chrono::steady_clock::time_point abortedAt;
  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    if (event.kind() != AgentLoopEvent::Kind::toolExecutionUpdate) return;
    // Tested before the sleep, so updates after the abort are counted without slowing their
    // delivery.
    if (updatesBeforeAbort == 20) {
      ++updatesAfterAbort;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (++updatesBeforeAbort == 20) {
      abortedAt = std::chrono::steady_clock::now();
      // The abort comes from inside the listener during the 20th update, while the command is
      // still writing.
      core.abort();
    }
  });
  EXPECT_THROW(core.prompt("go", {}), AgentError);
  // Measured once prompt has thrown, so it spans the whole time the stop took. Dividing it by the
  // interval gives a whole number of takes: a stop lasting five and a half intervals allows 5 + 2
  // = 7 updates.
  const auto stopping = std::chrono::steady_clock::now() - abortedAt;
  EXPECT_EQ(updatesBeforeAbort, 20);
  // What the command wrote while the listener was busy was joined into one waiting update,
  // not queued line by line (tens of thousands of them) for the listener to work through
  // after the abort; what it wrote until it was stopped, however long a busy machine took to
  // stop it, came in takes at least kMinTakeInterval apart, each with its output joined into
  // one update, and the close hands over the last.
  EXPECT_LE(updatesAfterAbort, stopping / ToolUpdateMailbox::kMinTakeInterval + 2);
}

TEST_F(ToolsOnPosixEnv, BashCountsEveryDroppedLineWhenTheEnvironmentCutTheOutput) {
  // 30000 numbered lines with a final line feed: 30001 pieces.
  const struct {
    const char* name;
    // Near the end of the output a line such as "30000\n" takes 6 bytes, so 64 KiB keep well over
    // 2000 lines and 4096 bytes only about 682.
    std::size_t retainedBytes;
    // 0 means the number shown is not checked for that row; the sum below still is.
    std::size_t expectedShown;
  } cases[] = {
      {"the kept end holds more lines than are shown", 64 * 1024, 2000},
      {"the kept end holds fewer lines than are shown", 4096, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, because the environment is rebuilt with a different
    // retained size.
    TestDirectory temporary;
    const auto env = std::make_shared<PosixExecutionEnv>(
        workspace_.path(),
        PosixExecutionEnvSettings{temporary.path(), c.retainedBytes, std::chrono::hours(24)});
    const auto ran =
        BashTool().execute("c", JSONValue::object({{"command", "seq 1 30000"}}), env, {}, nullptr);
    const auto text = textOf(ran);
    ASSERT_TRUE(text.starts_with("[... "));
    // The opening "[... " has 5 characters, and stoul stops at the space after the number.
    const auto dropped = std::stoul(text.substr(5));
    EXPECT_NE(text.find(" earlier lines truncated. Full output: "), std::string::npos);
    const auto shown = text.substr(text.find("]\n") + 2);
    // Pieces are line feeds plus one, matching how the tool counts: the text ends with a line
    // feed, so its last piece is empty.
    const auto shownPieces =
        static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n')) + 1;
    if (c.expectedShown != 0) {
      EXPECT_EQ(shownPieces, c.expectedShown);
    }
    // Dropped and shown must cover the whole output, including lines the environment discarded
    // before the tool saw them. In the first row that is 28,001 + 2,000 = 30,001.
    EXPECT_EQ(dropped + shownPieces, 30'001u);
    EXPECT_TRUE(shown.ends_with("\n29999\n30000\n"));
  }
}

}  // namespace
}  // namespace brivel::agent
