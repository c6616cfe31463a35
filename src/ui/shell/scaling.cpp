#include "ui/shell/scaling.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include "core/display_settings.h"
#include "core/result.h"
#include "core/settings.h"
#include "core/value_rules.h"
#include "theming/widget_style.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/shell_widgets.h"
#include "ui/common/theme_mode.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {

namespace scaling_cpp {

// The settings a panel was last handed, as JSON text.
constexpr const char* PANEL_DISPLAY_SETTINGS_PROPERTY = "_vantrel_display_settings_applied";

bool guarded(const char* where, const std::function<void()>& step) {
  return static_cast<bool>(capture(std::string("WindowScaling.") + where, step));
}

void set_layout_margins(QWidget* widget, int left, int right, int spacing) {
  if (!widget || !widget->layout()) return;
  widget->layout()->setContentsMargins(left, 0, right, 0);
  if (spacing >= 0) widget->layout()->setSpacing(spacing);
}

void set_layout_spacing(QWidget* widget, int spacing) {
  if (widget && widget->layout()) widget->layout()->setSpacing(spacing);
}

bool is_scaled_control(QWidget* widget) {
  return qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
         qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
         qobject_cast<QAbstractSpinBox*>(widget);
}

// The combo's width rule: the pixel rule, then a band around its base.
void scale_combo(WindowScaling& scaling, QComboBox* combo, int min_base, int max_base, int row_h) {
  if (!combo) return;
  const int lo_min = std::max(55, static_cast<int>(0.75 * min_base));
  const int hi_min = static_cast<int>(1.7 * min_base);
  const int lo_max = std::max(70, static_cast<int>(0.75 * max_base));
  const int hi_max = static_cast<int>(1.8 * max_base);
  combo->setMinimumWidth(scaling._scaled_header_px(min_base, lo_min, hi_min));
  combo->setMaximumWidth(scaling._scaled_header_px(max_base, lo_max, hi_max));
  combo->setFixedHeight(row_h);
  if (combo->lineEdit()) {
    WindowScaling::_apply_scaled_display_font(combo->lineEdit(), scaling._display_top_bar_scale(), 7.0, 15.0);
  }
}

}  // namespace scaling_cpp

using scaling_cpp::PANEL_DISPLAY_SETTINGS_PROPERTY;

WindowScaling::WindowScaling(Dependencies dependencies) : d_(std::move(dependencies)) {
  display_settings_ = display_settings::load_display_settings(d_.store);
  display_custom_presets_ = display_settings::load_display_custom_presets(d_.store);
}

// ---- rules

double WindowScaling::_display_top_bar_scale() const {
  const Json settings = display_settings::normalize_display_settings(display_settings_);
  return to_number_or(settings.value("topBarScale", Json(display_settings::DEFAULT_TOP_BAR_SCALE)),
                      display_settings::DEFAULT_TOP_BAR_SCALE);
}

int WindowScaling::_scaled_header_px(double base_px, int min_px, int max_px) const {
  return _scaled_for_scale(_display_top_bar_scale(), base_px, min_px, max_px);
}

double WindowScaling::_display_setting_scale(std::string_view key, double fallback) const {
  double scale = fallback;
  const Json normalized = display_settings::normalize_display_settings(display_settings_);
  const auto it = normalized.find(std::string(key));
  if (it != normalized.end() && it->is_number()) scale = it->get<double>();
  return scale;
}

double WindowScaling::_dock_content_scale() const {
  return _display_setting_scale("dockContentScale");
}

int WindowScaling::_scaled_for_scale(double scale, double base_px, int min_px, int max_px) {
  return scaled_for_scale(scale, base_px, min_px, max_px);
}

int WindowScaling::_scaled_dock_content_px(double base_px, int min_px, int max_px) const {
  return _scaled_for_scale(_dock_content_scale(), base_px, min_px, max_px);
}

void WindowScaling::_apply_scaled_display_font(QWidget* widget, double scale, double min_pt, double max_pt) {
  apply_scaled_display_font(widget, scale, min_pt, max_pt);
}

