#include "support/loopback_site_peer.h"

namespace vantrel::test {

LoopbackSitePeer::LoopbackSitePeer() : LoopbackSitePeer(LoopbackHttpServer::Options{}) {}

LoopbackSitePeer::LoopbackSitePeer(LoopbackHttpServer::Options options) : server_(options) {
  server_.set_fallback_handler([this](const LoopbackRequest&) {
    std::lock_guard lock(mu_);
    return LoopbackReply(probe_status_, probe_status_ < 500 ? "ok" : "unavailable");
  });
  server_.set_handler("/api/desktop/auth/verify",
                      [this](const LoopbackRequest& r) { return answer_verify(r); });
}

void LoopbackSitePeer::set_probe_status(int status) {
  std::lock_guard lock(mu_);
  probe_status_ = status;
}

void LoopbackSitePeer::set_valid_token(std::string token) {
  std::lock_guard lock(mu_);
  valid_token_ = std::move(token);
}

void LoopbackSitePeer::set_verify_mode(VerifyMode mode, int delay_ms) {
  std::lock_guard lock(mu_);
  mode_ = mode;
  delay_ms_ = delay_ms;
}

void LoopbackSitePeer::set_verify_failure(int status, std::string body) {
  std::lock_guard lock(mu_);
  mode_ = VerifyMode::Failing;
  failure_status_ = status;
  failure_body_ = std::move(body);
}

void LoopbackSitePeer::set_verify_body(std::string body) {
  std::lock_guard lock(mu_);
  mode_ = VerifyMode::Custom;
  custom_body_ = std::move(body);
}

int LoopbackSitePeer::probe_status() const {
  std::lock_guard lock(mu_);
  return probe_status_;
}

std::string LoopbackSitePeer::valid_token() const {
  std::lock_guard lock(mu_);
  return valid_token_;
}

int LoopbackSitePeer::verify_count() const {
  return server_.request_count("/api/desktop/auth/verify");
}

int LoopbackSitePeer::probe_count() const {
  return server_.request_count("/updates/latest.json") + server_.request_count("/") +
         server_.request_count("/backend/api");
}

std::vector<std::string> LoopbackSitePeer::tokens_seen() const {
  std::vector<std::string> out;
  for (const auto& r : server_.requests()) {
    if (r.path == "/api/desktop/auth/verify") out.push_back(r.header("X-Desktop-Token"));
  }
  return out;
}

LoopbackReply LoopbackSitePeer::answer_verify(const LoopbackRequest& request) {
  std::lock_guard lock(mu_);
  const LoopbackHeaders json = {{"Content-Type", "application/json"}};
  switch (mode_) {
    case VerifyMode::Silent:
      return LoopbackReply::never();
    case VerifyMode::Failing:
      return LoopbackReply(failure_status_, failure_body_);
    case VerifyMode::Custom:
      return LoopbackReply(200, custom_body_, json);
    case VerifyMode::Normal:
    case VerifyMode::Slow:
      break;
  }
  const bool valid = !valid_token_.empty() && request.header("X-Desktop-Token") == valid_token_;
  LoopbackReply reply(
      200,
      valid ? R"({"ok": true, "valid": true, "reason_code": "OK", "server_time": "2024-05-01T10:00:00Z"})"
            : R"({"ok": true, "valid": false, "reason_code": "INVALID", "reason": "Token is invalid."})",
      json);
  if (mode_ == VerifyMode::Slow) reply.delay_ms = delay_ms_;
  return reply;
}

}  // namespace vantrel::test
