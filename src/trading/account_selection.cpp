#include "trading/account_selection.h"

#include <QString>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/value_rules.h"

namespace vantrel {

namespace account_selection_cpp {

std::string id_key(std::string_view prefix, long long id) {
  if (id <= 0) return std::string(VANTREL_DATA_ONLY_KEY);
  return std::string(prefix) + std::to_string(id);
}

SelectedTradeAccount record(std::string key, std::string family, std::string kind, long long id,
                            std::string account_no, const QString& raw, bool legacy) {
  return SelectedTradeAccount{std::move(key),        std::move(family), std::move(kind), id,
                              std::move(account_no), raw.toStdString(), legacy};
}

SelectedTradeAccount data_only(const QString& raw, bool legacy) {
  return record(std::string(VANTREL_DATA_ONLY_KEY), "vantrel", "data", 0, {}, raw, legacy);
}

// The id after an account prefix, cut from the raw text so that letter case
// and blanks are judged by the number reader, not by the prefix test.
std::optional<long long> id_after(const QString& raw, const QString& low, std::string_view prefix) {
  const QString p = QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size()));
  if (!low.startsWith(p)) return std::nullopt;
  const ParsedLegacyNumber n = _parse_legacy_numeric(raw.mid(p.size()).toStdString());
  if (!n.ok) return std::nullopt;
  return n.value;
}

}  // namespace account_selection_cpp

std::string make_vantrel_data_only_key() {
  return std::string(VANTREL_DATA_ONLY_KEY);
}

std::string make_vantrel_remote_key(long long local_account_id) {
  return account_selection_cpp::id_key(VANTREL_REMOTE_PREFIX, local_account_id);
}

std::string make_broker_account_key(long long local_account_id) {
  return account_selection_cpp::id_key(BROKER_ACCOUNT_PREFIX, local_account_id);
}

std::string make_local_meta_account_key(long long local_account_id) {
  return account_selection_cpp::id_key(LOCAL_META_ACCOUNT_PREFIX, local_account_id);
}

std::string make_vantrel_demo_key(const Json& account_no) {
  const std::string number = truthy(account_no) ? trim(to_text(account_no)) : std::string();
  if (number.empty()) return std::string(VANTREL_DATA_ONLY_KEY);
  return std::string(VANTREL_DEMO_PREFIX) + number;
}

std::string make_ruvo_placeholder_key() {
  return std::string(RUVO_PLACEHOLDER_KEY);
}

ParsedLegacyNumber _parse_legacy_numeric(std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return {};
  long long value = 0;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(t.c_str(), &end, 10);
  if (end == t.c_str() + t.size() && errno == 0) {
    value = n;
  } else {
    const std::optional<double> d = to_number(std::string_view(t));
    if (!d || !std::isfinite(*d)) return {};
    const double whole = std::trunc(*d);
    if (whole >= 9.2233720368547758e18 || whole < -9.2233720368547758e18) return {};
    value = static_cast<long long>(whole);
  }
  if (value <= 0) return {};
  return ParsedLegacyNumber{true, value};
}

SelectedTradeAccount parse_selected_trade_account_state(std::string_view text) {
  using namespace account_selection_cpp;
  const QString raw = to_qstring(text).trimmed();
  const QString low = raw.toLower();
  if (raw.isEmpty() || low == "vantrel" || low == QLatin1String("vantrel:data-only")) {
    return data_only(raw, low == "vantrel");
  }
  if (auto id = id_after(raw, low, VANTREL_REMOTE_PREFIX)) {
    return record(make_vantrel_remote_key(*id), "vantrel", "remote", *id, {}, raw, false);
  }
  const QString demo_prefix = QString::fromUtf8(VANTREL_DEMO_PREFIX.data(), VANTREL_DEMO_PREFIX.size());
  if (low.startsWith(demo_prefix)) {
    const std::string number = raw.mid(demo_prefix.size()).trimmed().toStdString();
    // A demo key without a number selects nothing to trade on.
    if (number.empty()) return data_only(raw, true);
    return record(make_vantrel_demo_key(number), "vantrel", "demo", 0, number, raw, false);
  }
  if (auto id = id_after(raw, low, BROKER_ACCOUNT_PREFIX)) {
    return record(make_broker_account_key(*id), "broker", "local", *id, {}, raw, false);
  }
  if (auto id = id_after(raw, low, LOCAL_META_ACCOUNT_PREFIX)) {
    return record(make_local_meta_account_key(*id), "darid-izor", "local", *id, {}, raw, false);
  }
  if (low == QLatin1String("ruvo:not-implemented") || low.startsWith(QLatin1String("ruvo:"))) {
    return record(make_ruvo_placeholder_key(), "ruvo", "placeholder", 0, {}, raw,
                  low != QLatin1String("ruvo:not-implemented"));
  }
  // A bare number is how remote selections used to be stored.
  const ParsedLegacyNumber bare = _parse_legacy_numeric(raw.toStdString());
  if (bare.ok)
    return record(make_vantrel_remote_key(bare.value), "vantrel", "remote", bare.value, {}, raw, true);
  return data_only(raw, true);
}

}  // namespace vantrel
