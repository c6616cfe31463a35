#include "infrastructure/storage/stored_secret.h"

#include "core/value_rules.h"
#include "platform/protected_secret.h"

namespace vantrel {

ProtectedSecret _protect_broker_secret(std::string_view secret) {
  if (secret.empty()) return {"", SECRET_TAG_PLAIN};
  if (auto blob = platform::protect_secret(secret)) return {std::move(*blob), platform::PROTECTED_SECRET_TAG};
  // Never fall back to keeping the secret in the clear.
  return {"", SECRET_TAG_PLAIN};
}

std::string _unprotect_broker_secret(std::string_view blob, std::string_view tag) {
  if (blob.empty()) return {};
  const std::string t = to_lower(trim(tag));
  // Windows data protection is not on this platform: such a blob is unreadable here.
  if (t == SECRET_TAG_WIN32_DPAPI) return {};
  if (t == platform::PROTECTED_SECRET_TAG) return platform::unprotect_secret(blob).value_or(std::string());
  // Older records kept the secret itself as the blob.
  return std::string(blob);
}

}  // namespace vantrel
