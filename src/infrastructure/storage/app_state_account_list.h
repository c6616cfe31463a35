#pragma once
// One account list kept as a JSON array under an app-state key: its read,
// its sorted write, and the changes every such list makes alike. It holds
// no connection and takes no lock: it reads and writes through the store's
// app-state operations, and the store serialises each change of a list.
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"

namespace vantrel {

class AppStateAccountList {
 public:
  // Nothing when the read failed (not when the key is absent).
  using ReadState =
      std::function<std::optional<std::string>(const std::string& key, const std::string& fallback)>;
  // Whether the text was stored.
  using WriteState = std::function<bool(const std::string& key, const std::string& value)>;

  // Keeps them; touches neither the database nor any file.
  AppStateAccountList(std::string state_key, ReadState read_state, WriteState write_state,
                      const Clock& clock = system_clock());

  // The stored objects as they are; empty when unreadable.
  std::vector<Json> load_payload() const;
  // Sorted by display name in lower case, then id; whether it was stored.
  bool save_payload(const std::vector<Json>& records) const;
  // Whether an account was removed and the list stored.
  bool delete_account(long long account_id) const;
  // The connection result: whether the account was found and the list
  // stored. `last_checked_at` moves only when the write counts as a check.
  bool update_runtime_status(long long account_id, std::string_view connection_status,
                             std::string_view message = {}, bool counts_as_check = true) const;

  const std::string& state_key() const { return state_key_; }

 protected:
  // Nothing when the list could not be read, so that a change never
  // overwrites a list it did not see.
  std::optional<std::vector<Json>> read_records() const;

  // What an upsert starts from: the stored list; the item's id, else a new
  // one (the time in milliseconds, raised by 1 while taken); the stored
  // record of that id with the item laid over it, `created_at` kept (now
  // when missing) and `updated_at` now; and now in seconds.
  struct Upsert {
    std::vector<Json> records;
    qint64 id = 0;
    const Json* stored = nullptr;  // in records
    Json merged;
    qint64 now_s = 0;
  };
  // Nothing for a non-object or a list that could not be read.
  std::optional<Upsert> begin_upsert(const Json& item) const;
  const Clock& clock() const { return clock_; }

 private:
  std::string state_key_;
  ReadState read_state_;
  WriteState write_state_;
  const Clock& clock_;
};

}  // namespace vantrel