void WindowScaling::_apply_scaled_icon_size(QWidget* widget, double scale, int min_px, int max_px) {
  // Of the scaled controls only buttons have both an icon size and an icon.
  auto* button = qobject_cast<QAbstractButton*>(widget);
  if (!button || button->icon().isNull()) return;
  const QVariant w = button->property(DISPLAY_BASE_ICON_WIDTH_PROPERTY);
  const QVariant h = button->property(DISPLAY_BASE_ICON_HEIGHT_PROPERTY);
  int base_w = 14;
  int base_h = 14;
  if (w.isValid() && h.isValid()) {
    base_w = w.toInt();
    base_h = h.toInt();
  } else {
    const QSize current = button->iconSize();
    if (current.isValid()) {
      base_w = current.width();
      base_h = current.height();
    }
    button->setProperty(DISPLAY_BASE_ICON_WIDTH_PROPERTY, base_w);
    button->setProperty(DISPLAY_BASE_ICON_HEIGHT_PROPERTY, base_h);
  }
  button->setIconSize(QSize(_scaled_for_scale(scale, base_w, min_px, max_px),
                            _scaled_for_scale(scale, base_h, min_px, max_px)));
}

void WindowScaling::_apply_item_view_display_settings(QAbstractItemView* view, double scale) {
  if (!view) return;
  const int min_section = _scaled_for_scale(scale, 28, 20, 56);
  const int default_section = _scaled_for_scale(scale, 82, 52, 150);
  const int row_h = _scaled_for_scale(scale, 24, 18, 44);
  _apply_scaled_display_font(view, scale, 7.0, 15.5);

  QHeaderView* horizontal = nullptr;
  QHeaderView* vertical = nullptr;
  if (auto* table = qobject_cast<QTableView*>(view)) {
    horizontal = table->horizontalHeader();
    vertical = table->verticalHeader();
  } else if (auto* tree = qobject_cast<QTreeView*>(view)) {
    horizontal = tree->header();
  }
  if (horizontal) {
    _apply_scaled_display_font(horizontal, scale, 7.0, 15.5);
    // Qt resizes every shown section to a new default; only columns added
    // later take it, the user's widths stay, and no resize is reported.
    std::vector<int> sizes;
    for (int i = 0; i < horizontal->count(); ++i) sizes.push_back(horizontal->sectionSize(i));
    const QSignalBlocker quiet(horizontal);
    horizontal->setMinimumSectionSize(min_section);
    horizontal->setDefaultSectionSize(default_section);
    for (int i = 0; i < static_cast<int>(sizes.size()) && i < horizontal->count(); ++i) {
      if (!horizontal->isSectionHidden(i) && horizontal->sectionSize(i) != sizes[i])
        horizontal->resizeSection(i, sizes[i]);
    }
  }
  if (vertical) vertical->setDefaultSectionSize(row_h);

  if (auto* table = qobject_cast<QTableView*>(view)) {
    const int rows = table->model() ? table->model()->rowCount() : 0;
    for (int r = 0; r < rows; ++r) table->setRowHeight(r, row_h);
  } else if (auto* list = qobject_cast<QListView*>(view)) {
    list->setSpacing(_scaled_for_scale(scale, 2, 0, 8));
    if (auto* widget_list = qobject_cast<QListWidget*>(view)) {
      for (int i = 0; i < widget_list->count(); ++i) widget_list->item(i)->setSizeHint(QSize(1, row_h));
    }
  } else if (auto* tree = qobject_cast<QTreeView*>(view)) {
    tree->setIndentation(_scaled_for_scale(scale, 18, 12, 32));
    if (auto* widget_tree = qobject_cast<QTreeWidget*>(view)) {
      const int columns = std::max(1, widget_tree->columnCount());
      const QAbstractItemModel* model = widget_tree->model();
      // A row is never lower than its text with the tree's item padding
      // needs (the style's own measure, taken with no size of ours set).
      std::function<void(QTreeWidgetItem*, const QModelIndex&)> size_item = [&](QTreeWidgetItem* item,
                                                                                const QModelIndex& at) {
        for (int c = 0; c < columns; ++c) {
          item->setData(c, Qt::SizeHintRole, QVariant());
          const int needed = widget_tree->sizeHintForIndex(at.siblingAtColumn(c)).height();
          item->setSizeHint(c, QSize(1, std::max(row_h, needed)));
        }
        for (int i = 0; i < item->childCount(); ++i) size_item(item->child(i), model->index(i, 0, at));
      };
      for (int i = 0; i < widget_tree->topLevelItemCount(); ++i)
        size_item(widget_tree->topLevelItem(i), model->index(i, 0));
    }
  }
}

