#pragma once
// The product's web site as start-up and the token dialog meet it, on a
// loopback HTTP server: the three probe paths and the desktop-token check.
//
//   LoopbackSitePeer site;                 // probes answer 200, no token valid
//   site.set_valid_token("VANTREL-123");   // that token verifies
//   site.set_verify_mode(VerifyMode::Slow, 2000);
//   site.set_probe_status(502);            // the site looks down
//
// Answers to "/api/desktop/auth/verify" by mode: Normal checks the
// `X-Desktop-Token` header against the valid token ({"ok": true, "valid":
// ...}); Slow does the same after the delay; Failing answers the failure
// status with a short body; Silent never answers; Custom sends the body
// given. Everything else on the site answers the probe status.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_http_server.h"

namespace vantrel::test {

class LoopbackSitePeer {
 public:
  enum class VerifyMode { Normal, Slow, Failing, Silent, Custom };

  LoopbackSitePeer();
  explicit LoopbackSitePeer(LoopbackHttpServer::Options options);
  virtual ~LoopbackSitePeer() = default;

  LoopbackHttpServer& server() { return server_; }
  bool listening() const { return server_.listening(); }
  std::string base_url() const { return server_.base_url(); }

  void set_probe_status(int status);
  void set_valid_token(std::string token);
  void set_verify_mode(VerifyMode mode, int delay_ms = 0);
  void set_verify_failure(int status, std::string body = "upstream unavailable");
  // The 2xx body of Custom mode, sent as given.
  void set_verify_body(std::string body);

  int verify_count() const;
  int probe_count() const;
  // The token headers the verify endpoint saw, in order.
  std::vector<std::string> tokens_seen() const;

 protected:
  std::string valid_token() const;
  int probe_status() const;

 private:
  LoopbackReply answer_verify(const LoopbackRequest& request);

  LoopbackHttpServer server_;
  mutable std::mutex mu_;
  int probe_status_ = 200;
  std::string valid_token_;
  VerifyMode mode_ = VerifyMode::Normal;
  int delay_ms_ = 0;
  int failure_status_ = 502;
  std::string failure_body_ = "upstream unavailable";
  std::string custom_body_;
};

}  // namespace vantrel::test
