#include "ui/shell/docks.h"

#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

#include "core/display_settings.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "core/value_rules.h"
#include "theming/theme_manager.h"
#include "theming/widget_style.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/common/guarded_connect.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/scaling.h"
#include "ui/shell/theme.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/workspace_activation.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {
namespace docks_cpp {

// The sidebars are built at start-up; the positions family builds the bottom docks.
struct DockSpec {
  const char* key;
  const char* title;
};
constexpr DockSpec DOCKS[] = {{"symbols", "Symbols"},
                              {"accounts", "Accounts"},
                              {"live", "Live Trades"},
                              {"pendings", "Pendings"},
                              {"history", "Trade History"}};

std::string normal_key(const std::string& key) {
  return QString::fromStdString(key).trimmed().toLower().toStdString();
}

int scaled(double base, double scale, int lo, int hi) {
  double v = base * scale;
  if (!std::isfinite(v)) v = base;
  // Ties go to even, as the display scaling rounds everywhere.
  return std::clamp(static_cast<int>(std::nearbyint(v)), lo, hi);
}

bool is_light(const QString& mode) {
  return mode.trimmed().toLower() == QLatin1String("light");
}

template <typename F>
void next_turn(QObject* context, F&& step, int delay_ms = 0) {
  QTimer::singleShot(delay_ms, context, std::forward<F>(step));
}

}  // namespace docks_cpp

using docks_cpp::DOCKS;
using docks_cpp::normal_key;

EdgeTabMetrics edge_tab_metrics(double scale) {
  using docks_cpp::scaled;
  if (!std::isfinite(scale)) scale = 1.0;
  return {scaled(6, scale, 4, 10),   scaled(3, scale, 2, 7),    scaled(7, scale, 5, 14),
          scaled(1, scale, 1, 3),    scaled(18, scale, 14, 32), scaled(10, scale, 8, 16),
          scaled(38, scale, 30, 68), scaled(18, scale, 14, 32), scaled(50, scale, 40, 90),
          scaled(20, scale, 16, 36), scaled(12, scale, 9, 22),  scaled(13, scale, 10, 24)};
}

QString edge_tab_stylesheet(const EdgeTabMetrics& m, const QString& mode, bool left) {
  const bool light = docks_cpp::is_light(mode);
  const QString text_on = light ? "#1f2328" : "#f4f1de";
  const QString text = light ? "#5c6370" : "#b9b4a7";
  const QString border = light ? "rgba(0,0,0,0.16)" : "rgba(255,213,74,0.22)";
  const QString bg = light ? "rgba(255,255,255,0.88)" : "rgba(22,24,28,0.90)";
  const QString hover = light ? "rgba(0,0,0,0.05)" : "rgba(255,255,255,0.07)";
  const QString selected = light ? "rgba(88,166,255,0.18)" : "rgba(255,213,74,0.18)";
  const QString selected_border = light ? "#58a6ff" : "#ffd54a";
  QString css =
      QStringLiteral(
          "QTabBar{background:transparent;}"
          "QTabBar::tab{background:%1;color:%2;border:1px solid %3;border-radius:%4px;padding:%5px %6px;"
          "margin:%7px;min-width:%8px;font-weight:600;font-size:%9px;}")
          .arg(bg, text, border)
          .arg(m.radius)
          .arg(m.pad_v)
          .arg(m.pad_h)
          .arg(m.margin)
          .arg(m.min_width)
          .arg(m.font_px);
  css += QStringLiteral("QTabBar::tab:hover{background:%1;color:%2;}").arg(hover, text_on);
  css += QStringLiteral("QTabBar::tab:selected{background:%1;color:%2;border:1px solid %3;}")
             .arg(selected, text_on, selected_border);
  // A bar keeps a current tab once it has tabs; "no dock open" is drawn as
  // every tab unselected.
  css += QStringLiteral(
             "QTabBar[vantrelNoTab=\"true\"]::tab:selected{background:%1;color:%2;border:1px solid %3;}")
             .arg(bg, text, border);
  css += left ? QStringLiteral("QTabBar::tab{min-height:%1px;max-width:%2px;}")
                    .arg(m.left_min_height)
                    .arg(m.left_max_width)
              : QStringLiteral("QTabBar::tab{min-width:%1px;min-height:%2px;}")
                    .arg(m.bottom_min_width)
                    .arg(m.bottom_min_height);
  return css;
}

void set_no_tab_selected(QTabBar* bar, bool none) {
  if (!bar || bar->property(NO_TAB_PROPERTY).toBool() == none) return;
  bar->setProperty(NO_TAB_PROPERTY, none);
  bar->style()->unpolish(bar);
  bar->style()->polish(bar);
  bar->update();
}

int edge_tab_index(const QTabBar* bar) {
  if (!bar || bar->property(NO_TAB_PROPERTY).toBool()) return -1;
  return bar->currentIndex();
}

// ---- WindowDocks