// ---- application

std::vector<QMenu*> WindowScaling::_iter_top_menus() const {
  std::vector<QMenu*> menus;
  for (QAction* action : d_.window.menuBar()->actions()) {
    if (action && action->menu()) menus.push_back(action->menu());
  }
  return menus;
}

std::vector<QWidget*> WindowScaling::_iter_display_settings_content_roots(QWidget* scope) const {
  if (scope) return {scope};
  std::vector<QWidget*> roots;
  for (QDockWidget* dock : d_.window.findChildren<QDockWidget*>()) roots.push_back(dock);
  for (QDialog* dialog : d_.window.findChildren<QDialog*>()) {
    if (!qobject_cast<DisplaySettingsDialog*>(dialog)) roots.push_back(dialog);
  }
  QWidget* server_panel = d_.widgets.server_panel;
  if (server_panel && std::find(roots.begin(), roots.end(), server_panel) == roots.end())
    roots.push_back(server_panel);
  return roots;
}

void WindowScaling::_apply_display_settings_to_header() {
  const ShellWidgets& w = d_.widgets;
  const double s = _display_top_bar_scale();
  const int row_h = _scaled_header_px(26, 21, 38);
  const int btn_w = _scaled_header_px(34, 28, 50);
  const int pad_v = _scaled_header_px(4, 2, 8);
  const int pad_h = _scaled_header_px(10, 7, 16);
  const int bar_floor = _scaled_header_px(24, 20, 42);
  const int left = _scaled_header_px(6, 3, 10);
  const int right = _scaled_header_px(5, 3, 10);
  const int spacing = _scaled_header_px(8, 4, 14);
  const int group_spacing = _scaled_header_px(3, 2, 8);
  const int label_w = _scaled_header_px(170, 120, 260);
  const int reply_icon = _scaled_header_px(16, 12, 24);
  const int manage_icon = _scaled_header_px(18, 13, 28);
  const int divider_w = _scaled_header_px(10, 7, 16);
  const QString padding = QStringLiteral("padding: %1px %2px;").arg(pad_v).arg(pad_h);

  QMenuBar* bar = d_.window.menuBar();
  _apply_scaled_display_font(bar, s, 7.5, 15.0);
  theming::set_style_sheet(bar, QStringLiteral("QMenuBar::item { %1 }").arg(padding));
  bar->setMinimumHeight(std::max(row_h + 2, bar_floor));
  for (QMenu* menu : _iter_top_menus()) {
    _apply_scaled_display_font(menu, s, 7.5, 15.0);
    theming::set_style_sheet(menu, QStringLiteral("QMenu::item { %1 }").arg(padding));
  }
  QWidget* order[] = {
      w.corner,           w.combo_group,         w.reply_plan_label,  w.reply_btn,
      w.reply_action_btn, w.reply_pipe,          w.reply_pipe_sym,    w.reply_pipe2,
      w.plan_combo,       w.single_symbol_combo, w.manage_btn,        w.workspace_layout_reset_btn,
      w.symbol_list_btn,  w.live_trades_btn,     w.trade_history_btn, w.mm_setting_btn};
  for (QWidget* widget : order) _apply_scaled_display_font(widget, s, 7.0, 15.0);
  scaling_cpp::set_layout_margins(w.corner, left, right, spacing);
  scaling_cpp::set_layout_spacing(w.combo_group, group_spacing);
  scaling_cpp::set_layout_spacing(w.trade_shortcuts, group_spacing);
  if (w.reply_plan_label) w.reply_plan_label->setMaximumWidth(label_w);
  scaling_cpp::scale_combo(*this, w.plan_combo, MAIN_PLAN_COMBO_MIN_WIDTH, MAIN_PLAN_COMBO_MAX_WIDTH, row_h);
  scaling_cpp::scale_combo(*this, w.single_symbol_combo, 77, 110, row_h);
  emit header_rescaled();
  for (QAbstractButton* button : {w.reply_btn.data(), w.reply_action_btn.data()}) {
    if (!button) continue;
    button->setFixedHeight(row_h);
    button->setIconSize(QSize(reply_icon, reply_icon));
  }
  if (w.manage_btn) {
    w.manage_btn->setFixedSize(btn_w, row_h);
    w.manage_btn->setIconSize(QSize(manage_icon, manage_icon));
  }
  const std::pair<QAbstractButton*, int> shortcuts[] = {{w.symbol_list_btn, 20},
                                                        {w.live_trades_btn, 24},
                                                        {w.trade_history_btn, 20},
                                                        {w.mm_setting_btn, 18},
                                                        {w.workspace_layout_reset_btn, 18}};
  for (const auto& [button, base] : shortcuts) {
    if (!button) continue;
    const int side = _scaled_header_px(base, 12, 32);
    button->setFixedSize(btn_w, row_h);
    button->setIconSize(QSize(side, side));
  }
  for (QLabel* pipe : {w.reply_pipe.data(), w.reply_pipe_sym.data(), w.reply_pipe2.data()}) {
    if (pipe) pipe->setFixedWidth(divider_w);
  }
  if (auto* toggle = dynamic_cast<ScalableControl*>(w.theme_switch.data())) toggle->set_scale(s);
  // Inner rows first: each one's parent reads the size it reports.
  if (w.trade_shortcuts) w.trade_shortcuts->updateGeometry();
  if (w.combo_group) w.combo_group->updateGeometry();
  if (w.corner) w.corner->updateGeometry();
  // The bar places its corner only when it is set, resized or restyled, and
  // its new height or font above came before the corner's new sizes: placed
  // again now, a corner that grew back is not left at its narrower width.
  if (w.corner && bar->cornerWidget(Qt::TopRightCorner) == w.corner)
    bar->setCornerWidget(w.corner, Qt::TopRightCorner);
  bar->updateGeometry();
  bar->update();
}

