#pragma once
// Replay charts as the window holds them: chart panels whose offscreen views
// hold bars, behind the replay ports, over a store on a fresh database.
// Times count in bars from kDay, so a case reads as "minute 2000".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application/chart_replay/participants.h"
#include "core/clock.h"
#include "domain/bar_json.h"
#include "support/bar_fixtures.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/replay/replay_ports.h"
#include "ui/chart_panel/session_times.h"

namespace vantrel::chart_replay::test {

constexpr qint64 kDay = 1'698'969'600;  // 2023-11-03 00:00 UTC
inline qint64 minute(qint64 i) {
  return kDay + 60 * i;
}
inline qint64 hour(qint64 i) {
  return kDay + 3'600 * i;
}

// Bars at each time of [first, last) steps apart, as the feed stores them: the
// broker's clock two hours ahead.
inline std::vector<Bar> stored_bars(qint64 first, qint64 last, qint64 step, double price = 1.1) {
  std::vector<Bar> bars = vantrel::test::bar_run(first, int((last - first) / step), step, price);
  for (Bar& bar : bars) bar.broker_open_ts = bar.time + 7'200;
  return bars;
}

class ReplayChartsTest : public vantrel::test::TempStoreTest {
 protected:
  static std::string full_symbol(const std::string& symbol) { return "FX:" + symbol; }

  ChartPanelServices panel_services() {
    ChartPanelServices services;
    services.clock = &clock_;
    services.fetcher = &fetcher_;
    services.theme_mode = [] { return std::string("dark"); };
    return services;
  }
  // A panel in the next slot whose view holds the bars.
  ChartPanelReplayPort& add_chart(const QString& symbol, const QString& timeframe,
                                  const std::vector<Bar>& bars) {
    auto panel = std::make_unique<ChartPanel>(QStringList{symbol}, ChartPanel::ChangeCallback{}, nullptr,
                                              false, panel_services());
    panel->set_selection(symbol, timeframe);
    panel->set_chart_id(int(panel_slots.size()) + 1);
    panel->set_bars(bars);
    ports_.push_back(std::make_unique<ChartPanelReplayPort>(*panel));
    panels_.push_back(std::move(panel));
    panel_slots.push_back(ports_.back().get());
    return *ports_.back();
  }
  void add_empty_slot() { panel_slots.push_back(nullptr); }

  std::vector<ReplayParticipant> participants() const {
    return collect_replay_participants(panel_slots, &ReplayChartsTest::full_symbol);
  }
  void store_bars(const std::string& symbol, const std::string& timeframe, const std::vector<Bar>& bars) {
    ASSERT_TRUE(store->upsert_bars(full_symbol(symbol), timeframe, bars).ok);
  }

  std::vector<ReplayPanelPort*> panel_slots;

 private:
  ManualClock clock_{1'700'000'000'000};
  session_times::SessionTimesFetcher fetcher_{nullptr, &clock_};
  std::vector<std::unique_ptr<ChartPanel>> panels_;
  std::vector<std::unique_ptr<ChartPanelReplayPort>> ports_;
};

}  // namespace vantrel::chart_replay::test
