/*
 * Keeps two docks of the main window tabbed on the left and shows them one at a time at a common
 * width. WindowSidebars::install hands its operations to WindowDocks. A show hides the peer, docks
 * and limits the sidebar, then asks for the width again in two timed passes, because Qt applies a
 * resize late. shared_width_ carries the width from one sidebar to the other, and
 * show_in_progress_ keeps the resizes of a running show from being taken for the user's.
 * MainWindow::_create_sidebar_docks installs these operations before it makes either dock.
 */
#include "ui/shell/sidebar.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "local_meta/chart_feed.h"
#include "presentation/shell/dock_policy.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/sidebar_dock_host.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/common/shell_widgets.h"
#include "ui/main_window.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/docks.h"
#include "ui/shell/scaling.h"
#include "ui/shell/theme.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/widgets/dock_widgets.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
SidebarDockFrame build_sidebar_dock_frame(QMainWindow& window, WindowDocks& docks, const char* key,
                                          const QString& title, const QString& object_name,
                                          const QString& header) {
  SidebarDockFrame frame;
  frame.dock = new QDockWidget(title, &window);
  // The object name is what _dock_is_wide_sidebar tests, so a dock whose name the policy does not
  // know is ignored by the width and tab operations.
  frame.dock->setObjectName(object_name);
  docks.set_dock(key, frame.dock);
  docks.configure_dock_widget(frame.dock, Qt::LeftDockWidgetArea);
  frame.dock->setTitleBarWidget(new DockGripTitleBar(frame.dock, frame.dock));
  // The content is parented to the dock but not set as its widget here, so dock->widget() does not
  // return it until that is done.
  frame.content = new QWidget(frame.dock);
  frame.layout = new QVBoxLayout(frame.content);
  frame.layout->setContentsMargins(12, 12, 12, 12);
  frame.layout->setSpacing(10);
  auto* label = new QLabel(header, frame.content);
  label->setStyleSheet(QStringLiteral("font-weight:800;font-size:14px;"));
  frame.layout->addWidget(label);
  return frame;
}

QString sidebar_theme_mode(const WindowTheme& theme) {
  // The theme last applied wins over the stored mode. A word other than "light" gives "dark".
  const std::string mode = theme.last_main_theme_applied().value_or(theme.mode());
  return mode == "light" ? QStringLiteral("light") : QStringLiteral("dark");
}

WindowSidebars::WindowSidebars(Dependencies dependencies)
    : window_(dependencies.window), docks_(dependencies.docks) {}

QDockWidget* WindowSidebars::show_in_progress() const {
  return show_in_progress_.data();
}

void WindowSidebars::install() {
  WindowDocks::SidebarOperations ops;
  // These lambdas hold a bare this, so they must not be called once this object is gone.
  ops.show = [this](QDockWidget* dock) { _show_sidebar_dock(dock); };
  ops.apply_limits = [this](QDockWidget* dock) { _apply_sidebar_dock_limits(dock); };
  // The dock is moved and limited first, so that the width is then asked for or read in its final
  // area.
  ops.redock = [this](QDockWidget* dock) {
    _prepare_sidebar_dock(dock);
    settle_width(dock);
  };
  // Size events of the dock being shown come from the show itself and would otherwise replace the
  // user's width.
  ops.remember = [this](QDockWidget* dock) {
    if (dock != show_in_progress_.data()) _remember_sidebar_width(dock);
  };
  ops.retabify = [this] { _retabify_sidebar_docks(); };
  docks_.set_sidebar_operations(std::move(ops));
}

QDockWidget* WindowSidebars::symbols_dock() const {
  return docks_.dock_by_edge_tab_key("symbols");
}

QDockWidget* WindowSidebars::accounts_dock() const {
  return docks_.dock_by_edge_tab_key("accounts");
}

bool WindowSidebars::_dock_is_wide_sidebar(const QDockWidget* dock) const {
  return dock && is_wide_sidebar_dock_name(dock->objectName().toStdString());
}

int WindowSidebars::_sidebar_default_width(const QDockWidget* dock) const {
  return sidebar_default_width(shared_width_ > 0 ? shared_width_ : SIDEBAR_DEFAULT_WIDTH,
                               _dock_is_wide_sidebar(dock), window_.width());
}

int WindowSidebars::_sidebar_min_width(const QDockWidget* dock) const {
  return sidebar_min_width(_dock_is_wide_sidebar(dock));
}

