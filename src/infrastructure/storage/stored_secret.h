#pragma once
// The protected form of stored passwords and tokens, free of any store state
// and safe on any thread; the account repositories and the settings that
// keep a token use it.
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr const char* SECRET_TAG_WIN32_DPAPI = "win32-dpapi-v1";
inline constexpr const char* SECRET_TAG_PLAIN = "plain-v1";

struct ProtectedSecret {
  std::string blob;
  std::string tag;
};

// An empty secret, or one that cannot be protected, gives an empty blob under
// "plain-v1": it is not stored.
ProtectedSecret _protect_broker_secret(std::string_view secret);
// Empty when there is no secret or it cannot be read back; blobs of older
// records under "plain-v1", an empty or an unknown tag are the secret itself.
std::string _unprotect_broker_secret(std::string_view blob, std::string_view tag);

}  // namespace vantrel
