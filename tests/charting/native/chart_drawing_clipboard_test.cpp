// The drawings clipboard of two charts: a copy made on one is what the
// other pastes, the copy in memory stands in when the system clipboard lost
// it, and what cannot be copied leaves both alone.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <memory>

#include "charting/native/chart_drawing_clipboard.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"

namespace vantrel::charting {
namespace chart_drawing_clipboard_test_cpp {

const Json kClipboardTrend = {{"id", "t"},       {"type", "trend"},        {"t1", 1'700'000'000},
                              {"p1", 1.1},       {"t2", 1'700'003'600}, {"p2", 1.2}};

class ChartDrawingClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* view : {&first_, &second_}) {
      *view = std::make_unique<NativeChartView>(nullptr, &clock_);
      (*view)->set_context("EURUSD", "M15");
    }
    QGuiApplication::clipboard()->clear();
  }

  ManualClock clock_;
  std::unique_ptr<NativeChartView> first_, second_;
};

TEST_F(ChartDrawingClipboardTest, ACopyTravelsThroughTheSystemClipboardAndStaysInMemory) {
  ChartDrawingClipboard copier(*first_), paster(*second_);
  EXPECT_FALSE(paster.paste_source());
  ASSERT_TRUE(copier.copy(kClipboardTrend));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("oskel:drawing:"));
  const std::optional<Json> pasted = paster.paste_source();
  ASSERT_TRUE(pasted);
  EXPECT_EQ(*pasted, kClipboardTrend);

  // The system clipboard moves on: only the chart that copied still has it.
  QGuiApplication::clipboard()->setText("some words");
  EXPECT_FALSE(paster.paste_source());
  ASSERT_TRUE(copier.paste_source());
  EXPECT_EQ((*copier.paste_source())["type"], "trend");

  // Another chart's newer copy wins over the one in memory.
  Json vline = {{"id", "v"}, {"type", "vline"}, {"t", 100}};
  ASSERT_TRUE(paster.copy(vline));
  EXPECT_EQ((*copier.paste_source())["type"], "vline");
}

TEST_F(ChartDrawingClipboardTest, WhatCannotBeCopiedLeavesTheClipboardAndTheMemoryAlone) {
  ChartDrawingClipboard clipboard(*first_);
  ASSERT_TRUE(clipboard.copy(kClipboardTrend));
  QGuiApplication::clipboard()->setText("untouched");
  const Json cannot[] = {
      {{"type", "hline"}, {"p", 1.0}, {"style", {{"tag", "trade_sltp"}}}},
      {{"type", "rr"}, {"style", {{"tag", "auto_rr_snapshot"}}}},
  };
  for (const Json& shape : cannot) {
    EXPECT_FALSE(clipboard.copy(shape)) << shape.dump();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched") << shape.dump();
    ASSERT_TRUE(clipboard.paste_source());
    EXPECT_EQ((*clipboard.paste_source())["type"], "trend") << shape.dump();
  }
}

TEST_F(ChartDrawingClipboardTest, APasteLandsOneBarOfTheChartLater) {
  for (const auto& [timeframe, seconds] : {std::pair{"M15", 900LL}, std::pair{"H1", 3600LL}}) {
    first_->set_context("EURUSD", timeframe);
    const auto [time_shift, price_shift] = ChartDrawingClipboard(*first_).offsets();
    EXPECT_EQ(time_shift, seconds) << timeframe;
    EXPECT_GT(price_shift, 0.0) << timeframe;
  }
}

}  // namespace chart_drawing_clipboard_test_cpp
}  // namespace vantrel::charting
