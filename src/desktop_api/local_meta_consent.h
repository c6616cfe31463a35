#pragma once
// Darid-Izor consent reports: every accept or reject of the risk statement
// becomes a consent event, filed in a durable outbox in app state and sent
// to the site by a flush on a thread of its own. An event is delivered only
// with the desktop token that was saved when it was queued. Never throws.
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

class QThread;

namespace vantrel {

class CandleStore;
class Clock;

inline constexpr const char* OUTBOX_STATE_KEY = "local_meta.consent_report_outbox.v1";
inline constexpr const char* CONSENT_REPORT_PATH = "api/desktop/darid-izor-consent/";
inline constexpr int CONSENT_OUTBOX_LIMIT = 200;
inline constexpr const char* CONSENT_REPORT_THREAD_NAME = "vantrel-darid-izor-consent-report";

struct ConsentDecision {
  Json account = Json::object();
  std::string decision;  // "accepted" or "rejected", any case and blanks
  std::string source;    // "account_add" or "first_trade"
  std::string app_version{};
  std::string installation_id{};
  std::optional<Json> evidence{};          // the receipt of an accepted decision
  std::optional<Json> acknowledgements{};  // id -> state; the receipt's when none
  bool document_scrolled_to_end = false;
};

// The event with its fields in order and `payload_sha256` last; fails with
// "decision must be accepted or rejected".
Result<Json> build_local_meta_consent_event(const ConsentDecision& decision);
Result<Json> build_local_meta_consent_event(const ConsentDecision& decision, const Clock& clock);

// Builds the event, replaces any entry of the same event id in the outbox
// and, with start_async, starts a flush. The event id.
Result<std::string> queue_local_meta_consent_decision(CandleStore& store, const ConsentDecision& decision,
                                                      bool start_async = true);

// Sends what the outbox holds for the saved token; the number delivered. A
// flush already running makes it return 0 at once.
int flush_local_meta_consent_reports(CandleStore& store);
// The flush on a connection of its own to the database at db_path; 0 when
// it cannot be opened. Holds no caller's store, so it may outlive one.
int flush_local_meta_consent_reports_at(const QString& db_path);
// flush_local_meta_consent_reports_at on the store's database, on a thread
// named CONSENT_REPORT_THREAD_NAME that deletes itself when done.
QThread* flush_local_meta_consent_reports_async(CandleStore& store);
// The same thread, not started yet, so that a caller can track it first.
QThread* make_local_meta_consent_report_flush(CandleStore& store);

// ---- the steps, for tests
std::string _sha256_json(const Json& value);
Json _load_outbox(CandleStore& store);
bool _save_outbox(CandleStore& store, const Json& entries);

}  // namespace vantrel
