/*
 * Fills a window with sample controls that change no settings. The constructor creates the root
 * layout first, because build_inputs_and_buttons adds its columns through layout(), and then
 * appends the table and footer. It ends with refresh_icons, which needs chart_tool_ to exist and
 * can be called again when the theme changes.
 */
#include "ui/dialogs/theme_showcase_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

#include "core/runtime_assets.h"
#include "theming/tokens.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/widgets/color_swatch_button.h"

namespace vantrel {

namespace theme_showcase_dialog_cpp {

constexpr int SHOWCASE_TABLE_ROWS = 4;
constexpr int SHOWCASE_TABLE_COLUMNS = 3;

}  // namespace theme_showcase_dialog_cpp

ThemeShowcaseDialog::ThemeShowcaseDialog(QWidget* parent) : QDialog(parent) {
  using namespace theme_showcase_dialog_cpp;
  setWindowTitle(QStringLiteral("Theme Showcase"));
  setModal(false);
  resize(720, 520);

  auto* root = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Theme Showcase"), this);
  // Set before the dialog is shown: Qt does not restyle a widget by itself when a property used in
  // a style sheet selector changes later.
  title->setProperty("role", QStringLiteral("dialogTitle"));
  root->addWidget(title);
  // Relies on the root layout installed above and places its columns between the title and the
  // table.
  build_inputs_and_buttons();

  root->addWidget(new QLabel(QStringLiteral("Table"), this));
  table_ = new QTableWidget(SHOWCASE_TABLE_ROWS, SHOWCASE_TABLE_COLUMNS, this);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Col A"), QStringLiteral("Col B"), QStringLiteral("Col C")});
  // Names count from 1, so row 0, column 2 reads "R1C3". The table takes ownership of its items.
  for (int r = 0; r < SHOWCASE_TABLE_ROWS; ++r) {
    for (int c = 0; c < SHOWCASE_TABLE_COLUMNS; ++c)
      table_->setItem(r, c, new QTableWidgetItem(QStringLiteral("R%1C%2").arg(r + 1).arg(c + 1)));
  }
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setAlternatingRowColors(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The stretch gives the table the spare height when the window grows.
  root->addWidget(table_, 1);

  auto* footer = new QHBoxLayout();
  footer->addStretch(1);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  footer->addWidget(close_);
  root->addLayout(footer);
  connect(close_, &QPushButton::clicked, this, &QDialog::close);

  // Without an application object, or with the property unset or blank, the mode is empty and dark
  // is used.
  const QString mode = qApp ? qApp->property("theme").toString().trimmed() : QString();
  refresh_icons(mode.isEmpty() ? QStringLiteral("dark") : mode);
}

void ThemeShowcaseDialog::build_inputs_and_buttons() {
  auto* columns = new QHBoxLayout();
  auto* inputs = new QVBoxLayout();
  inputs->addWidget(new QLabel(QStringLiteral("Inputs"), this));
  auto* edit = new QLineEdit(this);
  edit->setPlaceholderText(QStringLiteral("QLineEdit placeholder") + QChar(0x2026));
  inputs->addWidget(edit);
  auto* combo = new BetterComboBox(this);
  combo->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
  inputs->addWidget(combo);
  auto* swatch = new ColorSwatchButton(QStringLiteral("#22c55e"), this);
  swatch->setEnabled(true);
  inputs->addWidget(swatch);
  inputs->addStretch(1);

  auto* buttons = new QVBoxLayout();
  buttons->addWidget(new QLabel(QStringLiteral("Buttons"), this));
  buttons->addWidget(new QPushButton(QStringLiteral("Default QPushButton"), this));
  auto* disabled = new QPushButton(QStringLiteral("Disabled QPushButton"), this);
  disabled->setEnabled(false);
  buttons->addWidget(disabled);
  auto* danger = new QPushButton(QStringLiteral("Danger QPushButton"), this);
  danger->setProperty("role", QStringLiteral("danger"));
  buttons->addWidget(danger);

  auto* tools = new QHBoxLayout();
  auto* tool = new QToolButton(this);
  tool->setText(QStringLiteral("Tool"));
  tool->setProperty("role", QStringLiteral("panelTool"));
  tools->addWidget(tool);
  auto* toggle = new QToolButton(this);
  toggle->setText(QStringLiteral("S"));
  toggle->setCheckable(true);
  // Starts checked so that the toggle's "on" look is visible without a click.
  toggle->setChecked(true);
  toggle->setProperty("role", QStringLiteral("textToggle"));
  toggle->setFixedSize(26, 22);
  tools->addWidget(toggle);
  chart_tool_ = new QToolButton(this);
  chart_tool_->setProperty("role", QStringLiteral("chartTool"));
  // refresh_icons builds its file names from this property: "reload" gives reload.svg and
  // reload_gold.svg.
  chart_tool_->setProperty("iconName", QStringLiteral("reload"));
  chart_tool_->setFixedSize(28, 28);
  tools->addWidget(chart_tool_);
  tools->addStretch(1);
  buttons->addLayout(tools);
  buttons->addStretch(1);

  // Equal stretch factors let both columns share the extra width evenly.
  columns->addLayout(inputs, 1);
  columns->addLayout(buttons, 1);
  // The cast holds only because the constructor installed a QVBoxLayout before calling this;
  // layout() would be null otherwise.
  static_cast<QVBoxLayout*>(layout())->addLayout(columns);
}

void ThemeShowcaseDialog::refresh_icons(const QString& theme_mode) {
  const QString name = chart_tool_->property("iconName").toString();
  const QString gold = name + QStringLiteral("_gold.svg");
  const QString plain = name + QStringLiteral(".svg");
  // Both names are passed on in either mode and only their order changes: the plain icon leads on
  // light, the gold one otherwise.
  const bool light = theming::is_light_mode(theme_mode.toStdString());
  // A missing icon leaves the button without one; the dialog still works.
  const std::optional<QString> path =
      resolve_icon_asset(light ? QStringList{plain, gold} : QStringList{gold, plain});
  // The empty icon also clears one left by an earlier call.
  chart_tool_->setIcon(path ? QIcon(*path) : QIcon());
}

}  // namespace vantrel
