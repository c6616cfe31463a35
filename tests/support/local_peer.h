#pragma once
// The local peer: the product's web site and one data server on one
// loopback port, for the tests and for a first run (`tools/local_peer`).
//
//   LocalPeer peer;                       // token "local-dev", seed 1
//   VANTREL_SITE_BASE_OVERRIDE=peer.base_url()
//   ... the program signs in, lists peer.base_url() as its data server,
//   ... loads history from peer.api_base() and streams live bars.
//   peer.set_fault(PeerFault::Truncating, PeerSurface::History);
//
// Site: the probe paths, token verification, the data-server list naming
// the peer itself, auth/me, the demo and remote account lists, consent
// reports, public messages and bug reports. The account calls and bug
// reports want the peer's token.
// Data server: the symbol catalog and chart metadata of the ten default
// symbols, session times, the storage report, the history API (bootstrap
// and day containers), the live WebSocket (a one-minute current pack about
// twice a second, the bar closed at the minute) and the control WebSocket
// with the broker clock. Bars come from `LocalMarket`.
//
// Faults, per surface: Slow (answers late, live packs every `slow_ms`),
// Silent (never answers, sockets say nothing), Truncating (bodies and
// frames cut in half), Garbage (bodies and frames replaced by junk),
// BadGateway (HTTP 502, sockets closed at once), ServerError (HTTP 500,
// sockets closed at once).
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/local_peer_market.h"
#include "support/local_peer_wire.h"
#include "support/loopback_site_peer.h"

namespace vantrel {
class Clock;
}

namespace vantrel::test {

enum class PeerFault { None, Slow, Silent, Truncating, Garbage, BadGateway, ServerError };

namespace PeerSurface {
inline constexpr unsigned Site = 1u << 0;  // data-server list, accounts, consent, messages
inline constexpr unsigned Catalog = 1u << 1;
inline constexpr unsigned History = 1u << 2;
inline constexpr unsigned Sessions = 1u << 3;
inline constexpr unsigned Report = 1u << 4;
inline constexpr unsigned Live = 1u << 5;
inline constexpr unsigned Control = 1u << 6;
inline constexpr unsigned BugReport = 1u << 7;  // POST /api/public/bug-report/
inline constexpr unsigned Data = Catalog | History | Sessions | Report | Live | Control;
inline constexpr unsigned All = Site | BugReport | Data;
}  // namespace PeerSurface

// Form of live frames: what the client asked for in its subscribe message,
// or one form whatever it asked.
enum class LiveForm { AsAsked, Plain, Compact, Deflated };

// Fault names as the command line spells them: none, slow, silent,
// truncating, garbage, 502, 500. False for an unknown name.
bool parse_peer_fault(std::string_view text, PeerFault* fault);

class LocalPeer : public LoopbackSitePeer {
 public:
  struct Options {
    std::string token = "local-dev";
    quint64 seed = 1;
    int broker_offset_minutes = 120;
    int history_days = 400;
    int live_interval_ms = 500;
    int control_interval_ms = 1000;
    int slow_ms = 3000;
    quint16 port = 0;
    const Clock* clock = nullptr;  // the system clock when null
    HistoryRowForm row_form = HistoryRowForm::Array;
    LiveForm live_form = LiveForm::AsAsked;
    bool sockets_need_token = false;  // live and control sockets close without the token
    // HTTPS with a fresh self-signed certificate (server().certificate_pem()),
    // which no client trusts unless told to.
    bool tls = false;
  };

  LocalPeer();
  explicit LocalPeer(Options options);
  ~LocalPeer() override;

  // The data server's API base: the base URL and "/backend/api".
  std::string api_base() const;
  const std::string& token() const { return options_.token; }
  const LocalMarket& market() const { return market_; }

  void set_fault(PeerFault fault, unsigned surfaces = PeerSurface::Data);
  void set_live_form(LiveForm form);
  void set_row_form(HistoryRowForm form);
  // Published as {"results": messages}.
  void set_public_messages(Json messages);
  // The site's demo-account list, published as {"results": accounts}; one
  // account ("1001") until set.
  void set_demo_accounts(Json accounts);
  // The site's remote-account list, published as {"results": accounts};
  // empty until set. Another status than 200 answers that status with an
  // error body instead.
  void set_remote_accounts(Json accounts, int status = 200);

  // Consent events posted with the right token, in order.
  std::vector<Json> consent_reports() const;
  // What a bug report with the right token is answered: {"ok": true, "id":
  // <reports so far>} until set; {"ok": false} makes the site reject it.
  // HTTP 500 and silence come from set_fault on PeerSurface::BugReport.
  void set_bug_report_reply(Json reply);
  // Every request to the bug-report path, as it arrived (token or not).
  std::vector<LoopbackRequest> bug_report_requests() const;
  int live_frames_sent() const { return live_frames_.load(); }
  int control_frames_sent() const { return control_frames_.load(); }
  int open_live_sockets() const { return open_live_.load(); }

  struct State;

 private:
  void install_site_routes();
  void install_data_routes();
  void install_sockets();

  Options options_;
  LocalMarket market_;
  std::shared_ptr<State> state_;
  std::atomic<int> live_frames_{0};
  std::atomic<int> control_frames_{0};
  std::atomic<int> open_live_{0};
};

}  // namespace vantrel::test
