#include "app/core/byok_config_sheet_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/api_key_provider_style.hpp"
#include "app/core/providers_settings_texts.hpp"
#include "app/core/sanitize_pasted_key.hpp"
#include "app/settings/settings_test_services.hpp"

namespace brivel::app {
namespace {

using runtime::APIKeyProvider;
using runtime::APIKeyValidation;
using FeedbackKind = BYOKConfigSheetFeedback::Kind;

TEST(SanitizePastedKey, DropsWhatTravelsWithAPastedKey) {
  const struct {
    std::string_view raw;
    std::string_view expected;
  } cases[] = {
      {"  Bearer sk-abc \n", "sk-abc"},
      {"BEARER sk", "sk"},
      {"bEaReR \t sk \t", "sk"},
      {"Bearer\tsk", "Bearer\tsk"},
      {"Bearersk", "Bearersk"},
      {"\"sk\"", "sk"},
      {"'sk'", "sk"},
      {"'sk\"", "'sk\""},
      {"\"", "\""},
      {"\"\"", ""},
      {"\"Bearer sk\"", "Bearer sk"},
      {"\" sk \"", " sk "},
      {"\"\"sk\"\"", "\"sk\""},
      {"\u2028sk-1\u00a0", "sk-1"},
      {"\"sk\"\u0301", "\"sk\"\u0301"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.raw);
    EXPECT_EQ(sanitizePastedKey(testCase.raw), testCase.expected);
  }
}

TEST(ProviderStyle, EachVendorHasItsColourAndKeyPrefix) {
  EXPECT_EQ(tint(APIKeyProvider::anthropic), (SRGBColor{0.84, 0.42, 0.27}));
  EXPECT_EQ(tint(APIKeyProvider::openai), (SRGBColor{0.10, 0.62, 0.46}));
  EXPECT_EQ(tint(APIKeyProvider::google), (SRGBColor{0.26, 0.52, 0.96}));
  EXPECT_EQ(tint(APIKeyProvider::openrouter), (SRGBColor{0.55, 0.40, 0.85}));
  for (const auto provider : runtime::allAPIKeyProviders) {
    SCOPED_TRACE(runtime::toString(provider));
    EXPECT_TRUE(placeholder(provider).ends_with("…"));
    EXPECT_GT(placeholder(provider).size(), std::string_view("…").size());
  }
}

TEST(KeySheetTexts, CountsModelsInTheRightNumber) {
  EXPECT_EQ(messageForValid(1, 5), "Verified · 1 model accessible.");
  EXPECT_EQ(messageForValid(4, 0), "Verified · 4 models accessible.");
  EXPECT_EQ(messageForValid(0, 3), "Verified · 3 models on the key.");
  EXPECT_EQ(messageForValid(0, 1), "Verified · 1 model on the key.");
  EXPECT_EQ(messageForValid(0, 0), "Verified.");

  const std::vector<std::string> eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
  EXPECT_EQ(modelPreviewLine({}), "");
  EXPECT_EQ(modelPreviewLine({"a"}), "a");
  EXPECT_EQ(modelPreviewLine({eight.begin(), eight.begin() + 6}), "a · b · c · d · e · f");
  EXPECT_EQ(modelPreviewLine({eight.begin(), eight.begin() + 7}),
            "a · b · c · d · e · f · …and 1 more");
  EXPECT_EQ(modelPreviewLine(eight), "a · b · c · d · e · f · …and 2 more");
}

class BYOKConfigSheetModelTest : public ::testing::Test {
 protected:
  std::shared_ptr<BYOKConfigSheetModel> open(APIKeyProvider provider) {
    auto model = BYOKConfigSheetModel::create(
        provider, {services_.apiKeys, services_.catalog, services_.validator()});
    model->setOnDismiss([this] { ++dismissals_; });
    model->initialReload();
    return model;
  }
  bool answer(BYOKConfigSheetModel& model, const APIKeyValidation& result) {
    return services_.answer(result, [&model] { return !model.state().value().isBusy; });
  }
  static std::vector<std::string> idsOf(const std::vector<runtime::AvailableModel>& models) {
    std::vector<std::string> ids;
    for (const auto& model : models) ids.push_back(model.modelId);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<std::string> openaiModelIds() const {
    return idsOf(services_.catalog->availableModels(APIKeyProvider::openai));
  }

  testing::SettingsTestServices services_;
  int dismissals_ = 0;
};

TEST_F(BYOKConfigSheetModelTest, OpensWithTheStoredKeyAndEndpoint) {
  services_.storeKey(APIKeyProvider::openai, "sk-stored", "https://gateway.example/v1");
  auto stored = open(APIKeyProvider::openai);
  EXPECT_EQ(stored->state().value().keyInput, "sk-stored");
  EXPECT_EQ(stored->state().value().baseUrlInput, "https://gateway.example/v1");
  EXPECT_FALSE(stored->state().value().revealed);
  EXPECT_FALSE(stored->state().value().advancedExpanded);
  EXPECT_EQ(stored->primaryActionTitle(), "Update");
  EXPECT_EQ(stored->headerSubtitle(), "Bring your own key — direct to OpenAI.");
  EXPECT_FALSE(stored->canSave()) << "nothing differs from the stored values";
  stored->editKey("  sk-stored ");
  EXPECT_EQ(stored->state().value().keyInput, "sk-stored");
  EXPECT_FALSE(stored->canSave());
  EXPECT_TRUE(stored->canVerify());

  auto empty = open(APIKeyProvider::google);
  EXPECT_EQ(empty->state().value().keyInput, "");
  EXPECT_EQ(empty->primaryActionTitle(), "Save");
  EXPECT_EQ(empty->headerSubtitle(), "Bring your own Google API key.");
  EXPECT_FALSE(empty->canVerify());
  EXPECT_FALSE(empty->canSave());
}

TEST_F(BYOKConfigSheetModelTest, VerifyingAnUnsavedKeyLeavesTheStoredKeysModelsAlone) {
  services_.storeKey(APIKeyProvider::openai, "sk-stored");
  auto sheet = open(APIKeyProvider::openai);
  sheet->verify();
  ASSERT_TRUE(answer(*sheet, APIKeyValidation::valid({"gpt-one", "gpt-two"})));
  EXPECT_EQ(sheet->state().value().feedback,
            BYOKConfigSheetFeedback::valid("Verified · 2 models accessible."))
      << "the stored key's own check records what it reaches";
  EXPECT_EQ(openaiModelIds(), (std::vector<std::string>{"gpt-one", "gpt-two"}));

  sheet->editKey("Bearer sk-other");
  EXPECT_EQ(sheet->state().value().feedback, std::nullopt);
  sheet->verify();
  EXPECT_EQ(sheet->state().value().feedback, BYOKConfigSheetFeedback::verifying());
  EXPECT_EQ(services_.checks.back().key, "sk-other");
  ASSERT_TRUE(answer(*sheet, APIKeyValidation::valid({"gpt-three", "gpt-four", "gpt-five"})));
  EXPECT_EQ(sheet->state().value().feedback,
            BYOKConfigSheetFeedback::valid("Verified · 3 models accessible."));
  EXPECT_EQ(idsOf(sheet->accessibleModels()),
            (std::vector<std::string>{"gpt-five", "gpt-four", "gpt-three"}))
      << "the sheet shows what the checked key would reach";
  EXPECT_EQ(openaiModelIds(), (std::vector<std::string>{"gpt-one", "gpt-two"}));
  EXPECT_EQ(services_.apiKeys->readKey(APIKeyProvider::openai), "sk-stored");

  // A key that reaches nothing the catalogue lists; an edit brings the stored key's models back.
  sheet->editKey("sk-third");
  sheet->verify();
  ASSERT_TRUE(answer(*sheet, APIKeyValidation::valid({"gpt-unlisted"})));
  EXPECT_EQ(sheet->state().value().feedback,
            BYOKConfigSheetFeedback::valid("Verified · 1 model on the key."));
  EXPECT_TRUE(sheet->accessibleModels().empty());
  sheet->editBaseUrl("https://gateway.example/v1");
  EXPECT_EQ(idsOf(sheet->accessibleModels()), (std::vector<std::string>{"gpt-one", "gpt-two"}));
  EXPECT_EQ(dismissals_, 0);
}

TEST_F(BYOKConfigSheetModelTest, SavingAVerifiedKeyStoresItWithItsModelsAndCloses) {
  auto sheet = open(APIKeyProvider::openai);
  sheet->editKey("sk-new");
  sheet->toggleAdvanced();
  sheet->editBaseUrl("  http://127.0.0.1:9/v1  ");
  ASSERT_TRUE(sheet->canSave());
  sheet->save();
  EXPECT_TRUE(sheet->state().value().isBusy);
  EXPECT_FALSE(sheet->canVerify());
  ASSERT_EQ(services_.checks.size(), 1U);
  EXPECT_EQ(services_.checks[0].baseUrl, "http://127.0.0.1:9/v1");
  // An edit while the check runs must not change what gets stored.
  sheet->editKey("sk-typed-meanwhile");
  ASSERT_TRUE(answer(*sheet, APIKeyValidation::valid({"gpt-six"})));
  EXPECT_EQ(services_.apiKeys->readKey(APIKeyProvider::openai), "sk-new");
  EXPECT_EQ(services_.apiKeys->baseUrls().value().at(APIKeyProvider::openai),
            "http://127.0.0.1:9/v1");
  EXPECT_EQ(openaiModelIds(), std::vector<std::string>{"gpt-six"});
  EXPECT_EQ(sheet->state().value().feedback,
            BYOKConfigSheetFeedback::valid("Verified · 1 model accessible."));
  EXPECT_EQ(dismissals_, 1);
}

TEST_F(BYOKConfigSheetModelTest, ARefusedKeyIsNotStoredAndBlocksSavingUntilAnEdit) {
  auto sheet = open(APIKeyProvider::anthropic);
  sheet->editKey("sk-ant-bad");
  sheet->save();
  ASSERT_TRUE(answer(*sheet, APIKeyValidation::invalid("Vendor rejected the key (401).")));
  EXPECT_EQ(sheet->state().value().feedback,
            BYOKConfigSheetFeedback::invalid("Vendor rejected the key (401)."));
  EXPECT_FALSE(sheet->isConfigured());
  EXPECT_FALSE(sheet->canSave());
  EXPECT_TRUE(sheet->canVerify());
  sheet->editBaseUrl(" ");
  EXPECT_TRUE(sheet->canSave());
  EXPECT_EQ(dismissals_, 0);
}

TEST_F(BYOKConfigSheetModelTest, AnUndecidedSaveStoresTheKeyForgetsTheOldListAndStaysOpen) {
  services_.storeKey(APIKeyProvider::openai, "sk-old");
  auto first = open(APIKeyProvider::openai);
  first->verify();
  ASSERT_TRUE(answer(*first, APIKeyValidation::valid({"gpt-one"})));
  ASSERT_EQ(openaiModelIds(), std::vector<std::string>{"gpt-one"});

  auto sheet = open(APIKeyProvider::openai);
  sheet->editKey("sk-replacement");
  sheet->save();
  ASSERT_TRUE(
      answer(*sheet, APIKeyValidation::unverified("Vendor returned 500; couldn't confirm.")));
  EXPECT_EQ(services_.apiKeys->readKey(APIKeyProvider::openai), "sk-replacement");
  EXPECT_EQ(sheet->state().value().feedback,
            BYOKConfigSheetFeedback::unverified(
                "Vendor returned 500; couldn't confirm. Saved anyway."));
  EXPECT_EQ(sheet->primaryActionTitle(), "Update");
  EXPECT_FALSE(sheet->canSave());
  EXPECT_EQ(openaiModelIds().size(), 8U) << "the new key has no list: every model passes";
  EXPECT_EQ(dismissals_, 0);
}

TEST_F(BYOKConfigSheetModelTest, AStoreFailureShowsTheStoresTextAndKeepsTheSheetOpen) {
  services_.storeKey(APIKeyProvider::openai, "sk-old");
  auto sheet = open(APIKeyProvider::openai);
  sheet->editKey("sk-new");
  sheet->save();
  services_.keychain->setFailing(true);
  ASSERT_TRUE(answer(*sheet, APIKeyValidation::valid({"gpt-two"})));
  const auto& feedback = sheet->state().value().feedback;
  ASSERT_TRUE(feedback.has_value());
  EXPECT_EQ(feedback->kind, FeedbackKind::invalid);
  EXPECT_TRUE(feedback->message.starts_with("Failed to save API key for OpenAI: "))
      << feedback->message;
  EXPECT_EQ(feedback->message.find("sk-new"), std::string::npos);
  EXPECT_EQ(openaiModelIds().size(), 8U) << "the refused key's list was never recorded";
  EXPECT_EQ(dismissals_, 0);

  // A removal that fails says so and does not close as if the key were gone.
  sheet->requestRemove();
  EXPECT_TRUE(sheet->state().value().confirmingRemove);
  sheet->confirmRemove();
  ASSERT_TRUE(services_.queue.runUntil([&] { return !sheet->state().value().isBusy; }));
  EXPECT_TRUE(sheet->isConfigured());
  ASSERT_TRUE(sheet->state().value().feedback.has_value());
  EXPECT_TRUE(sheet->state().value().feedback->message.starts_with(
      "Failed to remove API key for OpenAI: "));
  EXPECT_EQ(dismissals_, 0);
}

TEST_F(BYOKConfigSheetModelTest, RemovingDropsKeyEndpointAndModelsAndCloses) {
  services_.storeKey(APIKeyProvider::openai, "sk-stored", "https://gateway.example/v1");
  auto verified = open(APIKeyProvider::openai);
  verified->verify();
  ASSERT_TRUE(answer(*verified, APIKeyValidation::valid({"gpt-one"})));

  auto sheet = open(APIKeyProvider::openai);
  sheet->requestRemove();
  sheet->cancelRemove();
  EXPECT_FALSE(sheet->state().value().confirmingRemove);
  EXPECT_TRUE(sheet->isConfigured());
  sheet->requestRemove();
  sheet->confirmRemove();
  ASSERT_TRUE(services_.queue.runUntil([&] { return dismissals_ == 1; }));
  EXPECT_FALSE(sheet->isConfigured());
  EXPECT_TRUE(services_.apiKeys->baseUrls().value().empty());
  EXPECT_TRUE(services_.apiKeys->accessibleModelIds().value().empty());
  EXPECT_TRUE(openaiModelIds().empty());
  EXPECT_FALSE(sheet->state().value().isBusy);
}

}  // namespace
}  // namespace brivel::app