int WindowSidebars::_sidebar_max_width(const QDockWidget* dock) const {
  const bool wide = _dock_is_wide_sidebar(dock);
  return sidebar_max_width(wide, window_.width(), sidebar_min_width(wide));
}

bool WindowSidebars::docked_left_or_right(const QDockWidget* dock) const {
  // Qt takes a non-const pointer for what is a lookup here. The answer says nothing about
  // floating, which the callers test on their own.
  const Qt::DockWidgetArea area = window_.dockWidgetArea(const_cast<QDockWidget*>(dock));
  return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
}

void WindowSidebars::_ensure_sidebar_dock_visible_width(QDockWidget* dock) {
  (void)resize_to_shared_width(dock);
}

bool WindowSidebars::resize_to_shared_width(QDockWidget* dock) {
  // The wide test comes first because it also rejects null, which the calls after it rely on.
  if (!_dock_is_wide_sidebar(dock) || dock->isFloating() || !docked_left_or_right(dock)) return false;
  const int target = _sidebar_default_width(dock);
  // False means that no resize is on its way, so a caller may take the dock's present width as
  // settled.
  if (target <= 0 || !should_resize_sidebar(dock->width(), target)) return false;
  window_.resizeDocks({dock}, {target}, Qt::Horizontal);
  return true;
}

void WindowSidebars::settle_width(QDockWidget* dock) {
  // Qt applies an asked resize in a later layout pass: until then the
  // dock's width is the one before it and must not become the shared width.
  if (!resize_to_shared_width(dock)) _remember_sidebar_width(dock);
}

void WindowSidebars::_apply_sidebar_dock_limits(QDockWidget* dock) {
  if (!_dock_is_wide_sidebar(dock)) return;
  const int min = SIDEBAR_MIN_WIDTH;
  // A floating dock, or one at the top or bottom, is not held to the sidebar's share of the
  // window. The area must therefore be right before the limits are set.
  const int max =
      dock->isFloating() || !docked_left_or_right(dock) ? SIDEBAR_UNBOUNDED_WIDTH : _sidebar_max_width(dock);
  // Dock and content get the same limits, and a dock that has no content yet is limited alone.
  for (QWidget* widget : {static_cast<QWidget*>(dock), dock->widget()}) {
    if (!widget) continue;
    widget->setMinimumWidth(min);
    widget->setMaximumWidth(max);
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  }
  // A window that grew gives the sidebar back the width its share held down,
  // once Qt has laid the window out at its new size.
  if (!dock->isVisible() || dock == show_in_progress_.data()) return;
  // Both conditions are tested again when the timer fires, since the dock may have been deleted,
  // hidden or shown anew by then. With context_ as receiver, the call is dropped if this object
  // goes first.
  QTimer::singleShot(0, &context_, [this, guard = QPointer<QDockWidget>(dock)] {
    if (guard && guard->isVisible() && guard != show_in_progress_.data()) (void)resize_to_shared_width(guard);
  });
}

void WindowSidebars::_remember_sidebar_width(QDockWidget* dock) {
  if (!_dock_is_wide_sidebar(dock) || dock->isFloating() || !docked_left_or_right(dock)) return;
  // Only a shown dock has a width the user chose. A hidden one is sent the
  // resize Qt held back for it whenever a widget is rendered through an
  // effect (a chart's fading notice, as the replay's), at the width Qt gave
  // it while hidden.
  if (!dock->isVisible()) return;
  const int width = dock->width();
  if (width <= 0) return;
  // Held down by the window's share (a window not yet at its size, as at a
  // first start): the window chose that width, not the user.
  const int max = _sidebar_max_width(dock);
  // For example, with a shared width of 360 and a window that allows 300, below the cap, a dock at
  // 300 is ignored and 360 is kept for when the window grows.
  if (max < SIDEBAR_MAX_WIDTH_CAP && width < shared_width_ && width >= max - SIDEBAR_RESIZE_TOLERANCE) return;
  if (const std::optional<int> kept = remember_sidebar_width(shared_width_, width, true, window_.width()))
    shared_width_ = *kept;
}

// Null also when the other sidebar does not exist, so the caller has to test the result.
QDockWidget* WindowSidebars::_sidebar_peer_dock(const QDockWidget* dock) const {
  if (!_dock_is_wide_sidebar(dock)) return nullptr;
  QDockWidget* symbols = symbols_dock();
  QDockWidget* accounts = accounts_dock();
  if (dock == symbols) return accounts;
  if (dock == accounts) return symbols;
  return nullptr;
}

