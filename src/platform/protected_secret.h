#pragma once
// Stand-in for the platform's protected credential store: AES-256-GCM under a
// random per-user key kept in the data folder, readable by its owner only.
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

// The tag under which blobs of this store are kept beside the secret.
inline constexpr const char* PROTECTED_SECRET_TAG = "aes256gcm-v1";
inline constexpr const char* PROTECTED_SECRET_KEY_FILE = "secret_protection.key";

// data_dir()/secret_protection.key
QString protected_secret_key_path();

// Base64 text of nonce, ciphertext and authentication tag; nothing when no
// key can be had or encryption fails. Creates the key on first use.
std::optional<std::string> protect_secret(std::string_view plaintext);
// The plaintext; nothing for a damaged, foreign or tampered blob, or when
// there is no key.
std::optional<std::string> unprotect_secret(std::string_view blob);

}  // namespace vantrel::platform
