#pragma once

#include <filesystem>
#include <memory>

#include "app/windows/app_composition.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

namespace brivel::app::testing {

/// The app's services as the tests compose them: the home and the preferences file in the
/// fixture's scratch folder, a keychain in memory, the fixture's main queue, and the hosted
/// service out of reach. Tests change what they need before composing.
inline AppComposition::Options scratchComposition(runtime::session_testing::SessionFixture& fixture) {
  return AppComposition::Options{.home = fixture.scratch.path() / "home",
                                 .preferencesFile = fixture.scratch.path() / "preferences.json",
                                 .keychain = std::make_shared<platform::InMemoryKeychain>(),
                                 .http = std::make_shared<platform::CurlHttpClient>(),
                                 .main = fixture.main.executor(),
                                 .hostedOrigin = "http://127.0.0.1:1"};
}

}  // namespace brivel::app::testing