WindowDocks::WindowDocks(Dependencies dependencies) : d_(std::move(dependencies)), window_(d_.window) {}

void WindowDocks::set_dock(const std::string& key, QDockWidget* dock) {
  docks_[normal_key(key)] = dock;
  refresh_bottom_tab_availability();
}

QDockWidget* WindowDocks::dock_by_edge_tab_key(const std::string& key) const {
  const auto it = docks_.find(normal_key(key));
  return it == docks_.end() ? nullptr : it->second.data();
}

std::string WindowDocks::edge_tab_key_for_dock(const QDockWidget* dock) const {
  if (!dock) return {};
  for (const auto& spec : DOCKS) {
    if (dock_by_edge_tab_key(spec.key) == dock) return spec.key;
  }
  return {};
}

bool WindowDocks::dock_is_wide_sidebar(const QDockWidget* dock) {
  return dock && is_wide_sidebar_dock_name(dock->objectName().toStdString());
}

// ---- start-up

void WindowDocks::init_default_docks() {
  QDockWidget* symbols = dock_by_edge_tab_key("symbols");
  QDockWidget* accounts = dock_by_edge_tab_key("accounts");
  if (symbols && accounts && sidebar_ops_.retabify) {
    sidebar_ops_.retabify();
    symbols->raise();
  } else if (symbols && accounts) {
    window_.addDockWidget(Qt::LeftDockWidgetArea, symbols);
    window_.tabifyDockWidget(symbols, accounts);
    symbols->raise();
  }
  for (QDockWidget* dock : {symbols, accounts}) {
    if (dock) dock->hide();
  }
  hide_tab_bars_now_and_next_turn();
  emit symbols_refresh_requested();
  refresh_trade_accounts_menu();
}

void WindowDocks::refresh_trade_accounts_menu() {
  emit trade_accounts_menu_refresh_requested();
}

void WindowDocks::build_edge_bar(bool left) {
  QTabBar*& bar = left ? left_tabbar_ : bottom_tabbar_;
  if (bar) return;
  QToolBar*& toolbar = left ? left_toolbar_ : bottom_toolbar_;
  toolbar = new QToolBar(left ? QStringLiteral("LeftPanels") : QStringLiteral("BottomPanels"), &window_);
  toolbar->setObjectName(left ? QStringLiteral("leftEdgeDockToolbar")
                              : QStringLiteral("bottomEdgeDockToolbar"));
  const Qt::ToolBarArea area = left ? Qt::LeftToolBarArea : Qt::BottomToolBarArea;
  toolbar->setAllowedAreas(area);
  toolbar->setOrientation(left ? Qt::Vertical : Qt::Horizontal);
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->setIconSize(QSize(0, 0));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
  window_.addToolBar(area, toolbar);

  bar = new QTabBar(toolbar);
  bar->setObjectName(left ? QStringLiteral("leftEdgeDockTabBar") : QStringLiteral("bottomEdgeDockTabBar"));
  bar->setShape(left ? QTabBar::RoundedWest : QTabBar::RoundedSouth);
  bar->setDrawBase(false);
  bar->setExpanding(false);
  bar->setUsesScrollButtons(false);
  bar->setElideMode(Qt::ElideNone);
  bar->setDocumentMode(true);
  for (const auto& spec : DOCKS) {
    const std::vector<std::string> group = edge_tab_group_keys(spec.key);
    if ((group.front() == LEFT_EDGE_DOCK_KEYS[0]) == left) bar->addTab(QString::fromUtf8(spec.title));
  }
  auto* holder = new QWidgetAction(toolbar);
  holder->setDefaultWidget(bar);
  toolbar->addAction(holder);
  QTabBar* built = bar;
  QObject::connect(built, &QTabBar::tabBarClicked, &alive_, [this, left](int index) {
    if (left) {
      on_left_edge_tab_clicked(index);
    } else {
      on_bottom_edge_tab_clicked(index);
    }
  });
  const QSignalBlocker quiet(bar);
  set_no_tab_selected(bar, true);
}

void WindowDocks::set_offered_bottom_docks(std::set<BottomDock> docks) {
  offered_bottom_docks_ = std::move(docks);
  refresh_bottom_tab_availability();
}

void WindowDocks::refresh_bottom_tab_availability() {
  QTabBar* bar = bottom_tabbar_;
  if (!bar) return;
  for (int i = 0; i < bar->count() && i < static_cast<int>(BOTTOM_DOCKS.size()); ++i) {
    const BottomDock which = BOTTOM_DOCKS[static_cast<std::size_t>(i)];
    const bool available = dock_by_edge_tab_key(bottom_dock_key(which)) || offered_bottom_docks_.count(which);
    bar->setTabEnabled(i, available);
    bar->setTabToolTip(i, available ? QString() : QString::fromLatin1(NOT_AVAILABLE_YET_TIP));
  }
}