void WindowScaling::hand_display_settings_to_panel(ChartPanel* panel, const Json& settings) {
  if (!panel) return;
  // Only the chart keys count: the window's own scales change nothing there.
  Json chart_keys = Json::object();
  for (const char* key :
       {"chartNotificationScale", "chartHeaderScale", "chartToolsScale", "tradePanelScale", "ohlcvPanelScale",
        "spreadPanelScale", "priceAxisFontScale", "timeAxisFontScale", "axisTagsScale", "sdwButtonsScale"}) {
    if (settings.is_object() && settings.contains(key)) chart_keys[key] = settings.at(key);
  }
  const QString text = QString::fromStdString(chart_keys.dump());
  if (panel->property(PANEL_DISPLAY_SETTINGS_PROPERTY).toString() == text) return;
  panel->apply_display_settings(settings);
  panel->setProperty(PANEL_DISPLAY_SETTINGS_PROPERTY, text);
}

void WindowScaling::_apply_display_settings_to_chart_panels() {
  const Json settings = display_settings::normalize_display_settings(display_settings_);
  for (ChartPanel* panel : d_.panels) {
    hand_display_settings_to_panel(panel, settings);
  }
}

void WindowScaling::_apply_display_settings_to_dock_tabs() {
  emit dock_tabs_rescaled();
}

void WindowScaling::_apply_display_settings_to_dock_content(QWidget* scope) {
  const Json settings = display_settings::normalize_display_settings(display_settings_);
  const double c = _dock_content_scale();
  const ShellWidgets& shell = d_.widgets;
  for (QWidget* root : _iter_display_settings_content_roots(scope)) {
    if (root == shell.server_panel) {
      if (auto* panel = dynamic_cast<DisplayScaledControl*>(root)) panel->apply_display_settings(settings);
    }
    QWidget* widget_root = root;
    if (auto* dock = qobject_cast<QDockWidget*>(root); dock && dock->widget()) widget_root = dock->widget();
    std::vector<QWidget*> widgets{widget_root};
    for (QWidget* child : widget_root->findChildren<QWidget*>()) widgets.push_back(child);
    for (QWidget* widget : widgets) {
      if (qobject_cast<DisplaySettingsDialog*>(widget)) continue;
      if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        _apply_item_view_display_settings(view, c);
      } else if (scaling_cpp::is_scaled_control(widget)) {
        _apply_scaled_display_font(widget, c, 7.0, 15.5);
        _apply_scaled_icon_size(widget, c, 10, 34);
        if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
          _apply_scaled_display_font(combo->lineEdit(), c, 7.0, 15.5);
      }
    }
    widget_root->updateGeometry();
  }
  emit sidebar_rows_rescaled();
  if (shell.style_live_close_button) {
    for (QAbstractButton* button :
         d_.window.findChildren<QAbstractButton*>(QStringLiteral("liveTradesCloseBtn")))
      shell.style_live_close_button(button);
  }
  emit trade_tables_rescaled();
}

