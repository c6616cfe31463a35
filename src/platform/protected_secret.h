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

struct ProtectionKeyCheck {
  bool usable = false;  // a sound key is there, or was made
  QString moved_to;     // where a damaged key file went; empty when none did
  std::string error;    // why no key could be had
};

// Makes sure a sound key exists. A damaged key file (wrong length, not a
// regular file, not the user's own) is moved aside to "<key>.corrupt" and a
// new key made in its place: secrets protected under the old one can no
// longer be read and must be entered again.
ProtectionKeyCheck ensure_protection_key();

// Base64 text of nonce, ciphertext and authentication tag; nothing when no
// key can be had or encryption fails. Creates (or repairs) the key on use.
std::optional<std::string> protect_secret(std::string_view plaintext);
// The plaintext; nothing for a damaged, foreign or tampered blob, or when
// there is no key.
std::optional<std::string> unprotect_secret(std::string_view blob);

}  // namespace vantrel::platform