void WindowDocks::init_edge_dock_tabs() {
  build_edge_bar(true);
  build_edge_bar(false);
  refresh_bottom_tab_availability();
  for (const auto& spec : DOCKS) bind_edge_dock_tab_sync(spec.key, dock_by_edge_tab_key(spec.key));
  apply_edge_dock_tabs_theme();
  apply_edge_dock_tab_icons();
  sync_edge_dock_tabs();
  hide_tab_bars_now_and_next_turn();
}

void WindowDocks::collapse_default_docks_for_edge_tabs() {
  for (const auto& spec : DOCKS) {
    if (QDockWidget* dock = dock_by_edge_tab_key(spec.key)) dock->hide();
  }
  sync_edge_dock_tabs();
}

// ---- tabs

void WindowDocks::bind_edge_dock_tab_sync(const std::string& key, QDockWidget* dock) {
  if (!dock) return;
  const std::string k = normal_key(key);
  Binding& binding = hooks_[k];
  if (binding.dock == dock) return;
  if (binding.dock) {
    QObject::disconnect(binding.visibility);
    QObject::disconnect(binding.top_level);
  }
  binding.dock = dock;
  binding.visibility =
      QObject::connect(dock, &QDockWidget::visibilityChanged, &alive_, [this] { sync_edge_dock_tabs(); });
  binding.top_level =
      QObject::connect(dock, &QDockWidget::topLevelChanged, &alive_, [this] { sync_edge_dock_tabs(); });
}

void WindowDocks::sync_edge_dock_tabs() {
  const auto sync = [this](QTabBar* bar, const auto& keys) {
    if (!bar) return;
    const std::vector<std::string> ordered(keys.begin(), keys.end());
    std::map<std::string, bool> visible;
    for (const std::string& key : ordered) {
      QDockWidget* dock = dock_by_edge_tab_key(key);
      visible[key] = dock && dock->isVisible();
    }
    const int index = first_visible_edge_tab_index(ordered, visible);
    const QSignalBlocker quiet(bar);
    if (index >= 0) bar->setCurrentIndex(index);
    set_no_tab_selected(bar, index < 0);
  };
  sync(left_tabbar_, LEFT_EDGE_DOCK_KEYS);
  sync(bottom_tabbar_, BOTTOM_EDGE_DOCK_KEYS);
}

void WindowDocks::on_left_edge_tab_clicked(int index) {
  if (index < 0 || index >= static_cast<int>(LEFT_EDGE_DOCK_KEYS.size())) return;
  const std::string key = LEFT_EDGE_DOCK_KEYS[static_cast<std::size_t>(index)];
  QDockWidget* dock = dock_by_edge_tab_key(key);
  if (!dock) return;
  if (dock->isVisible()) {
    dock->hide();
  } else {
    show_dock(dock);
    if (key == "symbols") {
      emit symbols_refresh_requested();
    } else {
      refresh_trade_accounts_menu();
    }
  }
  sync_edge_dock_tabs();
}

void WindowDocks::on_bottom_edge_tab_clicked(int index) {
  if (index < 0 || index >= static_cast<int>(BOTTOM_DOCKS.size())) return;
  const BottomDock which = BOTTOM_DOCKS[static_cast<std::size_t>(index)];
  QDockWidget* dock = dock_by_edge_tab_key(bottom_dock_key(which));
  if (dock && dock->isVisible()) {
    dock->hide();
  } else {
    if (offered_bottom_docks_.count(which)) emit bottom_dock_requested(which);
  }
  sync_edge_dock_tabs();
}

void WindowDocks::show_sidebar_dock(QDockWidget* dock) {
  if (sidebar_ops_.show) {
    sidebar_ops_.show(dock);
    return;
  }
  // The least the sidebar operations need until the accounts family brings
  // its own: one sidebar at a time, on the left.
  for (const char* key : LEFT_EDGE_DOCK_KEYS) {
    QDockWidget* peer = dock_by_edge_tab_key(key);
    if (peer && peer != dock) peer->hide();
  }
  dock->show();
  dock->raise();
  dock->setFocus(Qt::OtherFocusReason);
  apply_dock_widget_chrome(dock);
  hide_tab_bars_now_and_next_turn();
  sync_edge_dock_tabs();
}

void WindowDocks::show_dock(QDockWidget* dock) {
  if (!dock) return;
  if (dock_is_wide_sidebar(dock)) {
    show_sidebar_dock(dock);
    return;
  }
  // The dock that takes over from a shown one of its edge gets that one's
  // height: the charts above keep their size, so a switch repaints no chart.
  int height = 0;
  for (const std::string& key : edge_tab_group_keys(edge_tab_key_for_dock(dock))) {
    QDockWidget* other = dock_by_edge_tab_key(key);
    if (!other || other == dock) continue;
    if (other->isVisible() && !other->isFloating() && !dock->isFloating() &&
        window_.dockWidgetArea(other) == window_.dockWidgetArea(dock))
      height = other->height();
    other->hide();
  }
  dock->show();
  if (height > 0) window_.resizeDocks({dock}, {height}, Qt::Vertical);
  dock->raise();
  dock->setFocus(Qt::OtherFocusReason);
  apply_dock_widget_chrome(dock);
  QPointer<QDockWidget> guard(dock);
  docks_cpp::next_turn(&alive_, [this, guard] { apply_dock_widget_chrome(guard); });
  sync_edge_dock_tabs();
  hide_tab_bars_now_and_next_turn();
}

