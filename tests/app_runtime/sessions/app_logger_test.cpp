#include "app_runtime/sessions/app_logger.hpp"

#include <gtest/gtest.h>
#include <syslog.h>

#include <functional>
#include <string>

namespace brivel::runtime {
namespace {

// What the system log is handed, read back through the copy syslog also writes to standard
// error while the test's own openlog asks for it.
class SystemLogCopy {
 public:
  SystemLogCopy() { ::openlog("app-logger-test", LOG_PERROR, LOG_USER); }
  ~SystemLogCopy() {
    ::setlogmask(LOG_UPTO(LOG_DEBUG));
    ::closelog();
  }
  SystemLogCopy(const SystemLogCopy&) = delete;
  SystemLogCopy& operator=(const SystemLogCopy&) = delete;

  static std::string written(const std::function<void()>& write) {
    testing::internal::CaptureStderr();
    write();
    return testing::internal::GetCapturedStderr();
  }
};

TEST(AppLogger, WritesTheMessageLiterallyUnderSubsystemAndCategory) {
  SystemLogCopy log;
  ::setlogmask(LOG_UPTO(LOG_DEBUG));
  const struct {
    const char* name;
    std::function<void()> write;
    std::string entry;
  } cases[] = {
      {"format directives stay text", [] { AppLogger::info("c", "%d %s %n %{public}s"); },
       "app.brivel[c]: %d %s %n %{public}s"},
      {"empty category and message", [] { AppLogger::error("", ""); }, "app.brivel[]: "},
      {"warning", [] { AppLogger::warning("bash", "slow"); }, "app.brivel[bash]: slow"},
      {"debug", [] { AppLogger::debug("session-dispatch", "delta"); },
       "app.brivel[session-dispatch]: delta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(SystemLogCopy::written(c.write).find(c.entry), std::string::npos);
  }
}

TEST(AppLogger, MaskedLevelsWriteNothing) {
  SystemLogCopy log;
  ::setlogmask(LOG_UPTO(LOG_INFO));
  EXPECT_EQ(SystemLogCopy::written([] { AppLogger::debug("c", "hidden"); }), "");
  EXPECT_NE(SystemLogCopy::written([] { AppLogger::info("c", "shown"); }).find("shown"),
            std::string::npos);
  // A warning is an error entry: a mask that keeps errors only still lets it through.
  ::setlogmask(LOG_UPTO(LOG_ERR));
  EXPECT_NE(SystemLogCopy::written([] { AppLogger::warning("c", "kept"); }).find("kept"),
            std::string::npos);
}

}  // namespace
}  // namespace brivel::runtime
