/*
 * Builds the footer row that settings dialogs share and offers independent helpers for colour
 * texts and for reading stored mappings without failing on absent parts.
 */
#include "ui/dialogs/settings_dialog_parts.h"

#include <QColor>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/value_rules.h"

namespace vantrel {

ResetCancelSave add_reset_cancel_save(QDialog* dialog, QVBoxLayout* root, ResetPlacement reset) {
  ResetCancelSave row;
  auto* footer = new QHBoxLayout();
  if (reset == ResetPlacement::Right) footer->addStretch(1);
  row.reset = new QPushButton(QStringLiteral("Reset"), dialog);
  row.cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  row.save = new QPushButton(QStringLiteral("Save"), dialog);
  // An auto-default button that has the focus would take Enter away from Save.
  for (QPushButton* button : {row.reset, row.cancel}) button->setAutoDefault(false);
  row.save->setDefault(true);
  footer->addWidget(row.reset);
  if (reset == ResetPlacement::Left) footer->addStretch(1);
  for (QPushButton* button : {row.cancel, row.save}) footer->addWidget(button);
  root->addLayout(footer);
  return row;
}

QString readable_text_on(const QColor& fill) {
  // Pure green gives 0.587 and gets white text; pure yellow gives 0.886 and gets dark text.
  const double luminance = 0.299 * fill.redF() + 0.587 * fill.greenF() + 0.114 * fill.blueF();
  return luminance > 0.7 ? QStringLiteral("#111827") : QStringLiteral("#ffffff");
}

QString expand_short_hex(const QString& color) {
  if (color.size() != 4 || !color.startsWith(QLatin1Char('#'))) return color;
  QString doubled = QStringLiteral("#");
  for (int i = 1; i < 4; ++i) doubled += QString(2, color.at(i));
  return doubled;
}

const Json& object_member(const Json& mapping, const char* key) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const Json empty = Json::object();
  const Json& value = json_member(mapping, key);
  return value.is_object() ? value : empty;
}

bool flag_or_true(const Json& mapping, const char* key) {
  // Only a missing key or a mapping that is no object counts as on; a present value is judged by
  // truthy.
  return mapping.is_object() && mapping.contains(key) ? truthy(mapping.at(key)) : true;
}

}  // namespace vantrel