void WindowDocks::hide_redundant_dock_tab_bars() {
  static const QStringList ours = {"Symbols", "Accounts", "Pendings", "Live Trades", "Trade History"};
  const QList<QTabBar*> bars = window_.findChildren<QTabBar*>();
  for (QTabBar* bar : bars) {
    if (bar == left_tabbar_ || bar == bottom_tabbar_) continue;
    bool any = false;
    bool foreign = false;
    for (int i = 0; i < bar->count() && !foreign; ++i) {
      const QString text = bar->tabText(i).trimmed();
      if (text.isEmpty()) continue;
      any = true;
      foreign = !ours.contains(text);
    }
    if (!any || foreign) continue;
    // Each dock step comes here twice; a bar already collapsed is left alone.
    (void)theming::set_style_sheet(
        bar, QStringLiteral(
                 "QTabBar{background:transparent;border:none;}QTabBar::tab{max-width:0px;max-height:0px;"
                 "padding:0px;margin:0px;border:none;}"));
    if (!bar->isHidden()) bar->hide();
    const QTabBar::Shape shape = bar->shape();
    if (shape == QTabBar::RoundedWest || shape == QTabBar::RoundedEast || shape == QTabBar::TriangularWest ||
        shape == QTabBar::TriangularEast) {
      bar->setFixedWidth(0);
    } else {
      bar->setFixedHeight(0);
    }
  }
}

void WindowDocks::hide_tab_bars_now_and_next_turn() {
  hide_redundant_dock_tab_bars();
  docks_cpp::next_turn(&alive_, [this] { hide_redundant_dock_tab_bars(); });
}

void WindowDocks::apply_edge_dock_tabs_theme() {
  const EdgeTabMetrics m = edge_tab_metrics(dock_tabs_scale_);
  for (const bool left : {true, false}) {
    QTabBar* bar = left ? left_tabbar_ : bottom_tabbar_;
    if (!bar) continue;
    theming::set_style_sheet(bar, edge_tab_stylesheet(m, theme_, left));
    bar->updateGeometry();
  }
  for (QToolBar* toolbar : {left_toolbar_, bottom_toolbar_}) {
    if (toolbar)
      theming::set_style_sheet(
          toolbar,
          QStringLiteral("QToolBar{background:transparent;border:none;spacing:0px;padding:0px;margin:0px;}"));
  }
  apply_edge_dock_tab_icons();
  hide_redundant_dock_tab_bars();
}

QIcon WindowDocks::resolve_edge_tab_icon(const QString& base_name) const {
  const QString base = docks_cpp::is_light(theme_) ? base_name : base_name + QStringLiteral("_gold");
  const std::optional<QString> path =
      resolve_icon_asset({base + QStringLiteral(".svg"), base + QStringLiteral(".png")});
  return path ? QIcon(*path) : QIcon();
}

QIcon WindowDocks::make_accounts_edge_icon() const {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(docks_cpp::is_light(theme_) ? "#2f3b47" : "#ffd54a"));
  p.drawEllipse(QRect(3, 3, 5, 5));
  p.drawEllipse(QRect(10, 4, 5, 5));
  p.drawRoundedRect(QRect(2, 10, 7, 4), 2, 2);
  p.drawRoundedRect(QRect(9, 10, 7, 4), 2, 2);
  p.end();
  return QIcon(pixmap);
}

QIcon WindowDocks::make_pendings_edge_icon() const {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(docks_cpp::is_light(theme_) ? "#2f3b47" : "#ffd54a"), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRect(3, 3, 12, 12), 2, 2);
  p.drawLine(6, 7, 12, 7);
  p.drawLine(6, 10, 12, 10);
  p.drawEllipse(QRect(11, 11, 2, 2));
  p.end();
  return QIcon(pixmap);
}

void WindowDocks::apply_edge_dock_tab_icons() {
  const EdgeTabMetrics m = edge_tab_metrics(dock_tabs_scale_);
  if (left_tabbar_ && left_tabbar_->count() >= 2) {
    left_tabbar_->setIconSize(QSize(m.left_icon, m.left_icon));
    left_tabbar_->setTabIcon(0, resolve_edge_tab_icon(QStringLiteral("symbol_list")));
    left_tabbar_->setTabIcon(1, make_accounts_edge_icon());
  }
  if (bottom_tabbar_ && bottom_tabbar_->count() >= 3) {
    bottom_tabbar_->setIconSize(QSize(m.bottom_icon, m.bottom_icon));
    bottom_tabbar_->setTabIcon(0, resolve_edge_tab_icon(QStringLiteral("live_trades")));
    bottom_tabbar_->setTabIcon(1, make_pendings_edge_icon());
    bottom_tabbar_->setTabIcon(2, resolve_edge_tab_icon(QStringLiteral("trade_history")));
  }
}

