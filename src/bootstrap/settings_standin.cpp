/*
 * Keeps the desktop token in the store's key-value state in protected form and answers start-up's
 * graphics questions from the same state. A saved token is a tag, a colon and the protected blob;
 * on reading, the tag decides how it is unprotected. The boot guard is a time written at begin and
 * emptied at clear, and a value still there makes the fallback answer true.
 */
#include "bootstrap/settings_standin.h"

#include <QDateTime>

#include "core/value_rules.h"
#include "platform/protected_secret.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace settings_standin_cpp {
constexpr const char* kTokenKey = "general.desktop_token";
}

std::string set_desktop_token(CandleStore& store, std::string_view token) {
  const std::string clean = trim(token);
  std::string stored;
  if (!clean.empty()) {
    const ProtectedSecret secret = _protect_broker_secret(clean);
    // With an empty blob an empty value is stored, so the token is not written in the clear; the
    // caller still gets it back.
    if (!secret.blob.empty()) stored = secret.tag + ":" + secret.blob;
  }
  store.set_state(settings_standin_cpp::kTokenKey, stored);
  return clean;
}

std::string get_desktop_token(CandleStore& store) {
  const std::string value = store.get_state(settings_standin_cpp::kTokenKey);
  if (value.empty()) return {};
  for (const char* tag : {SECRET_TAG_WIN32_DPAPI, platform::PROTECTED_SECRET_TAG}) {
    const std::string prefix = std::string(tag) + ":";
    if (value.rfind(prefix, 0) == 0) return trim(_unprotect_broker_secret(value.substr(prefix.size()), tag));
  }
  // A value under neither tag is taken as the token itself and goes back through the setter to be
  // protected.
  const std::string bare = trim(value);
  set_desktop_token(store, bare);
  return bare;
}

}  // namespace vantrel

namespace vantrel {

double get_ui_scale_factor() {
  return 1.0;
}

bool boot_guard_should_fallback(CandleStore& store) {
  if (trim(store.get_state("gfx.boot_guard")).empty()) return false;
  long long fails = 0;
  try {
    fails = std::stoll(store.get_state("gfx.boot_fails", "0"));
  } catch (...) {
  }
  // A count that cannot be parsed is taken as 0, so "abc" is stored back as "1".
  store.set_state("gfx.boot_fails", std::to_string(fails + 1));
  return true;
}

void boot_guard_begin(CandleStore& store) {
  store.set_state("gfx.boot_guard", std::to_string(QDateTime::currentSecsSinceEpoch()));
}

void boot_guard_clear(CandleStore& store) {
  store.set_state("gfx.boot_guard", "");
  store.set_state("gfx.boot_fails", "0");
}

std::string effective_native_chart_viewport_mode(CandleStore& store, bool safe_fallback) {
  if (safe_fallback) return "raster";
  return to_lower(trim(store.get_state("gfx.native_chart_viewport_mode"))) == "opengl" ? "opengl" : "raster";
}

}  // namespace vantrel
