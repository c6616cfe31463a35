// Wiring of the window's look families: display scaling, theme and
// performance tuning, and the registry of the widgets they restyle.
#include <QAbstractButton>
#include <QTimer>

#include "ui/main_window.h"
#include "ui/main_window_perf.h"
#include "ui/main_window_public_messages.h"
#include "ui/main_window_scaling.h"
#include "ui/main_window_theme.h"
#include "ui/main_window_widgets.h"

namespace vantrel {

// The governor starts once the first paint and chart loads are under way.
inline constexpr int ADAPTIVE_GOVERNOR_START_DELAY_MS = 1800;

void MainWindow::_create_look_families() {
  shell_widgets_ = std::make_unique<ShellWidgets>();
  scaling_ = std::make_unique<MainWindowScaling>(*this);
  theme_ = std::make_unique<MainWindowTheme>(*this);
  perf_ = std::make_unique<MainWindowPerf>(*this);
  public_messages_ = std::make_unique<MainWindowPublicMessages>(*this);
  register_handler("_check_public_messages", [this] { public_messages_->_check_public_messages(); });
  register_handler("_open_display_settings", [this] { scaling_->_open_display_settings(); });
}

void MainWindow::_finish_look_construction() {
  if (QAbstractButton* toggle = shell_widgets_->theme_switch) {
    toggle->setChecked(theme_->mode() == "dark");
    connect(toggle, &QAbstractButton::toggled, this,
            [this](bool checked) { theme_->_on_theme_toggled(checked); });
  }
  theme_->apply_theme(theme_->mode());
  // Until the workspace glue activates saved layouts, construction stands in
  // for the activation that tunes the panels.
  _safe_call("_apply_perf_tuning_to_all", [this] { perf_->_apply_perf_tuning_to_all(); });
  QTimer::singleShot(ADAPTIVE_GOVERNOR_START_DELAY_MS, this, [this] {
    if (!shut_down_) perf_->_start_adaptive_performance_governor();
  });
}

ShellWidgets& MainWindow::shell_widgets() {
  return *shell_widgets_;
}
MainWindowScaling& MainWindow::display_scaling() {
  return *scaling_;
}
MainWindowTheme& MainWindow::theme_family() {
  return *theme_;
}
MainWindowPerf& MainWindow::perf_tuning() {
  return *perf_;
}
MainWindowPublicMessages& MainWindow::public_messages() {
  return *public_messages_;
}
void MainWindow::apply_theme(std::string_view mode) {
  theme_->apply_theme(mode);
}

}  // namespace vantrel