// ---- dock chrome

void WindowDocks::configure_dock_widget(QDockWidget* dock, Qt::DockWidgetArea area) {
  if (!dock) return;
  window_.setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks |
                         QMainWindow::AnimatedDocks | QMainWindow::VerticalTabs);
  window_.setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::West);
  window_.setTabPosition(Qt::RightDockWidgetArea, QTabWidget::East);
  window_.setTabPosition(Qt::BottomDockWidgetArea, QTabWidget::South);
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable |
                    QDockWidget::DockWidgetFloatable);
  dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
  apply_dock_widget_chrome(dock);
  window_.addDockWidget(area, dock);
  const std::string key = edge_tab_key_for_dock(dock);
  if (!key.empty()) bind_edge_dock_tab_sync(key, dock);
  sidebar_limits(dock);
  docks_cpp::next_turn(&alive_, [this] { emit dock_content_added(); });
  if (!dock->property("_vantrel_float_fix_hooked").toBool()) {
    QPointer<QDockWidget> guard(dock);
    QObject::connect(dock, &QDockWidget::topLevelChanged, &alive_,
                     [this, guard](bool floating) { on_dock_top_level_changed(guard, floating); });
    dock->setProperty("_vantrel_float_fix_hooked", true);
  }
}

void WindowDocks::apply_dock_widget_chrome(QDockWidget* dock) {
  if (!dock) return;
  // The packaged images only: a data-folder file must not restyle chrome.
  const auto packaged = [](const char* name) {
    const std::optional<QString> path =
        resolve_packaged_asset({QStringLiteral("icons"), QString::fromLatin1(name)});
    return path ? QString(*path).replace('\\', '/') : QString();
  };
  const QString tile = packaged("dock_close_tile.png");
  const QString empty = packaged("transparent_1px.png");
  const QString css =
      QStringLiteral(
          "QDockWidget::title{padding:6px 32px 6px 10px;font-weight:700;}"
          "QDockWidget{font-weight:600;titlebar-close-icon:url(\"%2\");titlebar-normal-icon:url(\"%2\");}"
          "QDockWidget::float-button{subcontrol-origin:padding;subcontrol-position:top "
          "right;width:0px;height:0px;"
          "min-width:0px;max-width:0px;min-height:0px;max-height:0px;padding:0;margin:0;border:none;"
          "background:transparent;border-image:none;image:none;}"
          "QDockWidget::close-button{subcontrol-origin:padding;subcontrol-position:top right;margin:0px 5px "
          "0px 0px;"
          "width:18px;height:18px;min-width:18px;max-width:18px;min-height:18px;max-height:18px;padding:0;"
          "border:none;background:transparent;border-image:url(\"%1\") 0 0 0 0 stretch stretch;image:none;}"
          "QDockWidget::close-button:hover,QDockWidget::close-button:pressed{background:transparent;"
          "border-image:url(\"%1\") 0 0 0 0 stretch stretch;image:none;}")
          .arg(tile, empty);
  // Every show comes here (and again a turn later): a sheet set again would
  // restyle the dock's whole content, a hundred table rows and their cells.
  if (!theming::set_style_sheet(dock, css)) return;
  dock->style()->unpolish(dock);
  dock->style()->polish(dock);
  dock->update();
}

void WindowDocks::on_dock_top_level_changed(QDockWidget* dock, bool floating) {
  sync_edge_dock_tabs();
  hide_tab_bars_now_and_next_turn();
  if (!dock) return;
  if (dock_is_wide_sidebar(dock)) {
    if (floating) {
      apply_dock_widget_chrome(dock);
      sidebar_limits(dock);
    } else {
      QPointer<QDockWidget> guard(dock);
      for (const int delay : {0, 80}) {
        docks_cpp::next_turn(
            &alive_,
            [this, guard] {
              if (guard && sidebar_ops_.redock) sidebar_ops_.redock(guard);
              sync_edge_dock_tabs();
            },
            delay);
      }
    }
    return;
  }
  if (!floating) {
    apply_dock_widget_chrome(dock);
    return;
  }
  QPointer<QDockWidget> guard(dock);
  docks_cpp::next_turn(&alive_, [this, guard] {
    if (!guard || !guard->isFloating()) return;
    guard->show();
    guard->raise();
    guard->activateWindow();
    const QSize size = guard->size();
    if (size.width() < 220 || size.height() < 120) {
      const QSize hint = guard->sizeHint();
      guard->resize(std::max({320, hint.width(), size.width()}),
                    std::max({180, hint.height(), size.height()}));
    }
    apply_dock_widget_chrome(guard);
  });
}

