/*
 * Checks that credentials are kept in a keychain as compact JSON, one item per provider ID under a
 * service name, and that failures become storage errors with exact wording. Tests of stored data
 * use the in-memory keychain, while tests of failures use a mock that throws scripted
 * KeychainErrors. The wording separates an item that cannot be decoded, a keychain call that
 * failed with a status, and a keychain service that cannot be reached. In that last case reads and
 * listings come back empty, while writes and deletions still throw.
 */
#include "agent/provider/auth/keychain_auth_credential_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/keychain/keychain_error.hpp"

namespace brivel::agent {
namespace {

using platform::KeychainError;
using ::testing::Throw;

constexpr auto kKeychainService = "app.brivel.test.providers";

// Lets a test choose the error each keychain call throws, including which operation and status it
// names.
class MockKeychain final : public platform::Keychain {
 public:
  MOCK_METHOD(std::optional<std::string>, read, (const std::string&, const std::string&),
              (override));
  MOCK_METHOD(void, write, (const std::string&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(bool, remove, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::vector<std::string>, accounts, (const std::string&), (override));
};

// The storage failure an operation throws, as the user sees it.
template <class Call>
std::string failureText(const Call& call) {
  // Only AgentError is caught, so a KeychainError that the store passed on untranslated would
  // escape and fail the test.
  try {
    call();
  } catch (const AgentError& error) {
    EXPECT_EQ(error.kind(), AgentError::Kind::storage);
    return error.what();
  }
  ADD_FAILURE() << "no error";
  return {};
}

TEST(KeychainAuthCredentialStore, KeepsCompactJsonUnderServiceAndProviderId) {
  auto keychain = std::make_shared<platform::InMemoryKeychain>();
  KeychainAuthCredentialStore store(keychain, kKeychainService);

  // An absent item is an empty result, not an error.
  EXPECT_EQ(store.readCredential("openai"), std::nullopt);
  store.writeCredential(Credential::apiKey("sk-1", "https://base"), "openai");
  // Reads the keychain directly to pin the stored text itself: field order, names and the lack of
  // spaces. A round trip through the store would not notice a change of format.
  EXPECT_EQ(keychain->read(kKeychainService, "openai"),
            R"({"type":"api_key","key":"sk-1","base_url":"https://base"})");
  // A second write for the same provider replaces the item, even with another credential type, so
  // the listing below still has one entry.
  store.writeCredential(Credential::oauth("a", "r", 9), "openai");
  EXPECT_EQ(store.readCredential("openai"), Credential::oauth("a", "r", 9));
  EXPECT_EQ(store.providerIds(), std::vector<std::string>{"openai"});

  EXPECT_TRUE(store.deleteCredential("openai"));
  // The result tells whether an item was there to delete, so repeating the deletion gives false
  // instead of an error.
  EXPECT_FALSE(store.deleteCredential("openai"));
  EXPECT_TRUE(store.providerIds().empty());
}

TEST(KeychainAuthCredentialStore, UndecodableItemFailsToReadButIsListedAndRemovable) {
  auto keychain = std::make_shared<platform::InMemoryKeychain>();
  KeychainAuthCredentialStore store(keychain, kKeychainService);
  // The rows fail at successive stages of decoding: text that is not JSON, JSON with an unknown
  // type, and a known type that lacks its key.
  const struct {
    std::string data;
    std::string text;
  } cases[] = {
      {"sk-plain-secret",
       "Read failed at keychain:google: credential decode failed: dataCorrupted: The given data "
       "was not valid JSON."},
      {R"({"type":"bearer","key":"k"})",
       "Read failed at keychain:google: credential decode failed: dataCorrupted: unknown "
       "credential type: bearer"},
      {R"({"type":"api_key"})",
       "Read failed at keychain:google: credential decode failed: keyNotFound at key: No value "
       "associated with key \"key\"."},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.data);
    // Written past the store, whose own write takes a Credential and so cannot produce these
    // items.
    keychain->write(kKeychainService, "google", testCase.data);
    // The exact match also shows that the raw item, which may be a key pasted in as plain text, is
    // not repeated in the message.
    EXPECT_EQ(failureText([&] { (void)store.readCredential("google"); }), testCase.text);
  }
  // Listing and deletion do not decode the item, so a user can still find and remove one that
  // cannot be read.
  EXPECT_EQ(store.providerIds(), std::vector<std::string>{"google"});
  EXPECT_TRUE(store.deleteCredential("google"));
}

TEST(KeychainAuthCredentialStore, KeychainFailuresNameTheCallAndStatus) {
  auto keychain = std::make_shared<MockKeychain>();
  KeychainAuthCredentialStore store(keychain, kKeychainService);
  using Operation = KeychainError::Operation;

  // The two actions are used up in order, so the first read meets a locked keyring and the second
  // an item that is not data.
  EXPECT_CALL(*keychain, read(kKeychainService, "openai"))
      .WillOnce(Throw(KeychainError::locked(Operation::read)))
      .WillOnce(Throw(KeychainError::nonDataItem()));
  EXPECT_EQ(failureText([&] { (void)store.readCredential("openai"); }),
            "Read failed at keychain:openai: SecItemCopyMatching OSStatus -25308: the keyring "
            "is locked; unlock it and try again");
  EXPECT_EQ(failureText([&] { (void)store.readCredential("openai"); }),
            "Read failed at keychain:openai: SecItemCopyMatching returned non-data item");

  // The expected JSON has no base_url field, which is left out when the credential has none. The
  // two errors name different operations, and the text follows them: update gives SecItemUpdate
  // with -36, add gives SecItemAdd with -25308.
  EXPECT_CALL(*keychain,
              write(kKeychainService, "openai", R"({"type":"api_key","key":"sk-secret"})"))
      .WillOnce(Throw(KeychainError::failed(Operation::update, "D-Bus call failed")))
      .WillOnce(Throw(KeychainError::locked(Operation::add)));
  const auto credential = Credential::apiKey("sk-secret");
  const auto updateText = failureText([&] { store.writeCredential(credential, "openai"); });
  EXPECT_EQ(updateText,
            "Write failed at keychain:openai: SecItemUpdate OSStatus -36: D-Bus call failed");
  EXPECT_EQ(failureText([&] { store.writeCredential(credential, "openai"); }),
            "Write failed at keychain:openai: SecItemAdd OSStatus -25308: the keyring is "
            "locked; unlock it and try again");
  // The key was part of the JSON handed to the keychain, so this guards against a message that
  // quotes what it tried to write.
  EXPECT_EQ(updateText.find("sk-secret"), std::string::npos);

  // A failed deletion is also worded as "Write failed"; only SecItemDelete tells it apart.
  EXPECT_CALL(*keychain, remove(kKeychainService, "openai"))
      .WillOnce(Throw(KeychainError::failed(Operation::remove, "denied")));
  EXPECT_EQ(failureText([&] { (void)store.deleteCredential("openai"); }),
            "Write failed at keychain:openai: SecItemDelete OSStatus -36: denied");

  // Listing has no error path here: an unreachable service simply gives no provider IDs.
  EXPECT_CALL(*keychain, accounts(kKeychainService))
      .WillOnce(Throw(KeychainError::serviceUnavailable(Operation::list, "no bus")));
  EXPECT_TRUE(store.providerIds().empty());
}

// Without a Secret Service on the bus nothing can be stored either, so a lookup finds nothing
// and says why, in plain words and once for all lookups; writing still fails, since a key must
// never land in clear, and says where a key can go instead.
TEST(KeychainAuthCredentialStore, UnreachableKeychainHoldsNothingAndSaysSoOnce) {
  auto keychain = std::make_shared<MockKeychain>();
  std::vector<std::string> diagnostics;
  KeychainAuthCredentialStore store(keychain, kKeychainService,
                                    [&](const std::string& line) { diagnostics.push_back(line); });
  using Operation = KeychainError::Operation;
  // Matches any account and keeps throwing, so the store itself has to hold back the repeated
  // diagnostics.
  EXPECT_CALL(*keychain, read(kKeychainService, ::testing::_))
      .WillRepeatedly(Throw(KeychainError::serviceUnavailable(Operation::read, "no bus")));
  EXPECT_EQ(store.readCredential("openai"), std::nullopt);
  EXPECT_EQ(store.readCredential("openai"), std::nullopt);
  // A different provider adds no second line either; the one line below names openai because that
  // lookup came first.
  EXPECT_EQ(store.readCredential("my-llm"), std::nullopt);
  EXPECT_EQ(diagnostics,
            std::vector<std::string>{
                "no keyring is available (no Secret Service is running on this desktop), so "
                "saved keys cannot be read; give a key in its environment variable instead, "
                "such as OPENAI_API_KEY for openai"});

  // The suggested variable depends on the provider: openai gives OPENAI_API_KEY, and my-llm is
  // upper-cased with its hyphen kept, giving MY-LLM_API_KEY.
  const struct {
    std::string providerId;
    std::string text;
  } writes[] = {
      {"openai",
       "Write failed at keychain:openai: no keyring is available (no Secret Service is running "
       "on this desktop), so the key cannot be saved; give it in the environment variable "
       "OPENAI_API_KEY instead"},
      {"my-llm",
       "Write failed at keychain:my-llm: no keyring is available (no Secret Service is running "
       "on this desktop), so the key cannot be saved; give it in the environment variable "
       "MY-LLM_API_KEY instead"},
  };
  EXPECT_CALL(*keychain, write(kKeychainService, ::testing::_, ::testing::_))
      .WillRepeatedly(Throw(KeychainError::serviceUnavailable(Operation::add, "no bus")));
  for (const auto& row : writes) {
    SCOPED_TRACE(row.providerId);
    const auto text = failureText(
        [&] { store.writeCredential(Credential::apiKey("sk-secret"), row.providerId); });
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  }

  EXPECT_CALL(*keychain, remove(kKeychainService, "openai"))
      .WillOnce(Throw(KeychainError::serviceUnavailable(Operation::remove, "no bus")));
  EXPECT_EQ(failureText([&] { (void)store.deleteCredential("openai"); }),
            "Write failed at keychain:openai: no keyring is available (no Secret Service is "
            "running on this desktop), so no saved key can be removed");
  // Still the one line from the first read: failed writes and deletions report through their
  // exception and add no diagnostic.
  EXPECT_EQ(diagnostics.size(), 1U);
}

}  // namespace
}  // namespace brivel::agent
