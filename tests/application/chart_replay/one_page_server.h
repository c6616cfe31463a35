#pragma once
// A data server that answers every older-history request with one page of
// M1 bars, broker times [first, last) two hours ahead of UTC, and the same
// next cursor: paging tests decide what "older" and "more" mean.
#include <QtGlobal>

#include <string>

#include "core/json.h"
#include "support/local_peer_market.h"
#include "support/local_peer_wire.h"
#include "support/loopback_http_server.h"

namespace vantrel::chart_replay::test {

inline constexpr const char* kDayPath = "/api/proxy/history/v1/day/";

class OnePageServer {
 public:
  OnePageServer(qint64 first, qint64 last, bool has_older) {
    using namespace vantrel::test;
    constexpr qint64 offset = 7'200;
    Json rows = Json::array();
    for (qint64 t = first; t < last; t += 60)
      rows.push_back(history_row(PeerBar{t, t - offset, 1.1, 1.1005, 1.0995, 1.1002, 10.0, true},
                                 HistoryRowForm::Full, "EURUSD", "M1"));
    const qint64 day = first - first % 86'400;
    const Json payload{{"symbol", "EURUSD"},
                       {"timeframe", "M1"},
                       {"server_day_start", day},
                       {"server_day_end", day + 86'400},
                       {"server_days", Json::array({Json{{"start", day}, {"end", day + 86'400}}})},
                       {"a", rows}};
    const LoopbackReply reply(200, make_history_container(DAY_MAGIC, payload.dump()),
                              {{"Content-Type", std::string(DAY_MEDIA_TYPE)},
                               {"X-VTL-Has-Older", has_older ? "true" : "false"},
                               {"X-VTL-Day-Start", std::to_string(day)},
                               {"X-VTL-Day-End", std::to_string(day + 86'400)},
                               {"X-VTL-Next-Cursor", std::to_string(first)}});
    server.set_handler(kDayPath, [reply](const LoopbackRequest&) { return reply; });
  }
  vantrel::test::LoopbackHttpServer server;
};

}  // namespace vantrel::chart_replay::test