void WindowDocks::refresh_chrome_of_all_docks() {
  for (const auto& spec : DOCKS) {
    if (QDockWidget* dock = dock_by_edge_tab_key(spec.key)) {
      apply_dock_widget_chrome(dock);
      sidebar_limits(dock);
    }
  }
}

void WindowDocks::sidebar_limits(QDockWidget* dock) {
  if (!dock_is_wide_sidebar(dock) || !sidebar_ops_.apply_limits) return;
  sidebar_ops_.apply_limits(dock);
}

// ---- dock themes

void WindowDocks::apply_live_trades_theme() {
  QDockWidget* dock = dock_by_edge_tab_key(bottom_dock_key(BottomDock::LiveTrades));
  if (!dock) return;
  auto* frame = dock->findChild<QFrame*>(QStringLiteral("liveTradesFrame"));
  if (!frame) return;
  const bool light = docks_cpp::is_light(theme_);
  const QString border = light ? "rgba(0,0,0,46)" : "rgba(255,213,74,140)";
  const QString text = light ? "#111111" : "#f3f3f3";
  const QString hint = light ? "#555555" : "#cfcfcf";
  const QString separator = light ? "rgba(0,0,0,18)" : "rgba(255,213,74,35)";
  const QString header = light ? "rgba(0,0,0,8)" : "rgba(255,255,255,8)";
  frame->setStyleSheet(
      QStringLiteral("QFrame#liveTradesFrame{background:transparent;border:1px solid %1;border-radius:10px;}")
          .arg(border));
  for (const char* name : {"liveTradesStatus", "liveTradesHint"}) {
    if (auto* label = dock->findChild<QLabel*>(QString::fromLatin1(name)))
      label->setStyleSheet(QStringLiteral("color:%1;").arg(hint));
  }
  if (auto* table = dock->findChild<QTableView*>()) {
    table->setStyleSheet(
        QStringLiteral(
            "QTableView{border:0px;background:transparent;outline:0;selection-background-color:"
            "transparent;}QHeaderView{background:transparent;}QTableCornerButton::section{background:"
            "transparent;border:0px;}QTableView::item{color:%1;padding:4px 6px;border-bottom:1px solid "
            "%2;}QTableView::item:selected,QTableView::item:hover{background:transparent;}"
            "QHeaderView::section{background:%3;color:%1;border:0px;padding:4px 6px;border-bottom:1px "
            "solid %2;}")
            .arg(text, separator, header));
    for (QPushButton* button : table->findChildren<QPushButton*>(QStringLiteral("liveTradesCloseBtn"))) {
      if (close_styler_) close_styler_(button);
    }
    emit columns_button_restyle_requested("live_trades", border, header, text);
  }
  emit trade_tables_restyle_requested();
}

void WindowDocks::apply_trade_accounts_dock_theme() {
  QDockWidget* dock = dock_by_edge_tab_key("accounts");
  auto* tree = dock ? dock->findChild<QTreeWidget*>(QStringLiteral("tradeAccountsDockTree")) : nullptr;
  if (!tree) return;
  const bool light = docks_cpp::is_light(theme_);
  const QString border = light ? "rgba(0,0,0,42)" : "rgba(255,213,74,120)";
  const QString bg = light ? "rgba(0,0,0,4)" : "rgba(255,255,255,4)";
  const QString hover = light ? "rgba(0,0,0,10)" : "rgba(255,213,74,16)";
  const QString text = light ? "#111111" : "#F5F5F5";
  tree->setProperty("tradeAccountsSelectedBg", light ? "rgba(37,99,235,28)" : "rgba(255,213,74,20)");
  tree->setProperty("tradeAccountsSelectedBorder", light ? "#2563EB" : "#FFD54A");
  tree->setProperty("tradeAccountsSelectedText", text);
  tree->setStyleSheet(
      QStringLiteral(
          "QTreeWidget#tradeAccountsDockTree{background:%1;border:1px solid %2;border-radius:10px;"
          "padding:6px;outline:0;show-decoration-selected:0;}"
          "QTreeWidget#tradeAccountsDockTree::item{padding:6px 8px;border-radius:6px;color:%3;}"
          "QTreeWidget#tradeAccountsDockTree::item:hover{background:%4;}"
          "QTreeWidget#tradeAccountsDockTree::item:selected{background:transparent;border:none;color:%3;}"
          "QTreeWidget#tradeAccountsDockTree::branch,QTreeWidget#tradeAccountsDockTree::branch:selected{"
          "background:transparent;border:none;image:none;border-image:none;}")
          .arg(bg, border, text, hover));
  if (auto* hint = dock->findChild<QLabel*>(QStringLiteral("tradeAccountsDockHint")))
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(light ? "#5F6368" : "#C9C9C9"));
}

