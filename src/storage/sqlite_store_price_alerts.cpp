// Price alerts and their firing log; every failure answers the default.
#include "core/clock.h"
#include "infrastructure/storage/price_alert_event_repository.h"
#include "infrastructure/storage/price_alert_repository.h"
#include "storage/sqlite_store.h"
#include "storage/store_family_guard.h"

namespace vantrel {
namespace sqlite_store_price_alerts_cpp {

// How many events log_price_alert_event asks the purge to keep for the symbol it has just logged.
constexpr long long kEventsKept = 500;

// Writes run in one transaction that the store commits.
template <class Repository, class F>
auto run(CandleStore& store, const char* operation, bool write, F&& f) {
  // Read once, before waiting for the lock, so one operation uses one time and a long wait does
  // not shift it; 1999 ms gives second 1.
  const qint64 now_s = store.clock().wall_ms() / 1000;
  return store_family_guard::quietly(store, operation, [&](sqlite::Database& db) {
    Repository repository(db, now_s);
    // A read ends here, without a transaction. Both value returns must have the same type, as the
    // lambda's return type is deduced.
    if (!write) return f(repository);
    sqlite::Transaction tx(db);
    // Held until the commit is through: if the commit throws, this answer is lost and quietly
    // returns the type's empty value, so true is not reported for a write that was rolled back. f
    // has to return something, since a void call cannot be stored.
    auto answer = f(repository);
    tx.commit();
    return answer;
  });
}

template <class F>
auto alerts(CandleStore& store, const char* operation, bool write, F&& f) {
  return run<PriceAlertRepository>(store, operation, write, std::forward<F>(f));
}

template <class F>
auto events(CandleStore& store, const char* operation, bool write, F&& f) {
  return run<PriceAlertEventRepository>(store, operation, write, std::forward<F>(f));
}

}  // namespace sqlite_store_price_alerts_cpp

// An empty list can mean no match or a failed read; only the log tells them apart, under the
// operation name given here.
std::vector<Json> CandleStore::list_price_alerts(std::string_view symbol, bool include_inactive) {
  return sqlite_store_price_alerts_cpp::alerts(
      *this, "list_price_alerts", false,
      [&](PriceAlertRepository& repo) { return repo.list_alerts(symbol, include_inactive); });
}

std::optional<Json> CandleStore::get_price_alert(long long alert_id) {
  return sqlite_store_price_alerts_cpp::alerts(
      *this, "get_price_alert", false, [&](PriceAlertRepository& repo) { return repo.get_alert(alert_id); });
}

std::optional<qint64> CandleStore::create_price_alert(std::string_view symbol, const Json& price,
                                                      std::string_view condition, bool is_one_shot,
                                                      bool is_active, std::string_view note,
                                                      const Json& owner_chart_id, bool sync_all_charts) {
  // The arguments are captured by reference, which holds because run calls the lambda before it
  // returns.
  return sqlite_store_price_alerts_cpp::alerts(
      *this, "create_price_alert", true, [&](PriceAlertRepository& repo) {
        return repo.create_alert(symbol, price, condition, is_one_shot, is_active, note, owner_chart_id,
                                 sync_all_charts, false);
      });
}

bool CandleStore::update_price_alert(long long alert_id, const PriceAlertChanges& changes) {
  return sqlite_store_price_alerts_cpp::alerts(
      *this, "update_price_alert", true,
      [&](PriceAlertRepository& repo) { return repo.update_alert(alert_id, changes, false); });
}

bool CandleStore::set_price_alert_active(long long alert_id, bool active) {
  // Only is_active is filled in, and the change goes through update_price_alert, so it gets the
  // same transaction and a failure is logged under that name.
  PriceAlertChanges changes;
  changes.is_active = active;
  return update_price_alert(alert_id, changes);
}

bool CandleStore::mark_price_alert_triggered(long long alert_id, const Json& triggered_at) {
  return sqlite_store_price_alerts_cpp::alerts(
      *this, "mark_price_alert_triggered", true,
      [&](PriceAlertRepository& repo) { return repo.mark_triggered(alert_id, triggered_at, false); });
}

bool CandleStore::delete_price_alert(long long alert_id) {
  return sqlite_store_price_alerts_cpp::alerts(
      *this, "delete_price_alert", true,
      [&](PriceAlertRepository& repo) { return repo.delete_alert(alert_id, false); });
}

bool CandleStore::log_price_alert_event(long long alert_id, std::string_view symbol,
                                        std::string_view condition, const Json& threshold,
                                        const Json& hit_price, std::string_view note,
                                        const Json& triggered_at) {
  // First of two separate transactions. Once this one is committed, a failed purge can no longer
  // take the event with it.
  const bool logged = sqlite_store_price_alerts_cpp::events(
      *this, "log_price_alert_event", true, [&](PriceAlertEventRepository& repo) {
        return repo.log_event(alert_id, symbol, condition, threshold, hit_price, note, triggered_at, false);
      });
  // Under the lock a second time: the log is trimmed after the event is in.
  if (logged) purge_price_alert_events(symbol, sqlite_store_price_alerts_cpp::kEventsKept);
  // The purge reports nothing and swallows its own failures, so true says that the event was
  // logged, not that the log was trimmed.
  return logged;
}

std::vector<Json> CandleStore::list_price_alert_events(std::string_view symbol, const Json& limit) {
  return sqlite_store_price_alerts_cpp::events(
      *this, "list_price_alert_events", false,
      [&](PriceAlertEventRepository& repo) { return repo.list_events(symbol, limit); });
}

bool CandleStore::clear_price_alert_events(std::string_view symbol) {
  return sqlite_store_price_alerts_cpp::events(
      *this, "clear_price_alert_events", true,
      [&](PriceAlertEventRepository& repo) { return repo.clear_events(symbol, false); });
}

void CandleStore::purge_price_alert_events(std::string_view symbol, const Json& keep_last) {
  // Opens a transaction of its own, and SQLite does not nest BEGIN, so log_price_alert_event calls
  // this after its own lambda has ended and not from inside it.
  sqlite_store_price_alerts_cpp::events(*this, "purge_price_alert_events", true,
                                        [&](PriceAlertEventRepository& repo) {
                                          repo.purge_events(symbol, keep_last, false);
                                          // run stores the lambda's answer in a variable, so a
                                          // value is needed; this one is dropped.
                                          return true;
                                        });
}

}  // namespace vantrel
