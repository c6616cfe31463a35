// The live path of the data-proxy chart feed end to end: 8 symbols x 3
// chart timeframes, each symbol's loopback WebSocket server pushing 10
// current packs a second (compressed, key-compacted), through the live
// client threads, the one-minute aggregation and the mailbox, to the
// `live_tail_batch` emissions on the GUI thread. A frame's latency runs from
// its send at the server to the first emission of each of its pairs that
// carries it or a newer state. Beside it, the GUI-thread cost of one flush
// of four full pairs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "feeds/dp_chart_feed.h"

namespace live_feed_bench {

using vantrel::Json;
using SteadyClock = std::chrono::steady_clock;

constexpr int kSymbols = 8;
constexpr int kPacksPerSecond = 10;
constexpr int kCoalesceMs = 50;
// In seconds and on a full hour, so the first minute pushed also opens an M5 and an H1 bar. UTC is
// 7200 s less throughout the bench.
constexpr qint64 kBroker0 = 1'710'507'600;  // broker 13:00

// Negative window bits give a bare deflate stream with no zlib header or checksum. The output is
// sized from `deflateBound` beforehand, so a single Z_FINISH call can take the whole text, and the
// string is then cut to the bytes really written.
std::string raw_deflate(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

std::string symbol_name(int i) {
  return "SYM" + std::to_string(i) + "USD";
}

// The bar opens at 1.1, and `j` and `n` are the larger and the smaller of that and the close, so
// the close lies within them. A `seq` travels in `utc_time_msc`, where the receiver reads it back
// to find the frame's send time.
Json compact_minute(const std::string& symbol, qint64 broker, double close, const char* status, qint64 seq) {
  return {{"e", symbol},
          {"d", "M1"},
          {"b", broker},
          {"c", broker - 7200},
          {"i", 1.1},
          {"j", std::max(1.1, close)},
          {"n", std::min(1.1, close)},
          {"h", close},
          {"f", 3},
          {"o", status},
          {"utc_time_msc", seq}};
}

// Send times by (symbol, sequence); sequences grow per symbol.
struct SendLog {
  // Guards `sent`, which the server thread fills in `push` and the emission handler reads on the
  // main thread.
  std::mutex mu;
  std::map<std::string, std::map<qint64, SteadyClock::time_point>> sent;
};

// The data proxy's live socket on its own thread: each client names its
// symbol in the subscribe message, and every symbol gets 10 packs a second
// on a timer of its own, the symbols' timers spread over the 100 ms.
class PackServer : public QObject {
 public:
  // The log is borrowed, not owned, and must outlive the server.
  explicit PackServer(SendLog* log) : log_(log) {}

  // Must run on the server's own thread, because it creates children of this object and their
  // sockets and timers work there. Port 0 lets the system pick a free port, which is passed back
  // through `port_out`.
  void start_listening(quint16* port_out) {
    server_ = new QWebSocketServer("bench", QWebSocketServer::NonSecureMode, this);
    server_->listen(QHostAddress::LocalHost, 0);
    *port_out = server_->serverPort();
    QObject::connect(server_, &QWebSocketServer::newConnection, this, [this] {
      // One signal may stand for several waiting connections, so the queue is drained.
      while (QWebSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
          const Json subscribe = vantrel::parse_json_object(text.toStdString());
          const std::string symbol = subscribe.value("symbol", std::string());
          // A message without a symbol, or for one that already has a stream, changes nothing;
          // each symbol keeps one timer and one growing sequence.
          if (symbol.empty() || streams_.count(symbol)) return;
          auto& stream = streams_[symbol];
          stream.socket = socket;
          stream.timer = new QTimer(this);
          stream.timer->setTimerType(Qt::PreciseTimer);
          QObject::connect(stream.timer, &QTimer::timeout, this, [this, symbol] { push(symbol); });
          // The new stream is already counted, so the size runs from 1 to 8. Integer division
          // gives 12 ms for the first symbol, 25 ms for the second and 100 ms for the eighth.
          const int stagger = static_cast<int>(streams_.size()) * 1000 / kPacksPerSecond / kSymbols;
          // The timer is also the context object, so the delayed start is dropped if the timer is
          // destroyed first.
          QTimer::singleShot(stagger, stream.timer,
                             [timer = stream.timer] { timer->start(1000 / kPacksPerSecond); });
        });
      }
    });
  }

