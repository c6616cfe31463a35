#pragma once
// The user's region (which regional site serves the user), the site base
// every other site client uses, and the desktop-token check that walks the
// region's candidate bases until one gives a definite answer. Nothing here
// throws; the token leaves the process only in its one request header and
// never enters a result, a trace or a log.
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class CandleStore;
struct HttpResponse;

namespace auth {

inline constexpr const char* STATE_KEY_AUTH_REGION = "auth.region";
inline constexpr const char* AUTH_VERIFY_PATH = "/api/desktop/auth/verify";
inline constexpr const char* AUTH_USER_AGENT = "Vantrel-KELM";
inline constexpr const char* AUTH_TRACE_FILE_NAME = "auth_verify.log";

struct VerifyResult {
  bool ok = false;     // the service answered in a usable way
  bool valid = false;  // the token is accepted: the only field that decides success
  std::string reason_code;
  std::string reason;  // user-facing, lines joined by line feeds
  std::string server_time;
  std::string base_url;  // the candidate that produced the result
};

// "ir" or "out" for any region word.
std::string normalize_region(std::string_view word);

// The stored region; "ir" when missing or unreadable.
std::string get_auth_region(CandleStore& store);
// Stores the normalised region (a store failure is ignored) and returns it.
std::string set_auth_region(CandleStore& store, std::string_view region);

// The region's first site candidate, else the current site base; trimmed,
// no trailing slash.
std::string auth_base_url_for_region(std::string_view region);
// The current site base; the base of every site call after start-up.
std::string get_auth_base_url();

// Blocking: one attempt per candidate base, each with the time-out, going
// on only after network, HTTP and unreadable-answer failures. A valid
// answer makes its base the server default before returning.
VerifyResult verify_token(std::string_view auth_base_url, std::string_view token, double timeout_s = 12.0,
                          std::optional<std::string_view> region = std::nullopt);

// The same walk without moving the server default, for a caller that
// decides on its own thread whether the answer still counts.
VerifyResult verify_token_without_switching(std::string_view auth_base_url, std::string_view token,
                                            double timeout_s = 12.0,
                                            std::optional<std::string_view> region = std::nullopt);

// Stores the region, verifies against its first base, and saves the token
// when it is valid.
VerifyResult validate_and_persist(CandleStore& store, std::string_view region, std::string_view token,
                                  double timeout_s = 12.0);
// The saved token trimmed; empty on any failure.
std::string get_saved_token(CandleStore& store);
// Saves an empty token; failures are ignored.
void clear_saved_token(CandleStore& store);

// ---- the steps, for tests
std::vector<std::string> _build_auth_candidate_bases(std::string_view auth_base_url,
                                                     std::optional<std::string_view> region);
bool _should_try_next_auth_candidate(std::string_view reason_code);
VerifyResult _verify_token_once(const std::string& base_url, const std::string& token, double timeout_s);
// The result of an answer with an error status.
VerifyResult _verify_http_failure(const HttpResponse& response, const std::string& base_url);
// The result of a request that got no answer; `detail` is the client's text.
VerifyResult _verify_transport_failure(std::string_view detail, bool timed_out, const std::string& base_url);

QString auth_verify_trace_file();

}  // namespace auth
}  // namespace vantrel
