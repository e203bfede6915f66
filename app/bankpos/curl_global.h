#pragma once
// libcurl's process-wide set-up, done once before the first handle is made.
#include <curl/curl.h>

#include <mutex>

inline void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
