#pragma once
// The Darid-Izor account list, kept as one JSON array in app state, and the
// normalised account record every reader gets.
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"

namespace vantrel {

inline constexpr const char* STATE_KEY_LOCAL_META_ACCOUNTS_CACHE = "trade_accounts.local_meta_cache.v1";

// The normalised view of one stored or given record; nothing when it is not
// an object or its id is not a positive whole number.
std::optional<Json> normalize_local_meta_account(const Json& item, const Clock& clock = system_clock());

class LocalMetaAccountRepository {
 public:
  // Nothing when the read failed (not when the key is absent).
  using ReadState =
      std::function<std::optional<std::string>(const std::string& key, const std::string& fallback)>;
  // Whether the text was stored.
  using WriteState = std::function<bool(const std::string& key, const std::string& value)>;

  // Keeps the three; touches neither the database nor any file.
  LocalMetaAccountRepository(std::string state_key, ReadState read_state, WriteState write_state,
                             const Clock& clock = system_clock());

  // The stored objects as they are; empty when unreadable.
  std::vector<Json> load_payload() const;
  // Sorted by display name in lower case, then id; whether it was stored.
  bool save_payload(const std::vector<Json>& records) const;

  // Normalised views, sorted, at most limit (1..500; 50 when not a number).
  std::vector<Json> list_accounts(const Json& limit = 50) const;
  std::optional<Json> get_account(const Json& account_id) const;
  // The account's id; nothing for a non-object, or when the list could not
  // be read or stored.
  std::optional<qint64> upsert_account(const Json& item) const;
  // Whether an account was removed and the list stored.
  bool delete_account(const Json& account_id) const;
  // Whether the account was found and the list stored.
  bool update_runtime_status(const Json& account_id, std::string_view connection_status,
                             std::string_view message = {}) const;

  const std::string& state_key() const { return state_key_; }

 private:
  std::optional<std::vector<Json>> read_records() const;

  std::string state_key_;
  ReadState read_state_;
  WriteState write_state_;
  const Clock& clock_;
};

}  // namespace vantrel
