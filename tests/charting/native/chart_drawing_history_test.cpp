// The drawings undo history on a real view: what it records and shares,
// what putting a step back shows and emits, and its step limit.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_history.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"

namespace vantrel::charting {
namespace chart_drawing_history_test_cpp {

Json hline_payload(std::initializer_list<std::pair<const char*, double>> lines) {
  Json shapes = Json::array();
  for (const auto& [id, price] : lines) shapes.push_back({{"id", id}, {"type", "hline"}, {"p", price}});
  return Json{{"shapes", shapes}};
}

std::vector<std::string> shape_ids(const NativeChartView& view) {
  std::vector<std::string> out;
  for (const Json& s : view.drawing_editor().drawings_payload()["shapes"])
    out.push_back(s["id"].get<std::string>());
  return out;
}

class ChartDrawingHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->set_context("EURUSD", "M15");
    emitted_ = std::make_unique<QSignalSpy>(view_->chart_bridge(), &NativeChartBridge::drawings_changed);
  }
  std::vector<std::string> emitted_ids(int index) const {
    std::vector<std::string> out;
    const Json payload = Json::parse(emitted_->at(index).at(2).toString().toStdString());
    for (const Json& s : payload["shapes"]) out.push_back(s["id"].get<std::string>());
    return out;
  }

  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
  std::unique_ptr<QSignalSpy> emitted_;
};

// A history of its own over the view: the restore shows the state the way
// the view's does (an incoming payload, which never emits).
TEST_F(ChartDrawingHistoryTest, StepsShareTheirStatesAndAStepPutBackRecordsNothingAndEmitsOnce) {
  std::vector<std::string> restored_selection;
  std::unique_ptr<ChartDrawingHistory> history;
  history = std::make_unique<ChartDrawingHistory>(view_->drawing_editor(), [&](const Json& payload,
                                                                               const std::string& sel) {
    restored_selection.push_back(sel);
    view_->drawing_editor().set_drawings_state(payload);
    // What the rebuild sets off is no new step.
    history->record("echo", std::make_shared<const Json>(Json{{"payload", Json::object()}}),
                    history->make_entry());
  });

  view_->drawing_editor().set_drawings_state(hline_payload({{"a", 1.1}}));
  const SharedDrawingsHistoryEntry before = history->make_entry();
  view_->drawing_editor().set_drawings_state(hline_payload({{"a", 1.1}, {"b", 1.2}}));
  const SharedDrawingsHistoryEntry after = history->make_entry();
  history->record("create", before, after);
  ASSERT_EQ(history->undo_depth(), 1u);
  EXPECT_EQ(history->last_op(), "create");
  // Nothing changed since: the newest step's state is taken again, not copied.
  EXPECT_EQ(history->make_entry().get(), after.get());
  // A change that changes nothing, and the same step again, are not recorded.
  history->record("noop", after, history->make_entry());
  history->record("create", before, after);
  EXPECT_EQ(history->undo_depth(), 1u);

  ASSERT_TRUE(history->undo());
  EXPECT_EQ(shape_ids(*view_), (std::vector<std::string>{"a"}));
  EXPECT_EQ(history->undo_depth(), 0u);
  EXPECT_EQ(history->redo_depth(), 1u);
  EXPECT_FALSE(history->applying());
  ASSERT_EQ(emitted_->count(), 1);
  EXPECT_EQ(emitted_ids(0), (std::vector<std::string>{"a"}));

  ASSERT_TRUE(history->redo());
  EXPECT_EQ(shape_ids(*view_), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(emitted_->count(), 2);
  EXPECT_EQ(emitted_ids(1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(restored_selection, (std::vector<std::string>{"", ""}));

  // Nothing left to redo: no restore, no emission.
  EXPECT_FALSE(history->redo());
  EXPECT_EQ(emitted_->count(), 2);
  EXPECT_EQ(restored_selection.size(), 2u);
  history->clear();
  EXPECT_FALSE(history->undo());
}

TEST_F(ChartDrawingHistoryTest, OnlyTheNewest120StepsAreKept) {
  ChartDrawingHistory history(view_->drawing_editor(), [&](const Json& payload, const std::string&) {
    view_->drawing_editor().set_drawings_state(payload);
  });
  view_->drawing_editor().set_drawings_state(hline_payload({{"p0", 1.0}}));
  for (int i = 1; i <= 125; ++i) {
    const SharedDrawingsHistoryEntry before = history.make_entry();
    view_->drawing_editor().set_drawings_state(hline_payload({{"p", 1.0 + i * 0.01}}));
    history.record("update", before, history.make_entry());
  }
  EXPECT_EQ(history.undo_depth(), 120u);
  int undone = 0;
  while (history.undo()) ++undone;
  EXPECT_EQ(undone, 120);
  // The oldest state kept is the one before step 6.
  EXPECT_DOUBLE_EQ(view_->drawing_editor().drawings_payload()["shapes"][0]["p"].get<double>(), 1.05);
}

// The view's own history: a clear of the unlocked drawings is one step,
// and its undo brings them back around the locked one.
TEST_F(ChartDrawingHistoryTest, TheViewsClearIsOneStepItsUndoPutsTheDrawingsBack) {
  Json payload = hline_payload({{"a", 1.1}, {"kept", 1.2}, {"b", 1.3}});
  payload["shapes"][1]["locked"] = true;
  view_->drawing_editor().set_drawings_state(payload);
  view_->drawing_editor().clear_all_drawings();
  EXPECT_EQ(shape_ids(*view_), (std::vector<std::string>{"kept"}));
  ASSERT_EQ(view_->drawing_editor().drawing_history().undo_depth(), 1u);
  EXPECT_EQ(view_->drawing_editor().drawing_history().last_op(), "clear");
  ASSERT_TRUE(view_->drawing_editor().drawing_history().undo());
  EXPECT_EQ(shape_ids(*view_), (std::vector<std::string>{"a", "kept", "b"}));
  EXPECT_EQ(view_->drawing_editor().drawing_history().undo_depth(), 0u);
  EXPECT_EQ(emitted_->count(), 2);  // the clear and its undo
  view_->drawing_editor().drawing_history().clear();
  EXPECT_FALSE(view_->drawing_editor().drawing_history().redo());
}

}  // namespace chart_drawing_history_test_cpp
}  // namespace vantrel::charting
