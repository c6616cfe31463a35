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
#include "infrastructure/storage/app_state_account_list.h"

namespace vantrel {

inline constexpr const char* STATE_KEY_LOCAL_META_ACCOUNTS_CACHE = "trade_accounts.local_meta_cache.v1";

// The normalised view of one stored or given record; nothing when it is not
// an object or its id is not a positive whole number.
std::optional<Json> normalize_local_meta_account(const Json& item, const Clock& clock = system_clock());

class LocalMetaAccountRepository : public AppStateAccountList {
 public:
  using AppStateAccountList::ReadState;
  using AppStateAccountList::WriteState;

  // Keeps the three; touches neither the database nor any file.
  LocalMetaAccountRepository(std::string state_key, ReadState read_state, WriteState write_state,
                             const Clock& clock = system_clock());

  // Normalised views, sorted, at most limit (1..500; 50 when not a number).
  std::vector<Json> list_accounts(const Json& limit = 50) const;
  std::optional<Json> get_account(long long account_id) const;
  // The account's id; nothing for a non-object, or when the list could not
  // be read or stored.
  std::optional<qint64> upsert_account(const Json& item) const;
};

}  // namespace vantrel
