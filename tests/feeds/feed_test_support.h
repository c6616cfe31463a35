#pragma once
// Small helpers the feed tests share: raw deflate for "fxdpz1:" frames, a
// feed subclass that opens the members the tests look at, a bounded wait,
// and a loopback WebSocket server that records what clients send.
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/json.h"
#include "feeds/dp_chart_feed.h"

namespace vantrel::test {

inline std::string raw_deflate(std::string_view text, int window_bits = -MAX_WBITS) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::string compressed_frame(const Json& object) {
  return std::string(COMPACT_COMPRESSED_PREFIX) + raw_deflate(dump_compact(object));
}

// How long a test waits for something that should happen at once.
inline constexpr int kWaitMs = 5000;

// Opens the protected members a test needs; behaviour is the feed's own.
class FeedProbe : public DpChartFeed {
 public:
  using DpChartFeed::_bar_sort_key_for_target;
  using DpChartFeed::_derive_current_pack_tail_for_target;
  using DpChartFeed::_exact_broker_open_ts;
  using DpChartFeed::_handle_live_tick;
  using DpChartFeed::_known_broker_offset_minutes;
  using DpChartFeed::_live_ws_url;
  using DpChartFeed::_mark_error;
  using DpChartFeed::_normalize_dp_bars;
  using DpChartFeed::_note_recv;
  using DpChartFeed::_ordered_adaptive_pairs;
  using DpChartFeed::_pair_ready;
  using DpChartFeed::_queue_live_tail_emit;
  using DpChartFeed::_read_known_utc_offset_sec;
  using DpChartFeed::_seed_pair_tail;
  using DpChartFeed::_send_pair_action;
  using DpChartFeed::_socket_headers;
  using DpChartFeed::DpChartFeed;

  std::size_t live_client_count() {
    std::lock_guard lock(lock_);
    return live_clients_.size();
  }
  std::shared_ptr<DpPairClient> live_client(const FeedPair& pair) {
    std::lock_guard lock(lock_);
    auto it = live_clients_.find(pair);
    return it == live_clients_.end() ? nullptr : it->second;
  }
  Json recent_tail(const FeedPair& pair) {
    std::lock_guard lock(lock_);
    auto it = pair_recent_tail_.find(pair);
    return it == pair_recent_tail_.end() ? Json::array() : it->second;
  }
  int push_coalesce_ms() {
    std::lock_guard lock(lock_);
    return push_coalesce_ms_;
  }
  bool live_connected(const FeedPair& pair) {
    std::lock_guard lock(lock_);
    return live_connected_.count(pair) > 0;
  }
};

// A WebSocket server on 127.0.0.1 that keeps every connection and what it
// received; a test answers through `sockets`.
class LoopbackWsServer : public QObject {
 public:
  struct Connection {
    QWebSocket* socket = nullptr;
    QNetworkRequest request;
    std::vector<std::string> texts;
    bool closed = false;
  };

  LoopbackWsServer() : server_("test-dp", QWebSocketServer::NonSecureMode) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, this, [this] {
      while (QWebSocket* socket = server_.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->request = socket->request();
        connections.push_back(connection);
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [connection](const QString& text) {
          connection->texts.push_back(text.toStdString());
        });
        QObject::connect(socket, &QWebSocket::disconnected, this,
                         [connection] { connection->closed = true; });
        if (on_connection) on_connection(*connection);
      }
    });
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
  int open_count() const {
    int n = 0;
    for (const auto& c : connections) n += c->closed ? 0 : 1;
    return n;
  }

  std::vector<std::shared_ptr<Connection>> connections;
  std::function<void(Connection&)> on_connection;

 private:
  QWebSocketServer server_;
};

// The data proxy's report and control socket on one 127.0.0.1 port, as the
// control session expects them under one API base: a request for
// "/report/" is answered as plain HTTP, anything else is handed to a
// WebSocket server.
class LoopbackControlPeer : public QObject {
 public:
  LoopbackControlPeer() : ws_("test-dp-control", QWebSocketServer::NonSecureMode) {
    tcp_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&tcp_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { route(socket); });
      }
    });
    QObject::connect(&ws_, &QWebSocketServer::newConnection, this, [this] {
      while (QWebSocket* socket = ws_.nextPendingConnection()) {
        paths.push_back(socket->requestUrl().path().toStdString());
        QObject::connect(socket, &QWebSocket::disconnected, this, [this] { ++disconnects; });
        sockets.push_back(socket);
      }
    });
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(tcp_.serverPort()); }
  QWebSocket* last_socket() const { return sockets.empty() ? nullptr : sockets.back(); }

  int report_status = 200;
  std::string report_body = "{}";
  int report_requests = 0;
  int disconnects = 0;
  std::vector<std::string> paths;
  std::vector<QWebSocket*> sockets;

 private:
  void route(QTcpSocket* socket) {
    const QByteArray head = socket->peek(4096);
    if (!head.contains("\r\n\r\n")) return;  // wait for the whole request head
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    if (head.startsWith("GET /report/ ")) {
      ++report_requests;
      socket->readAll();
      const QByteArray body = QByteArray::fromStdString(report_body);
      socket->write(
          "HTTP/1.1 " + QByteArray::number(report_status) + " X\r\nContent-Type: application/json\r\n" +
          "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      socket->disconnectFromHost();
      return;
    }
    ws_.handleConnection(socket);
  }

  QTcpServer tcp_;
  QWebSocketServer ws_;
};

}  // namespace vantrel::test
