/*
 * Draws the frameless dialog that lists the data servers with their ping and link quality, and the
 * form for adding one. The rows and the active address are handed in and kept, and any change to
 * them rebuilds the table from that state. The user's choices leave through the stored actions,
 * any of which may be unset. Looks run as one chain: apply_theme sets icons and style sheets, then
 * calls the sizing, which sets fonts and sizes and ends in a redraw, so a change of theme or
 * display settings has to enter at apply_theme.
 */
#include "ui/servers/server_panel.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/display_settings.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "core/value_rules.h"

namespace vantrel {

namespace server_panel_cpp {

// Colours as style sheet text, inserted unchanged. kLight and kDark fill the fields by position,
// so a field added in the middle shifts every colour after it.
struct Colors {
  const char* background;
  const char* border;
  const char* text;
  const char* selected;
  const char* button;
  const char* button_border;
  const char* button_hover;
  const char* button_pressed;
};

constexpr Colors kLight{"rgba(255,255,255,245)", "rgba(0,0,0,46)",  "#111827",       "rgba(0,0,0,15)",
                        "rgba(0,0,0,15)",        "rgba(0,0,0,36)",  "rgba(0,0,0,26)", "rgba(0,0,0,20)"};
constexpr Colors kDark{"rgba(10,13,18,245)",     "rgba(255,255,255,46)", "#FFD54A",
                       "rgba(255,255,255,26)",   "rgba(255,255,255,15)", "rgba(255,255,255,36)",
                       "rgba(255,255,255,26)",   "rgba(255,255,255,20)"};

// Pixels kept free between the panel and the edges of the screen's available area.
constexpr int kScreenMargin = 6;

// Makes spellings of one address comparable: "host//" and " host" both become "host". Text made of
// slashes alone ends up empty.
std::string base_without_slashes(std::string_view text) {
  std::string base = trim(text);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// A row that is not an object gives empty text; a missing key is read as JSON null.
std::string trimmed_row_text(const Json& row, const char* key) {
  return row.is_object() ? trim(to_text(row.value(key, Json()))) : std::string();
}

// Halves of the panel's size rounded down, also for odd sizes.
int half_floor(int value) {
  return static_cast<int>(std::floor(value / 2.0));
}

}  // namespace server_panel_cpp

using namespace server_panel_cpp;

// One bar for each good check among the last five. Of seven entries the first two are skipped, and
// three good ones in the rest give "|||". Five failures read "NA", the same as no history at all.
std::string server_link_bars(const Json& history) {
  if (!history.is_array() || history.empty()) return "NA";
  // The size is unsigned: for three entries, 3 - 5 would wrap to a huge start index, hence the
  // test first.
  const std::size_t from = history.size() > 5 ? history.size() - 5 : 0;
  int ok = 0;
  for (std::size_t i = from; i < history.size(); ++i) ok += truthy(history[i]) ? 1 : 0;
  return ok == 0 ? std::string("NA") : std::string(static_cast<std::size_t>(ok), '|');
}

// The test for a positive time comes before the rounding, so 23.6 shows as "24 ms" and 0.4 as "0
// ms". Without a usable time, "-" marks a row that has a host and "NA" one that has none.
std::string server_ping_text(const Json& row) {
  const Json rtt = row.is_object() ? row.value("rtt_ms", Json()) : Json();
  if (rtt.is_number() && std::isfinite(rtt.get<double>()) && rtt.get<double>() > 0) {
    return std::to_string(static_cast<long long>(round_half_even(rtt.get<double>()))) + " ms";
  }
  return trimmed_row_text(row, "host").empty() ? "NA" : "-";
}

// ---- construction

ServerPanel::ServerPanel(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      display_settings_(display_settings::default_display_settings()) {
  // The "#serverPanel" rule in apply_theme finds the dialog by this name; the border and
  // background are lost if the two differ.
  setObjectName(QStringLiteral("serverPanel"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(10, 8, 10, 8);
  layout_->setSpacing(6);

  auto* top = new QHBoxLayout();
  top->setSpacing(8);
  title_ = new QLabel(QStringLiteral("Servers"), this);
  title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  top->addWidget(title_, 1);
  btn_add_ = _tool_button("srvBtnAdd");
  btn_refresh_ = _tool_button("srvBtnRefresh");
  btn_close_ = _tool_button("srvBtnClose");
  btn_add_->setToolTip(QStringLiteral("Add server"));
  btn_refresh_->setToolTip(QStringLiteral("Refresh server list"));
  btn_close_->setToolTip(QStringLiteral("Close"));
  top->addWidget(btn_add_);
  top->addWidget(btn_refresh_);
  top->addWidget(btn_close_);
  layout_->addLayout(top);

  // The three columns are matched by the texts array and the column loop in _redraw and by the
  // widths in _apply_display_sizing.
  table_ = new QTableWidget(0, 3, this);
  table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Ping"), QStringLiteral("Link")});
  table_->verticalHeader()->setVisible(false);
  table_->setShowGrid(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(false);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout_->addWidget(table_);

  add_row_ = new QWidget(this);
  auto* add = new QHBoxLayout(add_row_);
  add->setContentsMargins(0, 0, 0, 0);
  add->setSpacing(6);
  const auto edit = [this](const char* placeholder) {
    auto* field = new QLineEdit(add_row_);
    field->setPlaceholderText(QString::fromUtf8(placeholder));
    return field;
  };
  name_ = edit("Name");
  host_ = edit("Host/IP");
  port_ = edit("Port");
  // Only a placeholder: the field starts out empty, which _emit_add reads as http. Real text is
  // put in once the form has been cleared.
  scheme_ = edit("http");
  btn_save_ = _tool_button("srvBtnSave");
  btn_cancel_ = _tool_button("srvBtnCancel");
  btn_save_->setToolTip(QStringLiteral("Save server"));
  btn_cancel_->setToolTip(QStringLiteral("Cancel"));
  // _tool_button makes children of the dialog; these two belong to the form and must hide and show
  // with it.
  btn_save_->setParent(add_row_);
  btn_cancel_->setParent(add_row_);
  add->addWidget(name_, 2);
  add->addWidget(host_, 3);
  add->addWidget(port_);
  add->addWidget(scheme_);
  add->addWidget(btn_save_);
  add->addWidget(btn_cancel_);
  add_row_->hide();
  layout_->addWidget(add_row_);

  // Runs a slot's work through capture under the given name. The result is dropped, since a signal
  // has no caller to hand it to.
  const auto guarded = [](const char* where, auto fn) { return [where, fn] { (void)capture(where, fn); }; };
  connect(btn_add_, &QToolButton::clicked, this, [this] { _toggle_add(); });
  connect(btn_save_, &QToolButton::clicked, this, [this] { _emit_add(); });
  connect(btn_cancel_, &QToolButton::clicked, this, [this] { _cancel_add(); });
  connect(btn_close_, &QToolButton::clicked, this, &QDialog::close);
  connect(btn_refresh_, &QToolButton::clicked, this, guarded("ServerPanel.refresh", [this] {
            if (actions_.refresh) actions_.refresh();
          }));
  // A redraw of the rows is not the user's choice of a server.
  connect(table_, &QTableWidget::itemSelectionChanged, this, guarded("ServerPanel.row_selected", [this] {
            if (!redrawing_ && actions_.row_selected) actions_.row_selected();
          }));
  // _emit_add only emits the signal; this connection carries the request on to the stored action,
  // so the action and other listeners get the same one.
  connect(this, &ServerPanel::server_add_requested, this, [this](const Json& server) {
    if (actions_.add) (void)capture("ServerPanel.add", [&] { actions_.add(server); });
  });

  // Has to follow the creation of all widgets, as theme and sizing reach every button, field and
  // the table without null tests.
  apply_theme(mode_);
  adjustSize();
}

// The sizes set here last only until _apply_display_sizing replaces them with scaled ones.
QToolButton* ServerPanel::_tool_button(const char* object_name) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString::fromUtf8(object_name));
  button->setFixedSize(26, 26);
  button->setIconSize(QSize(14, 14));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Replaces all the actions together; one left unset makes its button or selection do nothing.
void ServerPanel::connect_actions(Actions actions) {
  actions_ = std::move(actions);
}

// ---- rows

void ServerPanel::update_servers(const Json& rows) {
  // Anything but an array becomes an empty list, so the code that counts and indexes rows_ can
  // rely on an array.
  rows_ = rows.is_array() ? rows : Json::array();
  _redraw();
}

void ServerPanel::set_active_base_url(const std::string& base_url) {
  // Stored without trailing slashes because _redraw compares it for exact equality.
  active_base_url_ = base_without_slashes(base_url);
  _redraw();
}

// The table row is used directly as an index into rows_, which holds because _redraw fills the
// table in that order; sorting the table would break it.
std::string ServerPanel::selected_base_url() const {
  const int row = table_->currentRow();
  // currentRow() is -1 without a current row. The upper limit covers the moment when rows_ is
  // already shorter and the table is not yet redrawn.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return trimmed_row_text(rows_[static_cast<std::size_t>(row)], "base_url");
}

void ServerPanel::_redraw() {
  // Changing the row count can drop the selected row and emit itemSelectionChanged; the flag has
  // to be up for the whole fill so that this does not count as a choice.
  redrawing_ = true;
  const bool light = mode_ == QLatin1String("light");
  const QColor active_background = light ? QColor(0, 0, 0, 18) : QColor(255, 255, 255, 20);
  // Only the weight is the row's own: the rest follows the table's font,
  // also when that changes after this fill.
  QFont bold;
  bold.setBold(true);
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const Json& row = rows_[static_cast<std::size_t>(r)];
    std::string name = trimmed_row_text(row, "name");
    if (name.empty()) name = "Server";
    const std::string base = base_without_slashes(trimmed_row_text(row, "base_url"));
    // Both addresses must be present; otherwise rows without one would be marked active while no
    // server is.
    const bool active = !base.empty() && !active_base_url_.empty() && base == active_base_url_;
    const std::string texts[] = {active ? "\u25CF " + name : name, server_ping_text(row),
                                 server_link_bars(row.is_object() ? row.value("hist", Json()) : Json())};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(texts[c]));
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      if (active) {
        item->setFont(bold);
        item->setBackground(active_background);
      }
      // The table takes ownership of the item and deletes the one it replaces, so nothing is freed
      // here.
      table_->setItem(r, c, item);
    }
  }
  table_->resizeRowsToContents();
  redrawing_ = false;
}

// ---- adding a server

void ServerPanel::_toggle_add() {
  // isHidden() reads the form's own flag. isVisible() would also be false while the dialog itself
  // is not shown, whatever the form's state.
  const bool open = add_row_->isHidden();
  add_row_->setVisible(open);
  if (open) name_->setFocus();
  // The form changes the panel's height, so the panel is fitted and centred anew.
  adjustSize();
  _center_on_parent();
}

void ServerPanel::_emit_add() {
  const std::string host = trim(host_->text().toStdString());
  // The host is the one required field: without it nothing is sent and the form stays open.
  if (host.empty()) return;
  std::string name = trim(name_->text().toStdString());
  if (name.empty()) name = host;
  const std::optional<long long> typed = to_whole_int(Json(trim(port_->text().toStdString())));
  // A port that to_whole_int cannot read becomes 80, whichever scheme is entered.
  const long long port = typed.value_or(80);
  // Only "https", in any case and with blanks around it, selects https; every other text, "ftp"
  // included, becomes http.
  const std::string scheme = to_lower(trim(scheme_->text().toStdString())) == "https" ? "https" : "http";
  Json request = Json::object();
  request["name"] = name;
  request["host"] = host;
  request["port"] = port;
  request["scheme"] = scheme;
  request["priority"] = 100;
  request["is_active"] = true;
  // Host "box" with port 8080 and the other fields empty gives the name "box", the scheme "http"
  // and a base joined from scheme, host and port.
  request["base_url"] = scheme + "://" + host + ":" + std::to_string(port);
  // The form closes without waiting for an outcome; the new server shows up in the table when
  // update_servers brings it.
  emit server_add_requested(request);
  _clear_add_fields();
  add_row_->hide();
}

void ServerPanel::_cancel_add() {
  _clear_add_fields();
  add_row_->hide();
  adjustSize();
  _center_on_parent();
}

void ServerPanel::_clear_add_fields() {
  name_->clear();
  host_->clear();
  port_->clear();
  scheme_->setText(QStringLiteral("http"));
}

// ---- showing and placing

void ServerPanel::show_over_window(QWidget*) {
  // The window's general dock-content scaling has just reset the table's
  // sections to its own default; the panel's own sizes come back first.
  _apply_display_sizing();
  _center_on_parent();
  setWindowModality(Qt::WindowModal);
  show();
  raise();
  activateWindow();
}

void ServerPanel::_center_on_parent() {
  // Fitted first, since the position below is worked out from the final width and height.
  adjustSize();
  const int w = width();
  const int h = height();
  int x = 100;
  int y = 100;
  QScreen* screen = nullptr;
  if (QWidget* owner = parentWidget()) {
    const QPoint center = owner->window()->frameGeometry().center();
    x = center.x() - half_floor(w);
    y = center.y() - half_floor(h);
    // The screen under the window's centre decides the limits. A centre that lies on no screen
    // falls back to the primary one.
    screen = QGuiApplication::screenAt(center);
    if (!screen) screen = QGuiApplication::primaryScreen();
  } else {
    screen = QGuiApplication::primaryScreen();
    if (screen) {
      const QRect area = screen->availableGeometry();
      // The difference is negative for a panel wider than the area, and flooring matters there: -5
      // gives -3, where integer division would give -2.
      x = area.x() + half_floor(area.width() - w);
      y = area.y() + half_floor(area.height() - h);
    }
  }
  if (screen) {
    // QRect's right() is left + width - 1. For an area 1920 wide from 0 and a panel of 400, the
    // largest x is 1919 - 400 - 6 = 1513, so a panel meant for 1700 moves to 1513.
    const QRect area = screen->availableGeometry();
    // When the panel is too large for both limits, the left and top ones win.
    x = std::max(area.left() + kScreenMargin, std::min(x, area.right() - w - kScreenMargin));
    y = std::max(area.top() + kScreenMargin, std::min(y, area.bottom() - h - kScreenMargin));
  }
  move(x, y);
}

// ---- scaling

double ServerPanel::_content_scale() const {
  const double scale = to_number_or(
      display_settings::normalize_display_settings(display_settings_).value("dockContentScale", Json(1.0)),
      1.0);
  // Zero or a negative scale counts as 1.0, so that sizes do not all collapse to their minimum.
  return scale > 0 ? scale : 1.0;
}

// The limits apply after rounding. With base 26 and limits 20 to 42, scale 1.5 gives 39, scale 2
// gives 52 and is cut to 42, and scale 0.5 gives 13 and is raised to 20.
int ServerPanel::_scaled_px(double base, int minimum, int maximum) const {
  const double value = round_half_even(base * _content_scale());
  return std::clamp(static_cast<int>(value), minimum, maximum);
}

void ServerPanel::_apply_display_font(QWidget* widget, double base_pt) {
  if (!widget) return;
  // Starts from the widget's own font, so family and weight stay and only the size changes. A 10
  // point base at scale 1.6 would be 16 and is held at 15.
  QFont font = widget->font();
  font.setPointSizeF(std::clamp(base_pt * _content_scale(), 7.0, 15.0));
  widget->setFont(font);
}

// Each size is worked out from its unscaled base and not from the current value, so repeated calls
// do not add up.
void ServerPanel::_apply_display_sizing() {
  const int side = _scaled_px(26, 20, 42);
  const int icon = _scaled_px(14, 10, 26);
  for (QToolButton* button : {btn_add_, btn_refresh_, btn_close_, btn_save_, btn_cancel_}) {
    button->setFixedSize(side, side);
    button->setIconSize(QSize(icon, icon));
  }
  port_->setFixedWidth(_scaled_px(60, 46, 96));
  scheme_->setFixedWidth(_scaled_px(52, 42, 84));
  QHeaderView* header = table_->horizontalHeader();
  header->setMinimumSectionSize(_scaled_px(28, 22, 52));
  header->setDefaultSectionSize(_scaled_px(80, 52, 150));
  table_->verticalHeader()->setDefaultSectionSize(_scaled_px(24, 18, 42));
  table_->setFixedSize(_scaled_px(360, 300, 560), _scaled_px(210, 160, 360));
  // At scale 1 the columns take 220 + 80 + 50 = 350 of the table's fixed 360 pixels. A wider
  // column needs a wider table, or the list scrolls sideways.
  table_->setColumnWidth(0, _scaled_px(220, 160, 360));
  table_->setColumnWidth(1, _scaled_px(80, 58, 128));
  table_->setColumnWidth(2, _scaled_px(50, 38, 86));
  const int side_margin = _scaled_px(10, 7, 18);
  const int top_margin = _scaled_px(8, 6, 16);
  layout_->setContentsMargins(side_margin, top_margin, side_margin, top_margin);
  layout_->setSpacing(_scaled_px(6, 4, 12));
  _apply_display_font(title_, 10);
  for (QWidget* widget : std::initializer_list<QWidget*>{name_, host_, port_, scheme_, table_, header})
    _apply_display_font(widget, 9);
  // After the fonts, because the redraw fits the row heights to their contents; the panel is then
  // fitted to the result.
  _redraw();
  adjustSize();
}

// Goes through apply_theme and not straight to the sizing, because the style sheet holds scaled
// paddings and radii that would otherwise stay at the old scale.
void ServerPanel::apply_display_settings(const Json& settings) {
  display_settings_ = display_settings::normalize_display_settings(settings);
  apply_theme(mode_);
}

// ---- theme

QIcon ServerPanel::_resolve_icon(const char* file_name) const {
  const auto path = capture("ServerPanel._resolve_icon",
                            [&] { return resolve_icon_asset({QString::fromUtf8(file_name)}); });
  // A failed lookup or a missing file gives an empty icon; the button still works, just without a
  // picture.
  return path.ok && path.data ? QIcon(*path.data) : QIcon();
}

void ServerPanel::apply_theme(const QString& mode_text) {
  // Every mode but "light", empty text included, becomes "dark". Later comparisons can then test
  // mode_ for the exact word.
  mode_ = mode_text.trimmed().toLower() == QLatin1String("light") ? QStringLiteral("light")
                                                                   : QStringLiteral("dark");
  const bool light = mode_ == QLatin1String("light");
  const Colors& c = light ? kLight : kDark;
  btn_add_->setIcon(_resolve_icon(light ? "add.svg" : "add_gold.svg"));
  btn_refresh_->setIcon(_resolve_icon(light ? "reload.svg" : "reload_gold.svg"));
  btn_save_->setIcon(_resolve_icon(light ? "save.svg" : "save_gold.svg"));
  const QIcon close = _resolve_icon(light ? "close.svg" : "close_gold.svg");
  btn_cancel_->setIcon(close);
  btn_close_->setIcon(close);
  const QString button_sheet = QStringLiteral(
                                   "QToolButton { background: %1; border: 1px solid %2; border-radius: 10px; "
                                   "padding: 0px; } QToolButton:hover { background: %3; } "
                                   "QToolButton:pressed { background: %4; }")
                                   .arg(QLatin1String(c.button), QLatin1String(c.button_border),
                                        QLatin1String(c.button_hover), QLatin1String(c.button_pressed));
  for (QToolButton* button : {btn_add_, btn_refresh_, btn_close_, btn_save_, btn_cancel_})
    button->setStyleSheet(button_sheet);
  const auto px = [this](double base, int lo, int hi) { return QString::number(_scaled_px(base, lo, hi)); };
  // The first arg call fills %1 to %9 together and the second the remaining %10 and %11. A new
  // placeholder has to keep the numbers and the order of the arguments in step.
  const QString sheet =
      QStringLiteral(
          "#serverPanel { border: 1px solid %1; border-radius: 10px; background: %2; } "
          "QLabel { color: %3; } "
          "QLineEdit { background: transparent; color: %3; border: 1px solid %1; border-radius: %4px; "
          "padding: %5px %6px; } "
          "QTableWidget { border: none; background: transparent; } "
          "QTableWidget::item { color: %3; padding: %7px %8px; } "
          "QTableWidget::item:selected { background: %9; } "
          "QHeaderView::section { background: transparent; border: none; padding: %10px %11px; }")
          .arg(QLatin1String(c.border), QLatin1String(c.background), QLatin1String(c.text), px(8, 5, 14),
               px(3, 2, 7), px(6, 4, 12), px(4, 2, 8), px(6, 4, 12), QLatin1String(c.selected))
          .arg(px(2, 1, 7), px(6, 4, 12));
  setStyleSheet(sheet);
  // Follows the new sheet, since fitting the rows and the dialog depends on its paddings.
  _apply_display_sizing();
}

}  // namespace vantrel
