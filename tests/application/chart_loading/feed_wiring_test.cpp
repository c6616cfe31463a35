// The one wiring of the data-proxy feed to chart loading: each of the feed's
// signals reaches its own handler of the listener with what it carried, and
// a handler that throws is skipped without stopping the next news.
#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/chart_loading/dp_feed_port.h"
#include "core/json.h"
#include "feeds/dp_chart_feed.h"
#include "support/temp_store.h"

namespace vantrel::chart_loading {
namespace feed_wiring_test {

// Every handler notes its name and what it was given; one named handler throws.
class Listener final : public ChartFeedListener {
 public:
  void on_durir_history_batch(const QString& s, const QString& tf, const Json& reply) override {
    note("history_batch", s, tf, reply);
  }
  void on_history_before(const QString& s, const QString& tf, const Json& reply) override {
    note("history_before", s, tf, reply);
  }
  void on_durir_history_reset_required(const QString& s, const QString& tf, const Json& reply) override {
    note("history_reset_required", s, tf, reply);
  }
  // Only the tail's records are noted, so its other two members, which the test leaves empty, go
  // unchecked.
  void on_live_tail_batch(const QString& s, const QString& tf, const LiveTail& tail) override {
    note("live_tail_batch", s, tf, tail.records);
  }
  void on_history_request_failed(const QString& s, const QString& tf, const Json& report) override {
    note("history_request_failed", s, tf, report);
  }
  void on_provider_state_changed(const Json& state) override { note("provider_state_changed", "", "", state); }
  void on_bars_snapshot(const QString& s, const QString& tf, const Json& bars) override {
    note("bars_snapshot", s, tf, bars);
  }
  void on_last_bar(const QString& s, const QString& tf, const Json& bar) override { note("last_bar", s, tf, bar); }
  // The message is wrapped as a Json string, so the noted line holds it in quotes.
  void on_durir_snapshot_failed(const QString& s, const QString& tf, const QString& message) override {
    note("snapshot_failed", s, tf, Json(message.toStdString()));
  }

  // One line per handler call in order of arrival; the test clears it before each new step.
  std::vector<std::string> heard;
  // Must equal a noted name in full. It stays empty until the last step, so no handler throws
  // before then.
  std::string throwing;

 private:
  // Joins the four parts with single spaces, and an empty symbol or timeframe keeps its space.
  // That is why provider_state_changed is followed by three spaces in the expected text.
  void note(const std::string& name, const QString& s, const QString& tf, const Json& value) {
    heard.push_back(name + " " + s.toStdString() + " " + tf.toStdString() + " " + dump_compact(value));
    // The throw comes after the push, so a refused call still counts as heard.
    if (name == throwing) throw std::runtime_error("listener refused");
  }
};

using FeedWiring = test::TempStoreTest;

TEST_F(FeedWiring, EachSignalReachesItsHandlerAndAThrowingHandlerStopsNothing) {
  DpChartFeed feed(store.get(), [] { return std::string("http://127.0.0.1:1"); });
  Listener listener;
  // Locals are destroyed in reverse order, so the context goes first, then the listener, then the
  // feed. Keep this order, so that the context is gone before the objects it was connected with.
  QObject context;
  connect_chart_feed(feed, listener, &context);
  const Json value{{"k", 1}};
  const LiveTail tail{value, {}, {}};
  // Covers the signals that carry a symbol, a timeframe and the value; the two with other
  // arguments are checked after the loop.
  struct Case {
    const char* name;
    std::function<void()> emit_it;
  };
  const std::vector<Case> cases{
      {"history_batch", [&] { emit feed.history_batch(":EURUSD", "M1", value); }},
      {"history_before", [&] { emit feed.history_before(":EURUSD", "M1", value); }},
      {"history_reset_required", [&] { emit feed.history_reset_required(":EURUSD", "M1", value); }},
      {"live_tail_batch", [&] { emit feed.live_tail_batch(":EURUSD", "M1", tail); }},
      {"history_request_failed", [&] { emit feed.history_request_failed(":EURUSD", "M1", value); }},
      {"bars_snapshot", [&] { emit feed.bars_snapshot(":EURUSD", "M1", value); }},
      {"last_bar", [&] { emit feed.last_bar(":EURUSD", "M1", value); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listener.heard.clear();
    c.emit_it();
    // Comparing the whole list, not just its last line, also fails when one signal reaches two
    // handlers or the same one twice.
    EXPECT_EQ(listener.heard, (std::vector<std::string>{std::string(c.name) + " :EURUSD M1 {\"k\":1}"}));
  }
  listener.heard.clear();
  emit feed.provider_state_changed(value);
  emit feed.snapshot_failed(":XAUUSD", "H1", "gone");
  EXPECT_EQ(listener.heard,
            (std::vector<std::string>{"provider_state_changed   {\"k\":1}", "snapshot_failed :XAUUSD H1 \"gone\""}));

  listener.heard.clear();
  listener.throwing = "live_tail_batch";
  EXPECT_NO_THROW(emit feed.live_tail_batch(":EURUSD", "M1", tail));
  emit feed.last_bar(":EURUSD", "M1", value);
  // The two are live_tail_batch, noted before it threw, and last_bar.
  EXPECT_EQ(listener.heard.size(), 2u) << "the news after a refusal still arrives";
}

}  // namespace feed_wiring_test
}  // namespace vantrel::chart_loading