void WindowDocks::apply_symbol_dock_theme() {
  QDockWidget* dock = dock_by_edge_tab_key("symbols");
  auto* list = dock ? dock->findChild<QListWidget*>(QStringLiteral("symbolDockFavWidget")) : nullptr;
  if (!list) return;
  const bool light = docks_cpp::is_light(theme_);
  list->setStyleSheet(
      QStringLiteral(
          "QListWidget#symbolDockFavWidget{background:%1;border:1px solid %2;border-radius:10px;"
          "padding:4px;outline:0;show-decoration-selected:0;}"
          "QListWidget#symbolDockFavWidget::item{padding:0px;margin:0px;border:none;background:"
          "transparent;}QListWidget#symbolDockFavWidget::item:selected,QListWidget#symbolDockFavWidget::"
          "item:hover{background:transparent;border:none;}")
          .arg(light ? "rgba(0,0,0,4)" : "rgba(255,255,255,4)",
               light ? "rgba(0,0,0,42)" : "rgba(255,213,74,120)"));
  if (auto* hint = dock->findChild<QLabel*>(QStringLiteral("symbolDockHint")))
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(light ? "#5F6368" : "#C9C9C9"));
  emit symbol_rows_restyle_requested();
}

void WindowDocks::center_on_main(QWidget* widget) {
  center_on(window_, widget);
}

QWidget* WindowDocks::make_live_trades_close_cell(qint64 ticket, const QString& symbol, bool inflight) {
  auto* wrap = new QWidget();
  wrap->setObjectName(QStringLiteral("liveTradesCloseWrap"));
  wrap->setFocusPolicy(Qt::NoFocus);
  wrap->setProperty("ticket", ticket);
  wrap->setProperty("symbol", symbol);
  wrap->setProperty("inflight", inflight);
  auto* layout = new QHBoxLayout(wrap);
  layout->setContentsMargins(6, 0, 6, 10);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  auto* button = new QPushButton(wrap);
  button->setObjectName(QStringLiteral("liveTradesCloseBtn"));
  button->setCursor(Qt::PointingHandCursor);
  button->setEnabled(ticket > 0 && !inflight);
  button->setFocusPolicy(Qt::NoFocus);
  button->setDefault(false);
  button->setAutoDefault(false);
  button->setCheckable(false);
  if (close_styler_) {
    close_styler_(button);
  } else {
    button->setFixedSize(22, 22);
    button->setText(QString::fromUtf8("×"));
  }
  if (inflight) button->setText(QString::fromUtf8("…"));
  const std::string sym = symbol.toStdString();
  guarded_connect(button, &QPushButton::clicked, &alive_, "WindowDocks._request_position_close",
                  [this, ticket, sym] { emit position_close_requested(ticket, sym); });
  layout->addWidget(button);
  return wrap;
}

// ---- window events

void WindowDocks::on_window_state_changed() {
  const bool minimised = window_.isMinimized();
  for (ChartPanel* panel : d_.panels) {
    if (panel) panel->set_ui_rendering_suspended(minimised);
  }
  if (minimised) {
    if (QDockWidget* live = dock_by_edge_tab_key(bottom_dock_key(BottomDock::LiveTrades))) live->hide();
  }
}

void WindowDocks::on_window_resized() {
  for (const char* key : LEFT_EDGE_DOCK_KEYS) sidebar_limits(dock_by_edge_tab_key(key));
}

void WindowDocks::on_window_shown() {
  for (const int delay : {0, 120}) {
    docks_cpp::next_turn(
        &alive_, [this] { refresh_chrome_of_all_docks(); }, delay);
  }
  emit window_shown();
}

void WindowDocks::set_trade_table(const std::string& key, QWidget* table) {
  trade_tables_[key] = table;
}

QWidget* WindowDocks::trade_table(const std::string& key) const {
  const auto it = trade_tables_.find(key);
  return it == trade_tables_.end() ? nullptr : it->second.data();
}

DockPlacement WindowDocks::bottom_dock_placement(std::function<WindowDocks&()> docks, BottomDock which,
                                                 BottomDock beside) {
  DockPlacement placement;
  placement.register_dock = [docks, which](QDockWidget* dock) {
    docks().set_dock(bottom_dock_key(which), dock);
    docks().configure_dock_widget(dock, Qt::BottomDockWidgetArea);
  };
  placement.place_first_open = [docks, beside](QDockWidget* dock) {
    WindowDocks& all = docks();
    if (QDockWidget* neighbour = all.dock_by_edge_tab_key(bottom_dock_key(beside));
        neighbour && neighbour != dock)
      all.window_.tabifyDockWidget(neighbour, dock);
  };
  placement.show_dock = [docks](QDockWidget* dock) { docks().show_dock(dock); };
  return placement;
}