void WindowSidebars::_retabify_sidebar_docks() {
  QDockWidget* symbols = symbols_dock();
  QDockWidget* accounts = accounts_dock();
  // A floating sidebar stays where the user put it, and tabbing needs both docks.
  if (!symbols || !accounts || symbols->isFloating() || accounts->isFloating()) return;
  // Moving comes before the tab test, because adding a dock to an area again can take it out of
  // its tab group.
  for (QDockWidget* dock : {symbols, accounts}) {
    if (window_.dockWidgetArea(dock) != Qt::LeftDockWidgetArea)
      window_.addDockWidget(Qt::LeftDockWidgetArea, dock);
  }
  // Tabbing again what is already tabbed would only move Qt's current tab.
  if (window_.tabifiedDockWidgets(symbols).contains(accounts)) return;
  window_.tabifyDockWidget(symbols, accounts);
}

void WindowSidebars::_prepare_sidebar_dock(QDockWidget* dock) {
  if (!_dock_is_wide_sidebar(dock)) return;
  if (!dock->isFloating() && window_.dockWidgetArea(dock) != Qt::LeftDockWidgetArea)
    window_.addDockWidget(Qt::LeftDockWidgetArea, dock);
  _retabify_sidebar_docks();
  // Set last, since the maximum depends on the area the dock has just been moved to.
  _apply_sidebar_dock_limits(dock);
}

void WindowSidebars::_show_sidebar_dock(QDockWidget* dock) {
  if (!_dock_is_wide_sidebar(dock)) return;
  // Set before anything that can resize the dock, so that the remember operation already skips it.
  show_in_progress_ = dock;
  if (QDockWidget* peer = _sidebar_peer_dock(dock)) peer->hide();
  _prepare_sidebar_dock(dock);
  dock->show();
  dock->raise();
  dock->setFocus(Qt::OtherFocusReason);
  docks_.apply_dock_widget_chrome(dock);
  // While the show is in progress this sets the limits without queuing a deferred resize; the
  // timed passes below do that work.
  _apply_sidebar_dock_limits(dock);
  _ensure_sidebar_dock_visible_width(dock);
  QPointer<QDockWidget> guard(dock);
  // The pass at 0 ms may end the show if the width already fits. The one at 80 ms ends it in
  // either case.
  for (const int delay : {0, 80}) {
    QTimer::singleShot(delay, &context_, [this, guard, last = delay > 0] {
      if (guard) finish_show(guard, last);
    });
  }
}

// If the peer is shown within 80 ms, the late pass of the first dock still runs. It finds
// show_in_progress_ on the other dock and leaves that show open, and the hidden dock's width is
// not remembered.
void WindowSidebars::finish_show(QDockWidget* dock, bool last) {
  _prepare_sidebar_dock(dock);
  const bool resizing = resize_to_shared_width(dock);
  // The resize just asked for is the show's own: its size events are kept
  // out of the shared width until the last pass.
  if (show_in_progress_ == dock && (!resizing || last)) show_in_progress_.clear();
  if (!resizing) _remember_sidebar_width(dock);
  // The pass may have tabbed the docks again, so the tab bars and edge tabs are brought in line
  // after it.
  docks_.hide_redundant_dock_tab_bars();
  docks_.sync_edge_dock_tabs();
}

}  // namespace vantrel

// ---- the window's sidebar docks

namespace vantrel {

// The order matters: docks_ must exist already, the host is made before the two docks that take
// it, and the two are connected once both are installed.
void MainWindow::_create_sidebar_docks() {
  sidebar_docks_.sidebar =
      std::make_unique<WindowSidebars>(WindowSidebars::Dependencies{.window = *this, .docks = *docks_});
  sidebar_docks_.sidebar->install();
  sidebar_docks_.host = make_sidebar_dock_host(*this);
  sidebar_docks_.accounts = make_accounts_dock(*this, *sidebar_docks_.host);
  sidebar_docks_.accounts->install();
  sidebar_docks_.symbols = make_symbol_dock(*this, *sidebar_docks_.host);
  sidebar_docks_.symbols->install();
  connect_account_docks(*this);
}

}  // namespace vantrel
