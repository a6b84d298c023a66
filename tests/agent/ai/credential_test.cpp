#include "agent/ai/credential.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

std::string readCredentialFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/credential/" + name);
  std::stringstream text;
  text << file.rdbuf();
  auto content = text.str();
  while (!content.empty() && content.back() == '\n') content.pop_back();
  return content;
}

Credential readCredential(const std::string& json) {
  return platform::decode<Credential>(platform::parseJson(json));
}

std::string write(const Credential& credential) {
  return platform::dumpJson(platform::encode(credential));
}

TEST(Credential, StoredFormsRoundTripByteForByte) {
  const struct {
    std::string fixture;
    Credential credential;
  } cases[] = {
      {"api_key.json", Credential::apiKey("sk-test")},
      {"api_key_with_base_url.json",
       Credential::apiKey("sk-ant-test", "https://proxy.example.com/v1")},
      {"oauth_with_project.json", Credential::oauth("ya29.access", "1//refresh", 1767225600,
                                                    {{"project_id", "my-project-123"}})},
      {"oauth_bare.json", Credential::oauth("bare-key", "", 0)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.fixture);
    const auto stored = readCredentialFixture(testCase.fixture);
    EXPECT_EQ(readCredential(stored), testCase.credential);
    EXPECT_EQ(write(testCase.credential), stored);
  }
}

TEST(Credential, ReadsLeniently) {
  const struct {
    std::string json;
    std::string writtenBack;
  } cases[] = {
      {R"({"type":"api_key","key":"k","base_url":null})", R"({"type":"api_key","key":"k"})"},
      {R"({"key":"k","access_token":"a","type":"api_key","extra":1})",
       R"({"type":"api_key","key":"k"})"},
      {R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":5,"metadata":{}})",
       R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":5})"},
      {R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":5,"metadata":null})",
       R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":5})"},
      {R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":-7,"key":"k"})",
       R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":-7})"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.json);
    EXPECT_EQ(write(readCredential(testCase.json)), testCase.writtenBack);
  }
}

TEST(Credential, RefusesWhatItCannotRead) {
  const struct {
    std::string json;
    JsonDecodingError::Kind kind;
    std::string description;
  } cases[] = {
      {R"({"type":"API_KEY","key":"k"})", JsonDecodingError::Kind::dataCorrupted,
       "unknown credential type: API_KEY"},
      {R"({"type":"OAuth","access_token":"a","refresh_token":"r","expires_at":1})",
       JsonDecodingError::Kind::dataCorrupted, "unknown credential type: OAuth"},
      {R"({"key":"k"})", JsonDecodingError::Kind::keyNotFound,
       "No value associated with key \"type\"."},
      {R"({"type":"oauth","access_token":"a","refresh_token":"r"})",
       JsonDecodingError::Kind::keyNotFound, "No value associated with key \"expires_at\"."},
      {R"({"type":"api_key"})", JsonDecodingError::Kind::keyNotFound,
       "No value associated with key \"key\"."},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.json);
    try {
      (void)readCredential(testCase.json);
      ADD_FAILURE() << "read";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), testCase.kind);
      EXPECT_EQ(error.description(), testCase.description);
    }
  }
  for (const auto* json : {
           R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":1.5})",
           R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":1e30})",
           R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":"1"})",
           R"({"type":"oauth","access_token":"a","refresh_token":"r","expires_at":1,)"
           R"("metadata":{"project_id":3}})",
           R"({"type":"api_key","key":7})",
       }) {
    SCOPED_TRACE(json);
    EXPECT_THROW((void)readCredential(json), JsonDecodingError);
  }
}

TEST(Credential, TokenAndBaseURLComeFromTheirCaseOnly) {
  const auto apiKey = Credential::apiKey("key", "https://base");
  EXPECT_EQ(apiKey.token(), "key");
  EXPECT_EQ(apiKey.baseURL(), "https://base");

  const auto oauth =
      Credential::oauth("access", "refresh", 1, {{"base_url", "https://in-metadata"}});
  EXPECT_EQ(oauth.token(), "access");
  EXPECT_EQ(oauth.baseURL(), std::nullopt);

  EXPECT_NE(Credential::apiKey("k"), Credential::apiKey("k", "https://base"));
  EXPECT_NE(Credential::apiKey("k"), Credential::oauth("k", "", 0));
}

}  // namespace
}  // namespace brivel::agent
