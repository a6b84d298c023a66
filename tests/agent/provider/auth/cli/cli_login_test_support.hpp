#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "agent/config/cli_login_settings.hpp"
#include "agent/config/config_test_support.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/base64.hpp"
#include "platform/http/local_http_server.hpp"

namespace brivel::agent::test {

/// A token endpoint (or the Code Assist service) on 127.0.0.1 that answers every POST to
/// `path` with the status and body the test set, and records each request's body and headers.
class FakeTokenEndpoint {
 public:
  struct Request {
    std::string body;
    std::string contentType;
    std::string authorization;
  };

  explicit FakeTokenEndpoint(std::string path) : path_(std::move(path)) {
    server_.server().Post(path_, [this](const httplib::Request& request, httplib::Response& reply) {
      std::scoped_lock lock(mutex_);
      requests_.push_back({request.body, request.get_header_value("Content-Type"),
                           request.get_header_value("Authorization")});
      const auto index = std::min(requests_.size(), answers_.size()) - 1;
      reply.status = answers_.at(index).status;
      reply.set_content(answers_.at(index).body, "application/json");
    });
  }

  /// The answer to every request from now on (after earlier queued ones).
  void answer(int status, std::string body) {
    std::scoped_lock lock(mutex_);
    answers_.push_back({status, std::move(body)});
  }

  [[nodiscard]] std::string url() const { return server_.url(path_); }
  [[nodiscard]] std::string origin() const { return server_.url(""); }
  [[nodiscard]] std::vector<Request> requests() {
    std::scoped_lock lock(mutex_);
    return requests_;
  }

 private:
  struct Answer {
    int status;
    std::string body;
  };

  std::string path_;
  std::mutex mutex_;
  std::vector<Answer> answers_;
  std::vector<Request> requests_;
  platform::http_test::LocalHttpServer server_;
};

/// An unsigned JSON Web Token whose payload is `payload` (base64url without padding).
inline std::string makeJwt(const std::string& payload) {
  auto encoded = platform::encodeBase64(payload);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  for (auto& character : encoded) {
    if (character == '+') character = '-';
    if (character == '/') character = '_';
  }
  return "eyJhbGciOiJub25lIn0." + encoded + ".sig";
}

inline std::string makeJwtExpiringAt(int64_t exp) {
  return makeJwt(R"({"exp":)" + std::to_string(exp) + "}");
}

inline mode_t fileMode(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

/// The message of the auth(rejected) failure `call` throws; fails the test otherwise.
template <class Call>
std::string rejectedMessage(Call call) {
  try {
    call();
  } catch (const AgentError& error) {
    const auto* auth = error.getIf<AuthFailure>();
    if (auth != nullptr && auth->getIf<AuthFailure::Rejected>() != nullptr) {
      return auth->getIf<AuthFailure::Rejected>()->message;
    }
    ADD_FAILURE() << "unexpected error: " << error.what();
    return {};
  }
  ADD_FAILURE() << "no error";
  return {};
}

}  // namespace brivel::agent::test
