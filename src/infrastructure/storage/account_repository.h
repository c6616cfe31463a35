#pragma once
// The `trade_accounts` and `demo_accounts_cache` tables. Called only by the
// store while it holds its lock; failures throw sqlite::Error.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"

namespace vantrel::sqlite {
class Database;
class Statement;
}  // namespace vantrel::sqlite

namespace vantrel {

class TradeAccountRepository {
 public:
  explicit TradeAccountRepository(sqlite::Database& db, const Clock& clock = system_clock());

  // By id; limit clamped to 1..50 (10 when not a whole number). Passwords
  // read in the clear; a password an older version kept in the clear is
  // protected in place as it is read.
  std::vector<Json> list_accounts(const Json& limit = 10);
  std::optional<Json> get_account(long long account_id);
  qint64 add_account(std::string_view ip_address, std::string_view login, std::string_view password,
                     std::string_view server_name, std::string_view account_type, bool commit = true);
  // False for an id that is not above 0.
  bool update_account(long long account_id, std::string_view ip_address, std::string_view login,
                      std::string_view password, std::string_view server_name, std::string_view account_type,
                      bool commit = true);
  bool delete_account(long long account_id, bool commit = true);

  // The column form of a password: tag, ":" and blob; empty when there is
  // none or it cannot be protected.
  static std::string stored_password(std::string_view password);
  // The password of a column value; older clear-text values read as they are.
  static std::string password_of(std::string_view stored);
  // Whether the value is an older clear-text password.
  static bool is_clear_text(std::string_view stored);

 private:
  // The records of rows (id, ip_address, login, password, server_name,
  // account_type), protecting clear-text passwords on the way.
  std::vector<Json> records_of(sqlite::Statement& st);

  sqlite::Database& db_;
  const Clock& clock_;
};

class DemoAccountCacheRepository {
 public:
  explicit DemoAccountCacheRepository(sqlite::Database& db, const Clock& clock = system_clock());

  // In the numeric order of the account numbers; limit clamped to 1..500
  // (100 when not a whole number).
  std::vector<Json> list_accounts(const Json& limit = 100);
  std::optional<Json> get_account(std::string_view account_no);
  // The whole table replaced by the items with an account number, the first
  // of a repeated number winning; the rows written.
  int replace_accounts(const std::vector<Json>& accounts, bool commit = true);

 private:
  sqlite::Database& db_;
  const Clock& clock_;
};

}  // namespace vantrel
