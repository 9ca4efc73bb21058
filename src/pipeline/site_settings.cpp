// SPDX-License-Identifier: MIT
// Written by the front end at start-up (settings file, command line) and
// read by the worker thread for every page, hence the lock.
#include "pipeline/site_settings.h"

#include <mutex>

#include "http/http_request.h"
#include "pipeline/files.h"

namespace skupix {

namespace {

std::mutex& settings_mutex() {
  static std::mutex mutex;
  return mutex;
}

SiteSettings& current_settings() {
  static SiteSettings settings;
  return settings;
}

}  // namespace

SiteSettings site_settings() {
  std::lock_guard lock(settings_mutex());
  return current_settings();
}

void set_site_settings(const SiteSettings& settings) {
  {
    std::lock_guard lock(settings_mutex());
    current_settings() = settings;
  }
  // The CA file is a GBK path like every other; the HTTP client needs it in
  // the form of this system.
  set_http_ca_file(settings.ca_file.empty() ? std::string() : native_path(settings.ca_file).string());
}

}  // namespace skupix