 private:
  struct Stream {
    // Not owned here: a pending connection is a child of the QWebSocketServer and goes with it.
    QWebSocket* socket = nullptr;
    QTimer* timer = nullptr;
    qint64 n = 0;
  };

  void push(const std::string& symbol) {
    Stream& stream = streams_[symbol];
    // Returning before the count is raised means that a skipped push leaves no gap in the
    // sequence.
    if (!stream.socket || stream.socket->state() != QAbstractSocket::ConnectedState) return;
    const qint64 n = ++stream.n;
    // A new minute every 60 packs; the forming one changes on every pack.
    const qint64 minute = kBroker0 + (n / 60) * 60;
    // Both bars of a frame carry this number. Pack 59 still belongs to the first minute with a
    // close of 1.10059; pack 60 opens the next minute, closes at 1.1 again and has sequence
    // 1,000,060. At 10 packs a second a bar minute lasts about six real seconds.
    const qint64 seq = 1'000'000 + n;
    const Json frame = {
        {"_", "rure1"},
        {"S", "live_tick"},
        {"4",
         {{"r", true},
          {"w", Json::array({compact_minute(symbol, minute - 60, 1.1002, "closed", seq),
                             compact_minute(symbol, minute, 1.1 + (n % 60) * 1e-5, "current", seq)})}}}};
    const std::string bytes = "fxdpz1:" + raw_deflate(vantrel::dump_compact(frame));
    stream.socket->sendBinaryMessage(QByteArray::fromStdString(bytes));
    stream.socket->flush();
    // The time is taken after the flush, so building, compressing and writing the frame are not
    // part of the latency.
    std::lock_guard lock(log_->mu);
    log_->sent[symbol][seq] = SteadyClock::now();
  }

  SendLog* log_;
  QWebSocketServer* server_ = nullptr;
  std::map<std::string, Stream> streams_;
};

// Opens the mailbox calls the flush benchmark drives directly.
class BenchFeed : public vantrel::DpChartFeed {
 public:
  BenchFeed() : DpChartFeed(nullptr, [] { return std::string(); }) {}
  using DpChartFeed::_flush_adaptive_mailbox;
  using DpChartFeed::_queue_live_tail_emit;
};

// Blocks the caller but keeps its thread's events and timers running, which the feed's emissions
// on this thread need.
void run_events_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Picks the nearest rank without interpolating: of five values, 0.5 gives index 2 and 1.0 gives
// index 4. The vector is a copy, so sorting leaves the caller's order alone. No values give 0,
// which the `samples` counter tells apart from a real latency.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t i = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
  return values[i];
}

