/*
 * Keeps the session payload and its expiry as two separate texts in the store and works out when a
 * fresh payload should go stale. Reading the payload does not look at the expiry, so a caller that
 * cares about freshness has to ask for both.
 */
#include "core/sessions_settings.h"

#include <QTimeZone>

#include <limits>

#include "core/value_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel::sessions_settings {

std::optional<Json> get_cached_session_payload(CandleStore& store) {
  const auto text = store.read_state(KEY_SESSIONS_PAYLOAD_CACHE);
  if (!text || trim(*text).empty()) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

bool set_cached_session_payload(CandleStore& store, const Json& payload, long long expiry_epoch) {
  // The reader accepts objects only, so a null payload goes in as {} and can still be read back.
  if (!store.set_state(KEY_SESSIONS_PAYLOAD_CACHE,
                       dump_spaced(payload.is_null() ? Json::object() : payload))) {
    return false;
  }
  return store.set_state(KEY_SESSIONS_PAYLOAD_EXP, std::to_string(expiry_epoch));
}

long long get_cache_expiry(CandleStore& store) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  return int_in_range(store.get_state(KEY_SESSIONS_PAYLOAD_EXP), 0, -kMax, kMax);
}

long long next_expiry_epoch(const std::optional<QDateTime>& moment) {
  // An invalid moment is treated like no moment at all.
  const QDateTime now = moment && moment->isValid() ? *moment : QDateTime::currentDateTime();
  const QDate day = now.date().addDays(1);
  const QTime one_am(1, 0);
  // The zone's rules for the following day, so a daylight-saving change
  // overnight moves the expiry with the wall clock.
  QDateTime expiry;
  // For 23:30 on 5 March at +03:30 the expiry is 01:00 on 6 March at +03:30, which is 21:30 UTC on
  // 5 March.
  switch (now.timeSpec()) {
    case Qt::TimeZone:
      expiry = QDateTime(day, one_am, now.timeZone());
      break;
    case Qt::OffsetFromUTC:
      expiry = QDateTime(day, one_am, Qt::OffsetFromUTC, now.offsetFromUtc());
      break;
    case Qt::UTC:
      expiry = QDateTime(day, one_am, Qt::UTC);
      break;
    default:
      expiry = QDateTime(day, one_am, Qt::LocalTime);
  }
  return expiry.toSecsSinceEpoch();
}

}  // namespace vantrel::sessions_settings
