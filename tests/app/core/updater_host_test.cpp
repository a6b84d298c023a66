/*
 * Checks that a host builds its controller through a factory only on first use and starts it once,
 * then runs a feed updater against a local HTTP server. The host tests count factory, start and
 * check calls in integers kept outside the controller. The feed test starts an updater, runs a
 * hand-driven main queue until one check completes, and only then reads the values the updater
 * publishes.
 */
#include "app/core/updater_host.hpp"

#include <gtest/gtest.h>

#include "app/core/feed_updater.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/http/local_http_server.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::app {
namespace {

// The host owns the controller, so a test has no handle on it and reads the counts through these
// pointers instead; the integers must outlive the controller.
struct CountingController final : UpdaterController {
  int* starts;
  int* checks;
  CountingController(int* startCount, int* checkCount) : starts(startCount), checks(checkCount) {}
  void startUpdater() override { ++*starts; }
  void checkForUpdates() override { ++*checks; }
};

struct Counts {
  int made = 0;
  int starts = 0;
  int checks = 0;
};

// The factory holds the counts by reference, so each test declares its Counts before the host,
// which makes them outlive it.
UpdaterHost countingHost(Counts& counts) {
  return UpdaterHost([&counts] {
    ++counts.made;
    return std::make_unique<CountingController>(&counts.starts, &counts.checks);
  });
}

TEST(UpdaterHost, MakesTheControllerLazilyAndStartsItOnce) {
  Counts counts;
  auto host = countingHost(counts);
  EXPECT_FALSE(host.hasController());
  EXPECT_EQ(counts.made, 0);

  host.start();
  host.start();
  EXPECT_TRUE(host.didStart());
  EXPECT_EQ(counts.made, 1);
  EXPECT_EQ(counts.starts, 1);
}

TEST(UpdaterHost, CheckBeforeStartMakesTheControllerWithoutStartingIt) {
  Counts counts;
  auto host = countingHost(counts);
  host.checkForUpdates();
  EXPECT_EQ(counts.made, 1);
  EXPECT_EQ(counts.starts, 0);
  EXPECT_EQ(counts.checks, 1);
  EXPECT_FALSE(host.didStart());
}

TEST(FeedUpdater, WithoutAFeedChecksNothing) {
  runtime::ManualMainQueue main;
  FeedUpdater updater(std::nullopt, "1.0", std::make_shared<platform::CurlHttpClient>(),
                      main.executor());
  ::testing::internal::CaptureStderr();
  updater.startUpdater();
  // With no feed address, neither call may leave work on the main queue.
  updater.checkForUpdates();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(main.drain(), 0);
  EXPECT_EQ(updater.offeredVersion().value(), std::nullopt);
}

TEST(FeedUpdater, ReportsTheOfferedVersionAndNothingMore) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> offered;
    bool fails;
  };
  // The updater runs as "1.0": a feed naming 2.0 is offered, while 1.0 again gives neither an
  // offer nor an error. The last body is one byte over the limit.
  const std::vector<Case> cases = {
      {"a newer version", R"({"version":"2.0","url":"https://example.invalid/x.sh"})", "2.0", false},
      {"the same version", R"({"version":"1.0"})", std::nullopt, false},
      {"no version", R"({"name":"x"})", std::nullopt, true},
      {"not JSON", "#!/bin/sh\nrm -rf ~", std::nullopt, true},
      {"too large", std::string(FeedUpdater::kMaxFeedBytes + 1, ' '), std::nullopt, true},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    platform::http_test::LocalHttpServer server;
    server.server().Get("/feed.json", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(item.body, "application/json");
    });
    runtime::ManualMainQueue main;
    FeedUpdater updater(server.url("/feed.json"), "1.0", std::make_shared<platform::CurlHttpClient>(),
                        main.executor());
    ::testing::internal::CaptureStderr();
    updater.startUpdater();
    // Starting alone triggers the check. Until the counter reads 1, an empty offer could just mean
    // that no answer has arrived.
    ASSERT_TRUE(main.runUntil([&] { return updater.completedChecks().value() == 1; }));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(updater.offeredVersion().value(), item.offered);
    EXPECT_EQ(updater.lastError().value().has_value(), item.fails);
  }
}

}  // namespace
}  // namespace brivel::app