void BM_LiveFrameToEmission(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    SendLog log;
    QThread server_thread;
    auto* server = new PackServer(&log);
    server->moveToThread(&server_thread);
    server_thread.start();
    quint16 port = 0;
    // The blocking call makes it sound to capture `port` by reference and to read it on the next
    // line. It needs the server thread's event loop already started, or it would wait forever.
    QMetaObject::invokeMethod(
        server, [server, &port] { server->start_listening(&port); }, Qt::BlockingQueuedConnection);

    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    vantrel::DpChartFeed feed(nullptr, [base] { return base; });
    // A pair not seen yet starts at 0, below the first real sequence of 1,000,001.
    std::map<std::pair<std::string, std::string>, qint64> delivered;  // newest sequence per pair
    std::vector<double> latencies_ms;
    double emissions = 0;
    QObject::connect(
        &feed, &vantrel::DpChartFeed::live_tail_batch,
        [&](const QString& symbol, const QString& tf, const vantrel::LiveTail& tail) {
          const Json& bars = tail.records;
          const auto now = SteadyClock::now();
          ++emissions;
          const std::string sym = symbol.toStdString();
          const qint64 seq = bars.back().value("utc_time_msc", qint64{0});
          qint64& last = delivered[{sym, tf.toStdString()}];
          std::lock_guard lock(log.mu);
          auto& sent = log.sent[sym];
          // Frames merged into one emission each count. If the pair last showed 1,000,010 and now
          // shows 1,000,013, three latencies are added, for 11, 12 and 13; an emission with
          // nothing newer adds none.
          for (auto it = sent.upper_bound(last); it != sent.end() && it->first <= seq; ++it)
            latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
          // Never moves back, so an emission with an older state cannot make frames count twice.
          last = std::max(last, seq);
        });
    feed.start();
    feed.set_push_coalesce_ms(kCoalesceMs);
    vantrel::ChartTargets targets;
    for (int i = 0; i < kSymbols; ++i) {
      // Ids such as "SYM0USD-M1", 24 in all; the three timeframes of a symbol are measured as
      // separate pairs against the same send times.
      for (const char* tf : {"M1", "M5", "H1"}) targets[symbol_name(i) + "-" + tf] = {symbol_name(i), tf};
    }
    feed.set_live_chart_targets(targets);
    for (const auto& [id, pair] : targets) feed.mark_stream_ready(id);

    // Warm up: let every client connect, then measure from a clean slate.
    run_events_for(1500);
    // `delivered` is kept on purpose: cleared, it would make the next emission of each pair count
    // every warm-up frame as late.
    latencies_ms.clear();
    emissions = 0;
    run_events_for(seconds * 1000);
    const Json stats = feed.get_stats();
    feed.stop();
    state.counters["p50_ms"] = percentile(latencies_ms, 0.50);
    state.counters["p99_ms"] = percentile(latencies_ms, 0.99);
    state.counters["max_ms"] = percentile(latencies_ms, 1.0);
    state.counters["samples"] = static_cast<double>(latencies_ms.size());
    state.counters["emissions_per_s"] = emissions / seconds;
    state.counters["flushes"] = stats.value("adaptive_flush_count", 0.0);
    // The server is deleted on the thread its timers and sockets live on, and the call blocks
    // until that is done. Only then may the thread quit, and it must have finished before the
    // QThread object is destroyed.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    server_thread.quit();
    server_thread.wait();
  }
}
// One iteration already spans the whole measuring time. Real time is used because this thread
// mostly waits in its event loop.
BENCHMARK(BM_LiveFrameToEmission)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// GUI-thread time of one flush: four pairs of 11 bars each, with a receiver
// that touches every bar.
void BM_FlushFourFullPairs(benchmark::State& state) {
  BenchFeed feed;
  feed.start();
  feed.set_push_coalesce_ms(50);
  double sink = 0;
  // Without a context object the handler runs directly inside the emission, so reading the bars is
  // part of the cost of a flush that emits.
  QObject::connect(&feed, &vantrel::DpChartFeed::live_tail_batch,
                   [&](const QString&, const QString&, const vantrel::LiveTail& tail) {
                     for (const vantrel::Bar& bar : tail.bars) sink += bar.close;
                   });
  std::vector<Json> tails;
  for (int p = 0; p < 4; ++p) {
    Json bars = Json::array();
    for (int i = 0; i < 11; ++i) {
      bars.push_back({{"time", kBroker0 - 7200 + i * 60},
                      {"broker_open_ts", kBroker0 + i * 60},
                      {"open_time_utc", kBroker0 - 7200 + i * 60},
                      {"close_time_utc", Json()},
                      {"broker_open_time", ""},
                      {"open", 1.1},
                      {"high", 1.2},
                      {"low", 1.0},
                      {"close", 1.15},
                      {"volume", 3.0},
                      {"confirmed", false},
                      {"source", "dp-current-pack-m1-derived"},
                      {"utc_time_msc", 1'000'000 + i},
                      {"broker_offset_minutes", 120},
                      {"utc_offset", 120},
                      {"utc_offset_sec", 7200},
                      {"status", "current"},
                      {"symbol", "SYM"},
                      {"timeframe", "M5"}});
    }
    tails.push_back(std::move(bars));
  }
  for (auto _ : state) {
    // Queuing is kept out of the timing and done afresh for each flush. The loop runs no event
    // loop of its own between the two calls, so the flush is the explicit one below.
    state.PauseTiming();
    for (int p = 0; p < 4; ++p) feed._queue_live_tail_emit({symbol_name(p), "M5"}, tails[p]);
    state.ResumeTiming();
    feed._flush_adaptive_mailbox();
  }
  benchmark::DoNotOptimize(sink);
  feed.stop();
}
BENCHMARK(BM_FlushFourFullPairs)->Unit(benchmark::kMicrosecond);

}  // namespace live_feed_bench

int main(int argc, char** argv) {
  // The application object must exist before the benchmarks start their event loops and timers.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