void WindowScaling::_apply_display_settings_to_bandwidth_label() {
  QLabel* label = d_.widgets.status_speed;
  if (!label) return;
  const double b = _display_setting_scale("bandwidthLabelScale");
  _apply_scaled_display_font(label, b, 7.0, 15.0);
  theming::set_style_sheet(
      label, QStringLiteral("QLabel#statusBandwidthLabel { padding: 0px %1px; font-weight: 700; }")
                 .arg(_scaled_for_scale(b, 4, 2, 10)));
  label->setMinimumWidth(_scaled_for_scale(b, 44, 34, 90));
  label->setMinimumHeight(_scaled_for_scale(b, 16, 14, 28));
  d_.window.statusBar()->setFixedHeight(_scaled_for_scale(b, 18, 16, 30));
}

void WindowScaling::apply_five_steps() {
  _apply_display_settings_to_header();
  _apply_display_settings_to_chart_panels();
  _apply_display_settings_to_dock_tabs();
  _apply_display_settings_to_dock_content(nullptr);
  _apply_display_settings_to_bandwidth_label();
}

// ---- storing and the dialog

void WindowScaling::preview_display_settings(const Json& settings) {
  display_settings_ = display_settings::normalize_display_settings(settings);
  apply_five_steps();
}

void WindowScaling::_save_display_settings(const Json& settings) {
  const Json normalized = display_settings::normalize_display_settings(settings);
  display_settings_ = normalized;
  display_settings_ = display_settings::save_display_settings(d_.store, normalized);
}

bool WindowScaling::_ask_restart() {
  if (ask_restart_) return ask_restart_();
  return QMessageBox::question(
             &d_.window, QStringLiteral("Display Zoom"),
             QStringLiteral("UI Scale will be applied after restart.\n\nRestart Vantrel now?"),
             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void WindowScaling::set_dialog_factory(DisplaySettingsDialogFactory factory) {
  dialog_factory_ = std::move(factory);
  emit dialog_availability_changed();
}

void WindowScaling::_open_display_settings() {
  if (!dialog_factory_) return;
  const Json current = display_settings::normalize_display_settings(display_settings_);
  const Json start = current;  // an independent copy: previews replace display_settings_
  double start_ui_scale = 1.0;
  start_ui_scale = settings::get_ui_scale_factor();

  DisplaySettingsDialogArgs args;
  args.theme = QString::fromStdString(theme_ ? theme_->mode() : std::string("dark"));
  args.settings = current;
  args.ui_scale_factor = start_ui_scale;
  args.custom_presets = display_custom_presets_;
  args.parent = &d_.window;
  args.preview = [this](const Json& settings) { preview_display_settings(settings); };
  args.presets_changed = [this](const Json& presets) {
    display_custom_presets_ = presets;
    scaling_cpp::guarded("save_display_custom_presets", [&] {
      display_custom_presets_ = display_settings::save_display_custom_presets(d_.store, presets);
    });
  };
  QPointer<DisplaySettingsDialog> dialog = dialog_factory_(args);
  if (!dialog) return;
  const bool accepted = dialog->exec() == QDialog::Accepted;
  if (accepted && dialog) {
    _save_display_settings(dialog->get_settings());
    bool ui_scale_changed = false;
    const double stored = settings::set_ui_scale_factor(Json(dialog->get_ui_scale_factor()));
    ui_scale_changed = std::abs(stored - start_ui_scale) > 0.005;
    apply_five_steps();
    if (ui_scale_changed) {
      if (_ask_restart()) emit restart_requested();
    }
  } else {
    display_settings_ = start;
    apply_five_steps();
  }
  if (dialog) dialog->deleteLater();
}

}  // namespace vantrel
