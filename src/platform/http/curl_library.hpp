#pragma once

#include <curl/curl.h>

namespace brivel::platform {

/// The functions of libcurl the HTTP client calls, bound when the first transfer needs them
/// rather than when the program starts: libcurl brings some thirty libraries (TLS, Kerberos,
/// LDAP, SSH and theirs), and loading them before a window's first frame made the app's start
/// a third slower. The library stays loaded for the process's life. Internal to the client:
/// only its libcurl wrappers include this header.
struct CurlLibrary {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_reset) easyReset = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_multi_init) multiInit = nullptr;
  decltype(&curl_multi_cleanup) multiCleanup = nullptr;
  decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
  decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
  decltype(&curl_multi_perform) multiPerform = nullptr;
  decltype(&curl_multi_poll) multiPoll = nullptr;
  decltype(&curl_multi_wakeup) multiWakeup = nullptr;
  decltype(&curl_multi_info_read) multiInfoRead = nullptr;
  decltype(&curl_multi_strerror) multiStrerror = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;

  /// Loads libcurl the first time it is asked for, from any thread; null when the library or
  /// one of these functions is missing.
  static const CurlLibrary* find();

  /// The library, for code that runs only once a transfer has found it (a handle exists).
  static const CurlLibrary& loaded();
};

}  // namespace brivel::platform
