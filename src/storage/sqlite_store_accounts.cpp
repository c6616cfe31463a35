// Trade accounts and the demo account list: every failure answers the
// operation's default.
#include "infrastructure/storage/account_repository.h"
#include "storage/sqlite_store.h"
#include "storage/store_family_guard.h"

namespace vantrel {

// The repository is built inside the callback from the handle it is given, so it lives no longer
// than this call. A failed read gives an empty list, which a caller cannot tell from a table with
// no accounts.
std::vector<Json> CandleStore::list_trade_accounts(const Json& limit) {
  return store_family_guard::quietly(*this, "list_trade_accounts", [&](sqlite::Database& db) {
    return TradeAccountRepository(db, clock()).list_accounts(limit);
  });
}

// An empty optional can stand for a failed read as well as for an account that was not found.
std::optional<Json> CandleStore::get_trade_account(long long account_id) {
  return store_family_guard::quietly(*this, "get_trade_account", [&](sqlite::Database& db) {
    return TradeAccountRepository(db, clock()).get_account(account_id);
  });
}

std::optional<qint64> CandleStore::add_trade_account(std::string_view ip_address, std::string_view login,
                                                     std::string_view password, std::string_view server_name,
                                                     std::string_view account_type) {
  return store_family_guard::quietly(*this, "add_trade_account", [&](sqlite::Database& db) {
    // The explicit optional makes the callback's result type match the method's, so the default
    // after a failure is an empty optional and not an id of 0.
    return std::optional<qint64>(TradeAccountRepository(db, clock())
                                     .add_account(ip_address, login, password, server_name, account_type));
  });
}

// False after a failure looks the same as a false from the repository, so it does not prove that
// the account is absent.
bool CandleStore::update_trade_account(long long account_id, std::string_view ip_address,
                                       std::string_view login, std::string_view password,
                                       std::string_view server_name, std::string_view account_type) {
  return store_family_guard::quietly(*this, "update_trade_account", [&](sqlite::Database& db) {
    return TradeAccountRepository(db, clock())
        .update_account(account_id, ip_address, login, password, server_name, account_type);
  });
}

bool CandleStore::delete_trade_account(long long account_id) {
  return store_family_guard::quietly(*this, "delete_trade_account", [&](sqlite::Database& db) {
    return TradeAccountRepository(db, clock()).delete_account(account_id);
  });
}

// Uses a repository of its own, apart from the trade accounts, but builds it the same way for the
// length of one call.
std::vector<Json> CandleStore::list_demo_accounts_cache(const Json& limit) {
  return store_family_guard::quietly(*this, "list_demo_accounts_cache", [&](sqlite::Database& db) {
    return DemoAccountCacheRepository(db, clock()).list_accounts(limit);
  });
}

std::optional<Json> CandleStore::get_demo_account_cache(std::string_view account_no) {
  return store_family_guard::quietly(*this, "get_demo_account_cache", [&](sqlite::Database& db) {
    return DemoAccountCacheRepository(db, clock()).get_account(account_no);
  });
}

// The whole list goes to the repository in one call, so callers pass the complete new set and not
// just additions.
int CandleStore::replace_demo_accounts_cache(const std::vector<Json>& accounts) {
  return store_family_guard::quietly(*this, "replace_demo_accounts_cache", [&](sqlite::Database& db) {
    return DemoAccountCacheRepository(db, clock()).replace_accounts(accounts);
  });
}

}  // namespace vantrel
