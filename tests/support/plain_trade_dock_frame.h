#pragma once
// The window as a bottom trade dock built alone sees it: the test's prompts,
// the dark theme at scale 1, no columns family and no event watch.
#include <string>

#include "ui/common/shell_dialogs.h"
#include "ui/trade_tables/trade_dock_frame.h"

namespace vantrel::test {

class PlainTradeDockFrame final : public TradeDockFrame {
 public:
  explicit PlainTradeDockFrame(ShellPrompts& prompts) : prompts_(prompts) {}
  ShellPrompts& prompts() override { return prompts_; }
  std::string theme_mode() const override { return "dark"; }
  double content_scale() const override { return 1.0; }
  void center_dialog(QDialog*) override {}
  TradeColumns* columns() const override { return nullptr; }
  void watch_widget(QWidget*) override {}

 private:
  ShellPrompts& prompts_;
};

}  // namespace vantrel::test
