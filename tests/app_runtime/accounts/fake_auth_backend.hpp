/*
 * Answers token and logout requests the way a hosted authentication service would, with state the
 * test can set and inspect. A test issues a code bound to a challenge, the client trades code and
 * verifier for a session, and each session's refresh token can then be traded once for the next
 * session. Handlers run on the server's threads while tests call from their own, so one mutex
 * guards the codes, tokens, counters and settings.
 */
#pragma once

#include <openssl/sha.h>

#include <array>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/base64.hpp"
#include "platform/http/local_http_server.hpp"

namespace brivel::runtime {

/// A hosted backend's authentication on 127.0.0.1: it exchanges codes it issued for the PKCE
/// challenge they were issued with, rotates refresh tokens and signs out.
class FakeAuthBackend {
 public:
  FakeAuthBackend() {
    server_.server().Post("/auth/v1/token", [this](const httplib::Request& request,
                                                   httplib::Response& response) {
      // Held for the whole handler, so looking up a code or token and consuming it form one step.
      std::scoped_lock lock(mutex_);
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      const auto grant = request.get_param_value("grant_type");
      if (grant == "pkce") {
        const auto code = body.value("auth_code", std::string());
        const auto found = codes_.find(code);
        // An unknown code and a wrong verifier get the same answer. A wrong verifier returns
        // before the erase, so the code can still be redeemed with the right one.
        if (found == codes_.end() ||
            found->second != challengeOf(body.value("code_verifier", std::string()))) {
          response.status = 400;
          response.set_content(R"({"error_description":"invalid flow state"})", "application/json");
          return;
        }
        codes_.erase(found);
        respondWithSession(response);
        return;
      }
      // `erase` both checks and consumes the token: it returns 1 for a known token and 0 on a
      // second use, which falls through to the 400 below. Other grant types end there too.
      if (grant == "refresh_token" &&
          validRefreshTokens_.erase(body.value("refresh_token", std::string())) > 0) {
        ++refreshCount_;
        respondWithSession(response);
        return;
      }
      response.status = 400;
      response.set_content(R"({"error_description":"Invalid Refresh Token"})", "application/json");
    });
    server_.server().Post("/auth/v1/logout",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            std::scoped_lock lock(mutex_);
                            // Recorded before the failure branch, so a test can see the scope of a
                            // logout that was answered with 500. Neither outcome touches
                            // `validRefreshTokens_`.
                            lastLogoutScope_ = request.get_param_value("scope");
                            if (isLogoutFailing_) {
                              response.status = 500;
                              response.set_content(R"({"msg":"backend down"})", "application/json");
                              return;
                            }
                            response.status = 204;
                          });
  }

  // Computes the PKCE S256 challenge: the raw 32-byte digest, not its hex form, in unpadded
  // base64url. Base64 gives 44 characters ending in one `=`, so 43 remain.
  static std::string challengeOf(const std::string& verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    auto text = platform::encodeBase64(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    for (auto& character : text) {
      if (character == '+') character = '-';
      if (character == '/') character = '_';
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
  }

  /// Issues `code` for the flow whose sign-in page carries `challenge`, as the provider's
  /// sign-in would.
  void issueCode(const std::string& code, const std::string& challenge) {
    // Issuing the same code again replaces its challenge.
    std::scoped_lock lock(mutex_);
    codes_[code] = challenge;
  }
  void addRefreshToken(const std::string& token) {
    std::scoped_lock lock(mutex_);
    validRefreshTokens_.insert(token);
  }
  void setLogoutFailing(bool isFailing) {
    std::scoped_lock lock(mutex_);
    isLogoutFailing_ = isFailing;
  }
  void setExpiresIn(int seconds) {
    std::scoped_lock lock(mutex_);
    expiresIn_ = seconds;
  }
  int refreshCount() {
    std::scoped_lock lock(mutex_);
    return refreshCount_;
  }
  std::string lastLogoutScope() {
    std::scoped_lock lock(mutex_);
    return lastLogoutScope_;
  }
  std::string origin() const { return server_.url(""); }
  int requestCount() const { return server_.requestCount(); }

 private:
  // The caller must hold `mutex_`, which is not recursive. Code exchanges and refreshes share one
  // counter: a first exchange returns `a1` and `r1`, and refreshing with `r1` returns `a2` and
  // `r2` while `refreshCount_` becomes 1.
  void respondWithSession(httplib::Response& response) {
    ++issued_;
    const auto refresh = "r" + std::to_string(issued_);
    validRefreshTokens_.insert(refresh);
    nlohmann::json session = {{"access_token", "a" + std::to_string(issued_)},
                              {"refresh_token", refresh},
                              {"expires_in", expiresIn_},
                              {"user", {{"id", "user-1"}, {"email", "u@example.com"}}}};
    response.set_content(session.dump(), "application/json");
  }

  platform::http_test::LocalHttpServer server_;
  std::mutex mutex_;
  std::map<std::string, std::string> codes_;
  std::set<std::string> validRefreshTokens_;
  int issued_ = 0;
  int refreshCount_ = 0;
  int expiresIn_ = 3600;
  bool isLogoutFailing_ = false;
  std::string lastLogoutScope_;
};

}  // namespace brivel::runtime
