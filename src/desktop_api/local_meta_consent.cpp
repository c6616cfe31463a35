#include "desktop_api/local_meta_consent.h"

#include <QThread>
#include <QUuid>

#include <algorithm>
#include <mutex>
#include <vector>

#include "auth/token_auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/field_rules.h"
#include "core/http_request.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"
#include "local_meta/consent.h"
#include "storage/sqlite_store.h"

namespace vantrel {
namespace local_meta_consent_cpp {

constexpr std::size_t kErrorLimit = 240;
constexpr double kPostTimeoutS = 7.0;

std::mutex& outbox_lock() {
  static std::mutex lock;
  return lock;
}
std::mutex& flush_lock() {
  static std::mutex lock;
  return lock;
}

std::string text_member(const Json& object, const char* key) {
  return object.is_object() ? trim(to_text(object.value(key, Json()))) : std::string();
}

// The evidence's member when it is not empty, else the fallback.
std::string text_or(const Json& evidence, const char* key, std::string_view fallback) {
  const std::string value = text_member(evidence, key);
  return value.empty() ? std::string(fallback) : value;
}

std::string cut(std::string_view text) {
  return left_chars(text, kErrorLimit);
}

std::string token_fingerprint(const std::string& token) {
  return token.empty() ? std::string() : sha256_hex(token);
}

std::vector<std::string> candidate_bases(CandleStore& store) {
  std::vector<std::string> raw{config::get_site_base_url()};
  for (const std::string& base : config::get_auth_server_candidates(auth::get_auth_region(store)))
    raw.push_back(base);
  std::vector<std::string> bases;
  for (const std::string& base : raw) {
    const std::string b = site_http::strip_base(base);
    if (!b.empty() && std::find(bases.begin(), bases.end(), b) == bases.end()) bases.push_back(b);
  }
  return bases;
}

// Empty on success, else what went wrong.
std::string post_event(const std::string& base, const std::string& token, const Json& event) {
  const std::string url = site_http::join(base, CONSENT_REPORT_PATH);
  if (!site_http::token_transport_allowed(url)) return site_http::PLAIN_HTTP_TOKEN_ERROR;
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = dump_compact(event);
  request.headers = {{"Authorization", "Bearer " + token},
                     {"X-Desktop-Token", token},
                     {"Content-Type", "application/json; charset=utf-8"},
                     {"Accept", "application/json"},
                     {"User-Agent", site_http::USER_AGENT}};
  request.options = config::urlopen_kwargs_for(url, kPostTimeoutS);
  const HttpResponse response = http_request(request);
  if (!response.answered()) return cut(response.error.empty() ? "request failed" : response.error);
  const std::string outcome = "HTTP " + std::to_string(response.status);
  if (response.status < 200 || response.status > 299) return outcome;
  const std::optional<Json> reply = trim(response.body).empty() ? Json::object() : parse_json(response.body);
  if (!reply || !reply->is_object()) return outcome;
  const auto ok = reply->find("ok");
  if (ok != reply->end() && ok->is_boolean() && ok->get<bool>()) return {};
  return outcome;
}

// One load-modify-save of the outbox under its lock.
template <class F>
bool update_outbox(CandleStore& store, F&& change) {
  std::lock_guard<std::mutex> guard(outbox_lock());
  Json entries = _load_outbox(store);
  change(entries);
  return _save_outbox(store, entries);
}

std::string event_id_of(const Json& entry) {
  if (!entry.is_object()) return {};
  return text_member(entry.value("event", Json()), "event_id");
}

}  // namespace local_meta_consent_cpp

std::string _sha256_json(const Json& value) {
  return sha256_hex(dump_canonical(value));
}

Json _load_outbox(CandleStore& store) {
  const std::optional<Json> stored = parse_json(store.get_state(OUTBOX_STATE_KEY, ""));
  Json entries = Json::array();
  if (stored && stored->is_array())
    for (const Json& entry : *stored)
      if (entry.is_object()) entries.push_back(entry);
  return entries;
}

bool _save_outbox(CandleStore& store, const Json& entries) {
  Json kept = Json::array();
  const std::size_t skip = entries.size() > CONSENT_OUTBOX_LIMIT ? entries.size() - CONSENT_OUTBOX_LIMIT : 0;
  for (std::size_t i = skip; i < entries.size(); ++i) kept.push_back(entries[i]);
  return store.set_state(OUTBOX_STATE_KEY, dump_compact(kept));
}

Result<Json> build_local_meta_consent_event(const ConsentDecision& decision) {
  return build_local_meta_consent_event(decision, system_clock());
}

Result<Json> build_local_meta_consent_event(const ConsentDecision& in, const Clock& clock) {
  using namespace local_meta_consent_cpp;
  const std::string decision = to_lower(trim(in.decision));
  if (decision != "accepted" && decision != "rejected")
    return Failure{"decision must be accepted or rejected"};
  const bool accepted = decision == "accepted";
  const std::string source = to_lower(trim(in.source)) == "first_trade" ? "first_trade" : "account_add";
  const Json evidence = in.evidence && in.evidence->is_object() ? *in.evidence : Json::object();
  const Json document = evidence.contains("document") && evidence["document"].is_object()
                            ? evidence["document"]
                            : consent_document_snapshot();

  Json acks_in = Json();
  if (in.acknowledgements) {
    acks_in = *in.acknowledgements;
  } else if (evidence.contains("acknowledgements") && evidence["acknowledgements"].is_object()) {
    acks_in = evidence["acknowledgements"];
  }
  Json acks = Json::object();
  if (acks_in.is_object()) {
    for (const auto& [key, value] : acks_in.items())
      if (!trim(key).empty()) acks[key] = value.is_boolean() && value.get<bool>();
  }

  std::string receipt_id = accepted ? text_member(evidence, "receipt_id") : std::string();
  std::string event_id = receipt_id;
  if (event_id.empty()) event_id = to_std(QUuid::createUuid().toString(QUuid::WithoutBraces));
  std::string decided_at = accepted ? text_member(evidence, "accepted_at_utc") : std::string();
  if (decided_at.empty()) decided_at = site_http::utc_now_iso(clock.wall_ms());
  const Json schema = evidence.value("schema_version", Json());

  Json event = Json::object();
  event["schema_version"] = truthy(schema) ? schema : Json(LOCAL_META_CONSENT_SCHEMA_VERSION);
  event["event_id"] = event_id;
  event["decision"] = decision;
  event["source"] = source;
  event["document_id"] = text_or(evidence, "document_id", LOCAL_META_CONSENT_DOCUMENT_ID);
  event["document_version"] = text_or(evidence, "document_version", LOCAL_META_CONSENT_DOCUMENT_VERSION);
  event["document_sha256"] = text_or(evidence, "document_sha256", consent_document_sha256());
  event["document"] = document;
  event["language"] = text_or(evidence, "language", LOCAL_META_CONSENT_LANGUAGE);
  event["effective_date"] = text_or(document, "effective_date", LOCAL_META_CONSENT_EFFECTIVE_DATE);
  event["receipt_id"] = receipt_id;
  event["receipt_sha256"] = accepted ? text_member(evidence, "receipt_sha256") : std::string();
  event["receipt"] = accepted ? evidence : Json::object();
  event["acknowledgements"] = acks;
  event["document_scrolled_to_end"] = accepted || in.document_scrolled_to_end;
  const Json identity = evidence.value("account_identity", Json());
  event["account_identity"] = truthy(identity) ? identity : consent_account_identity_snapshot(in.account);
  event["app_version"] = text_or(evidence, "accepted_app_version", trim(in.app_version));
  event["installation_id"] = text_or(evidence, "installation_id", trim(in.installation_id));
  event["client_decided_at_utc"] = decided_at;
  event["payload_sha256"] = _sha256_json(event);
  return Result<Json>::success(std::move(event));
}

Result<std::string> queue_local_meta_consent_decision(CandleStore& store, const ConsentDecision& decision,
                                                      bool start_async) {
  using namespace local_meta_consent_cpp;
  Result<Json> event = build_local_meta_consent_event(decision);
  if (!event.ok) return Failure{event.error};
  const std::string event_id = event.data["event_id"].get<std::string>();
  Json entry = {{"event", event.data},
                {"token_sha256", token_fingerprint(auth::get_saved_token(store))},
                {"queued_at_utc", site_http::utc_now_iso(system_clock().wall_ms())},
                {"attempts", 0},
                {"last_error", ""}};
  const bool saved = update_outbox(store, [&](Json& entries) {
    Json kept = Json::array();
    for (const Json& e : entries)
      if (event_id_of(e) != event_id) kept.push_back(e);
    kept.push_back(std::move(entry));
    entries = std::move(kept);
  });
  if (!saved) return Failure{"consent outbox could not be saved"};
  if (start_async) flush_local_meta_consent_reports_async(store);
  return Result<std::string>::success(event_id);
}

int flush_local_meta_consent_reports(CandleStore& store) {
  using namespace local_meta_consent_cpp;
  std::unique_lock<std::mutex> running(flush_lock(), std::try_to_lock);
  if (!running.owns_lock()) return 0;
  const std::string token = auth::get_saved_token(store);
  if (token.empty()) return 0;
  const std::string fingerprint = token_fingerprint(token);
  const std::vector<std::string> bases = candidate_bases(store);
  if (bases.empty()) return 0;
  Json entries;
  {
    std::lock_guard<std::mutex> guard(outbox_lock());
    entries = _load_outbox(store);
  }
  int sent = 0;
  for (const Json& entry : entries) {
    // An entry without an event object is skipped, never read as one.
    const auto found = entry.find("event");
    if (found == entry.end() || !found->is_object()) continue;
    const Json& event = *found;
    const std::string id = event_id_of(entry);
    if (id.empty() || entry.value("token_sha256", std::string()) != fingerprint) continue;
    std::string outcome = "request failed";
    for (const std::string& base : bases) {
      outcome = post_event(base, token, event);
      if (outcome.empty()) break;
    }
    if (outcome.empty()) {
      update_outbox(store, [&](Json& current) {
        Json kept = Json::array();
        for (const Json& e : current)
          if (event_id_of(e) != id) kept.push_back(e);
        current = std::move(kept);
      });
      ++sent;
      continue;
    }
    update_outbox(store, [&](Json& current) {
      for (Json& e : current) {
        if (event_id_of(e) != id) continue;
        e["attempts"] = to_int_or(e.value("attempts", Json(0)), 0) + 1;
        e["last_error"] = cut(outcome);
        e["last_attempt_at_utc"] = site_http::utc_now_iso(system_clock().wall_ms());
      }
    });
  }
  return sent;
}

int flush_local_meta_consent_reports_at(const QString& db_path) {
  const auto opened = CandleStore::open(db_path);
  if (!opened.ok || !opened.data) {
    qWarning("consent reports not sent: %s", opened.error.c_str());
    return 0;
  }
  const int sent = flush_local_meta_consent_reports(*opened.data);
  opened.data->close();
  return sent;
}

QThread* make_local_meta_consent_report_flush(CandleStore& store) {
  // The thread reads the outbox on a connection of its own, so it may run
  // past the caller's store without touching it.
  QThread* thread = QThread::create([path = store.db_path()] {
    (void)capture("consent report flush", [&path] { return flush_local_meta_consent_reports_at(path); });
  });
  thread->setObjectName(CONSENT_REPORT_THREAD_NAME);
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  return thread;
}

QThread* flush_local_meta_consent_reports_async(CandleStore& store) {
  QThread* thread = make_local_meta_consent_report_flush(store);
  thread->start();
  return thread;
}

}  // namespace vantrel
