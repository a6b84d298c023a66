#include "app/core/key_verifier.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "platform/http/curl_http_client.hpp"
#include "platform/http/local_http_server.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::app {
namespace {

using runtime::APIKeyProvider;
using runtime::APIKeyValidation;

TEST(KeyVerifier, ChecksOffTheMainThreadAndAnswersOnIt) {
  platform::http_test::LocalHttpServer server;
  server.server().Get("/v1/models", [](const httplib::Request& request, httplib::Response& response) {
    response.status = request.get_header_value("Authorization") == "Bearer sk-good" ? 200 : 401;
    response.set_content(R"({"data":[{"id":"m1"},{"id":"m2"}]})", "application/json");
  });
  runtime::ManualMainQueue queue;
  KeyVerifier verifier(std::make_shared<platform::CurlHttpClient>(), queue.executor());
  const auto validate = verifier.validator();

  const struct {
    const char* key;
    APIKeyValidation expected;
  } cases[] = {
      {"sk-good", APIKeyValidation::valid({"m1", "m2"})},
      {"sk-bad", APIKeyValidation::invalid("Vendor rejected the key (401).")},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.key);
    std::optional<APIKeyValidation> result;
    validate(APIKeyProvider::openai, testCase.key, server.url("/v1/"),
             [&result](APIKeyValidation answer) { result = std::move(answer); });
    EXPECT_FALSE(result.has_value()) << "the answer waits for the main thread";
    ASSERT_TRUE(queue.runUntil([&result] { return result.has_value(); }));
    EXPECT_EQ(*result, testCase.expected);
  }
}

}  // namespace
}  // namespace brivel::app