void WindowDocks::filter_event(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Pointer and type tests only: this sees every event of the application.
  const bool layout_event = type == QEvent::Resize || type == QEvent::Show || type == QEvent::LayoutRequest;
  if (!layout_event && type != QEvent::StyleChange) return;
  QObject* combo = d_.plan_combo;
  if (watched == combo && combo) {
    docks_cpp::next_turn(&alive_, [this] { emit plan_combo_alignment_requested(); });
    return;
  }
  if (!layout_event) return;
  for (const char* key : LEFT_EDGE_DOCK_KEYS) {
    const auto it = docks_.find(key);
    if (it == docks_.end() || it->second.data() != watched) continue;
    // Only a new width can be the user's choice of width: a window that
    // grows taller resizes the sidebar too.
    const auto* resize = type == QEvent::Resize ? static_cast<QResizeEvent*>(event) : nullptr;
    if (resize && resize->oldSize().width() != resize->size().width() && sidebar_ops_.remember) {
      QDockWidget* dock = it->second.data();
      sidebar_ops_.remember(dock);
    }
    return;
  }
  for (const auto& [key, table] : trade_tables_) {
    QWidget* t = table.data();
    if (!t) continue;
    QObject* header = nullptr;
    if (auto* view = qobject_cast<QTableView*>(t)) header = view->horizontalHeader();
    if (watched != t && watched != header) continue;
    docks_cpp::next_turn(&alive_, [this, key = key] { emit columns_button_place_requested(key); });
    return;
  }
}

}  // namespace vantrel

// ---- the window's event handlers

namespace vantrel {

void MainWindow::_init_docks() {
  docks_ = std::make_unique<WindowDocks>(
      WindowDocks::Dependencies{.window = *this, .panels = panels_, .plan_combo = menus_->plan_combo()});
  docks_->set_theme(theming::application_theme_is_light() ? QStringLiteral("light") : QStringLiteral("dark"));
  _create_sidebar_docks();
  _connect_docks();
  (void)sidebar_docks_.symbols->_build_symbol_list_dock();
  (void)sidebar_docks_.accounts->_build_trade_accounts_dock();
  docks_->init_default_docks();
  docks_->init_edge_dock_tabs();
  docks_->collapse_default_docks_for_edge_tabs();
  if (qApp && !property("_vantrel_app_event_filter_installed").toBool()) {
    qApp->installEventFilter(this);
    setProperty("_vantrel_app_event_filter_installed", true);
  }
}

// What the docks ask of the features built before them; the trade tables,
// the trade family and the positions monitor come later (their install).
void MainWindow::_connect_docks() {
  WindowDocks* docks = docks_.get();
  SymbolDock* symbols = sidebar_docks_.symbols.get();
  connect(docks, &WindowDocks::symbols_refresh_requested, docks,
          [symbols] { symbols->_refresh_symbol_dock(); });
  connect(docks, &WindowDocks::symbol_rows_restyle_requested, docks,
          [symbols] { symbols->_refresh_symbol_dock_row_styles(); });
  TradeAccounts* accounts = trade_accounts_.get();
  connect(docks, &WindowDocks::trade_accounts_menu_refresh_requested, accounts,
          [accounts] { accounts->_refresh_trade_accounts_menu(false); });
  connect(docks, &WindowDocks::bottom_dock_requested, this, &MainWindow::open_bottom_dock);
  WindowScaling* scaling = look_.scaling.get();
  connect(docks, &WindowDocks::dock_content_added, scaling,
          [scaling] { scaling->_apply_display_settings_to_dock_content(); });
  connect(docks, &WindowDocks::plan_combo_alignment_requested, workspace_.get(),
          &WorkspaceFeature::_enforce_plan_combo_text_alignment);
  connect(docks, &WindowDocks::window_shown, workspace_activation_.get(),
          &WorkspaceActivation::schedule_overlay_hit_target_refresh);
  // The Symbols dock marks the symbol a chart now shows.
  connect(chart_lifecycle_.get(), &ChartLifecycle::symbol_shown, symbols,
          [symbols](const std::string& symbol) { symbols->_sync_symbol_dock_selection(symbol); });
  connect(workspace_activation_.get(), &WorkspaceActivation::symbol_shown, symbols,
          [symbols](const std::string& symbol) { symbols->_sync_symbol_dock_selection(symbol); });
}

// The edge tabs follow the window's mode and the dock-tabs scale of the
// display settings, both read when they are restyled.
void MainWindow::apply_edge_dock_tabs_theme() {
  if (!docks_) return;
  docks_->set_theme(QString::fromStdString(theme_family().mode()));
  const Json settings = display_settings::normalize_display_settings(display_scaling().display_settings());
  docks_->set_dock_tabs_scale(to_number_or(settings.value("dockTabsScale", Json(1.0)), 1.0));
  docks_->apply_edge_dock_tabs_theme();
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && docks_)
    _safe_call("_on_window_state_changed", [this] { docks_->on_window_state_changed(); });
  QMainWindow::changeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (docks_) docks_->filter_event(watched, event);
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (docks_) docks_->on_window_resized();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  _safe_call("_on_window_shown", [this] {
    if (docks_) docks_->on_window_shown();
    if (chart_lifecycle_) chart_lifecycle_->arm_startup_chart_init();
  });
}

}  // namespace vantrel
