#pragma once
// The remote and broker account lists, each one JSON array in app state,
// normalised through the store's item normalisers.
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "infrastructure/storage/app_state_account_list.h"

namespace vantrel {

struct ProtectedSecret;

inline constexpr const char* STATE_KEY_REMOTE_ACCOUNTS_CACHE = "trade_accounts.remote_cache.v1";
inline constexpr const char* STATE_KEY_BROKER_ACCOUNTS_CACHE = "trade_accounts.broker_cache.v1";

// What both lists are built on.
struct AccountCacheAccess {
  using ReadState = AppStateAccountList::ReadState;
  using WriteState = AppStateAccountList::WriteState;
  // The normalised record of one stored or given object, or nothing.
  using Normalize = std::function<std::optional<Json>(const Json& item)>;
  using Protect = std::function<ProtectedSecret(std::string_view secret)>;
  using Unprotect = std::function<std::string(std::string_view blob, std::string_view tag)>;
};

// Changed by replacement (the site's refresh) and by the window's status
// write of one record.
class RemoteAccountCacheRepository : private AppStateAccountList {
 public:
  RemoteAccountCacheRepository(std::string state_key, AccountCacheAccess::ReadState read_state,
                               AccountCacheAccess::WriteState write_state,
                               AccountCacheAccess::Normalize normalize, AccountCacheAccess::Protect protect);

  // Sorted, at most limit (1..200; 10 when not a whole number).
  std::vector<Json> list_accounts(const Json& limit = 10) const;
  // The first in sort order among the first 200.
  std::optional<Json> get_account(long long account_id) const;
  // The whole list replaced by the items that normalise, with the runtime
  // fields of the stored records kept where an item has none, and the relay
  // token protected. The count stored; nothing when the list could not be
  // read or stored.
  std::optional<int> replace_accounts(const std::vector<Json>& items) const;
  // One record's runtime fields (`remote_container_status`,
  // `mt5_binding_status`, `mt5_binding_message`, `last_binding_checked_at`)
  // written in place; every other record and field stays as stored.
  // Whether the record was found and the list stored.
  bool update_binding_status(long long account_id, std::string_view container_status,
                             std::string_view mt5_status, std::string_view message, qint64 checked_at_s) const;

 private:
  AccountCacheAccess::Normalize normalize_;
  AccountCacheAccess::Protect protect_;
};

class BrokerAccountCacheRepository : public AppStateAccountList {
 public:
  BrokerAccountCacheRepository(std::string state_key, AccountCacheAccess::ReadState read_state,
                               AccountCacheAccess::WriteState write_state,
                               AccountCacheAccess::Normalize normalize, AccountCacheAccess::Protect protect,
                               AccountCacheAccess::Unprotect unprotect, const Clock& clock = system_clock());

  // Sorted, at most limit (1..500; 50 when not a whole number).
  std::vector<Json> list_accounts(const Json& limit = 50) const;
  std::optional<Json> get_account(long long account_id) const;
  // The account's id; nothing for a non-object, or when the list could not
  // be read or stored. Without a password the stored one is kept.
  std::optional<qint64> upsert_account(const Json& item) const;

 private:
  std::string stored_password(const Json& record) const;

  AccountCacheAccess::Normalize normalize_;
  AccountCacheAccess::Protect protect_;
  AccountCacheAccess::Unprotect unprotect_;
};

}  // namespace vantrel
