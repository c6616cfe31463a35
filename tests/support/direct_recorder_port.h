#pragma once
// The real journal video recorder behind the window's recorder port on the
// window's own thread, for glue tests that need the recorder's real events
// without the recorder thread.
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "ui/journal/journal_video_recorder.h"
#include "ui/journal/journal_feature.h"

namespace vantrel::test {

class DirectRecorderPort final : public JournalRecorderPort {
 public:
  DirectRecorderPort(JournalRecorderCallbacks callbacks, JournalRecorderEnvironment environment)
      : recorder_(nullptr, std::move(callbacks.recorded), std::move(callbacks.event),
                  std::move(environment)) {}
  void sync_positions(const Json& positions_by_key, const Json& settings, QWidget* window) override {
    recorder_.sync_positions(positions_by_key, settings, JournalRecorderOwner{window, Json::object()});
  }
  std::set<std::string> active_trade_keys() const override { return recorder_.active_trade_keys(); }
  bool is_trade_busy(const std::string& trade_key) const override {
    return recorder_.is_trade_busy(trade_key);
  }
  void stop_all(bool) override { recorder_.stop_all(0); }
  JournalVideoRecorder& recorder() { return recorder_; }

 private:
  JournalVideoRecorder recorder_;
};

}  // namespace vantrel::test
