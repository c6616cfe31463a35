#pragma once
// Risk-statement consent receipts of Darid-Izor accounts: the versioned
// statement, the receipt written into an account record when the user
// accepts it, and the check that guards new orders. Every check fails
// closed: any doubt answers "no consent". Pure functions, safe on any thread.
#include <QDateTime>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"

namespace vantrel {

inline constexpr const char* LOCAL_META_CONSENT_STORAGE_KEY = "local_meta_risk_consent";
inline constexpr const char* LOCAL_META_CONSENT_HISTORY_KEY = "local_meta_risk_consent_history";
inline constexpr const char* LOCAL_META_CONSENT_DOCUMENT_ID = "VANTREL-DARID-IZOR-RISK-FA";
inline constexpr const char* LOCAL_META_CONSENT_DOCUMENT_VERSION = "LM-RISK-FA-1.0";
inline constexpr const char* LOCAL_META_CONSENT_LANGUAGE = "fa-IR";
inline constexpr const char* LOCAL_META_CONSENT_EFFECTIVE_DATE = "2026-07-20";
inline constexpr int LOCAL_META_CONSENT_SCHEMA_VERSION = 1;
inline constexpr const char* LOCAL_META_CONSENT_REQUIRED_ERROR =
    "LOCAL_META_RISK_ACCEPTANCE_REQUIRED: Current Darid-Izor risk disclosure acceptance is required before "
    "creating a new order.";

// Two lines joined by one line feed.
extern const char* const LOCAL_META_CONSENT_TITLE;
// Paragraphs separated by one blank line.
extern const char* const LOCAL_META_CONSENT_BODY;

struct ConsentAcknowledgement {
  const char* id;
  const char* text;
};
extern const std::array<ConsentAcknowledgement, 4> LOCAL_META_CONSENT_ACKNOWLEDGEMENTS;

// SHA-256 of the canonical JSON of the built-in document.
extern const std::string LOCAL_META_CONSENT_DOCUMENT_SHA256;

// Digest of the given document object, or of the built-in one.
std::string consent_document_sha256(const std::optional<Json>& document = std::nullopt);
// Digest of the receipt without its own `receipt_sha256`.
std::string consent_receipt_sha256(const Json& receipt);
// A copy of the built-in document object.
Json consent_document_snapshot();
// What a receipt records of the account it was made for.
Json consent_account_identity_snapshot(const Json& account);

// A new receipt; source is "account_add" or "first_trade" (anything else is
// recorded as "account_add"); the acceptance time defaults to the clock's now.
Json build_local_meta_consent_record(const Json& account, std::string_view source,
                                     std::string_view app_version = {}, std::string_view installation_id = {},
                                     std::optional<QDateTime> accepted_at = std::nullopt,
                                     const Clock& clock = system_clock());
// A copy made only of JSON values; nothing for anything but an object.
std::optional<Json> normalize_local_meta_consent_record(const Json& value);
// The receipt bound to the account id where it is intact and not yet bound;
// an id not above 0 leaves it alone.
std::optional<Json> bind_local_meta_consent_account_id(const Json& value, long long account_id);
// Whether the account holds a receipt of the current document for its
// current identity.
bool has_current_local_meta_consent(const Json& account, const Clock& clock = system_clock());
// A copy of the account with the receipt as its current one and in its history.
Json apply_local_meta_consent_record(const Json& account, const Json& receipt);

struct ConsentAccountDisplay {
  std::string account_number;  // may be empty
  std::string terminal_name;   // file name of the terminal, else its path, else "—"
  std::string server_name;
};
ConsentAccountDisplay consent_account_display(const Json& account);

}  // namespace vantrel
