/*
 * Supplies the font picker and the numeric input of the drawing editors. A sample text is reduced
 * to a key of its distinct characters; the key looks up a filtered family list, and a miss tests
 * the candidate families glyph by glyph through a second cache. Caches and candidate list sit in
 * one function-local object that all pickers share, so a later picker with the same characters
 * costs one lookup. The two widget classes do not touch the caches: they only govern how typed
 * text selects an item and how a value steps.
 */
#include "charting/native/drawing_properties_inputs.h"

#include <QApplication>
#include <QCompleter>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QLineEdit>
#include <QWheelEvent>
#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace vantrel::charting {
namespace drawing_properties_inputs_cpp {

constexpr int kFamilyListRows = 18;
constexpr const char* kEmptySample = "Ab";

// The three caches live for the process: the family list, each character
// set's filtered list, and each (family, code point) glyph answer. GUI
// thread only.
struct FontCaches {
  bool families_ready = false;
  QStringList families;
  QHash<QString, QStringList> filtered;
  std::map<std::pair<QString, char32_t>, bool> glyphs;
  std::size_t glyph_queries = 0;
};

// The object is built on the first call, so it does not depend on the order in which static
// objects are initialised.
FontCaches& caches() {
  static FontCaches instance;
  return instance;
}

}  // namespace drawing_properties_inputs_cpp

namespace dpic = drawing_properties_inputs_cpp;

const QStringList PREFERRED_FONT_FAMILIES = {"Segoe UI",  "Tahoma",          "Arial",    "Calibri",
                                             "Verdana",   "Times New Roman", "Consolas", "Courier New",
                                             "Vazirmatn", "IRANSansX",       "IRANSans", "B Nazanin"};

QString font_filter_cache_key(const QString& sample) {
  const QString trimmed = sample.trimmed();
  // The ordered set both sorts and drops repeats, so "Abba" and "baA" each give "Aab". Walking
  // UCS-4 keeps a character beyond the basic plane as one code point instead of two surrogates.
  std::set<char32_t> chars;
  for (const char32_t cp : trimmed.toUcs4())
    if (!QChar::isSpace(cp)) chars.insert(cp);
  if (chars.empty()) return DEFAULT_FONT_FILTER_KEY;
  QString key;
  for (const char32_t cp : chars) key += QString::fromUcs4(&cp, 1);
  return key;
}

QStringList cached_font_families() {
  dpic::FontCaches& c = dpic::caches();
  if (c.families_ready) return c.families;
  QStringList candidates = PREFERRED_FONT_FAMILIES;
  if (qApp) candidates.append(QFontInfo(QApplication::font()).family());
  QStringList out;
  QStringList seen;
  for (const QString& raw : std::as_const(candidates)) {
    const QString name = raw.trimmed();
    // On Windows a leading '@' marks the vertical-writing variant of a font, which is left out.
    // Repeats are judged on the case-folded name and the first spelling wins: "arial" adds nothing
    // after "Arial".
    if (name.isEmpty() || name.startsWith('@') || seen.contains(name.toCaseFolded())) continue;
    seen.append(name.toCaseFolded());
    out.append(name);
  }
  c.families = out;
  c.families_ready = true;
  return out;
}

bool font_supports_sample_text(const QString& family, const QString& sample) {
  if (sample.trimmed().isEmpty()) return true;
  dpic::FontCaches& c = dpic::caches();
  const QFontMetrics metrics{QFont(family)};
  for (const char32_t cp : sample.toUcs4()) {
    if (QChar::isSpace(cp)) continue;
    const auto key = std::make_pair(family, cp);
    auto it = c.glyphs.find(key);
    if (it == c.glyphs.end()) {
      ++c.glyph_queries;
      it = c.glyphs.emplace(key, metrics.inFontUcs4(cp)).first;
    }
    // The first missing glyph settles the answer, so the characters after it are neither queried
    // nor cached.
    if (!it->second) return false;
  }
  return true;
}

std::size_t font_glyph_query_count() {
  return dpic::caches().glyph_queries;
}

// ---------------------------------------------------------------- SearchComboBox

SearchComboBox::SearchComboBox(QWidget* parent) : QComboBox(parent) {
  // This has to come first: lineEdit() is null until the combo is editable, and the lines below
  // use it.
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
  lineEdit()->setPlaceholderText("Search...");
  // The completer works on the combo's own model, so items added after construction are found too.
  auto* completer = new QCompleter(model(), this);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  setCompleter(completer);
  connect(lineEdit(), &QLineEdit::editingFinished, this, &SearchComboBox::select_typed_item);
}

void SearchComboBox::select_typed_item() {
  const QString typed = currentText().trimmed();
  if (typed.isEmpty()) return;
  for (int i = 0; i < count(); ++i) {
    // Only the whole label counts: "ARIAL " selects "Arial", while "Ari" leaves the current index
    // alone.
    if (itemText(i).trimmed().compare(typed, Qt::CaseInsensitive) == 0) {
      setCurrentIndex(i);
      return;
    }
  }
}

// ---------------------------------------------------------------- NonWrappingDoubleSpinBox

NonWrappingDoubleSpinBox::NonWrappingDoubleSpinBox(QWidget* parent) : TypedDoubleSpinBox(parent) {
  setWrapping(false);
}

void NonWrappingDoubleSpinBox::stepBy(int steps) {
  // A step past an end lands on that end: with a step of 0.05 and a maximum of 1, 0.98 goes to 1,
  // not 1.03.
  setValue(std::clamp(value() + steps * singleStep(), minimum(), maximum()));
}

void NonWrappingDoubleSpinBox::wheelEvent(QWheelEvent* event) {
  const int dy = event->angleDelta().y();
  // A purely horizontal scroll has no vertical delta; ignoring it lets the parent widget handle
  // it.
  if (dy == 0) return event->ignore();
  // Only the sign is used, so a delta of 360 still moves one step.
  stepBy(dy > 0 ? 1 : -1);
  event->accept();
}

// ---------------------------------------------------------------- the family picker

SearchComboBox* font_family_combo(const QString& current_family, const QString& sample_text,
                                  QWidget* parent) {
  auto* combo = new SearchComboBox(parent);
  combo->setMaxVisibleItems(dpic::kFamilyListRows);
  const QString trimmed = sample_text.trimmed();
  const QString sample = trimmed.isEmpty() ? QString(dpic::kEmptySample) : trimmed;
  const QString key = font_filter_cache_key(sample);
  dpic::FontCaches& c = dpic::caches();
  auto it = c.filtered.find(key);
  if (it == c.filtered.end()) {
    const QStringList all = cached_font_families();
    QStringList supported;
    for (const QString& family : all)
      if (font_supports_sample_text(family, sample)) supported.append(family);
    // When no family covers the sample, the full list is stored under the same key, so the picker
    // still has entries and the glyph test is not repeated.
    it = c.filtered.insert(key, supported.isEmpty() ? all : supported);
  }
  // The family is stored as label and as user data; the findData lookup below relies on the
  // second.
  for (const QString& family : std::as_const(*it)) combo->addItem(family, family);
  const QString current = current_family.trimmed();
  if (current.isEmpty()) {
    combo->setCurrentIndex(0);
  } else if (const int index =
                 combo->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
             index >= 0) {
    combo->setCurrentIndex(index);
  } else {
    combo->setCurrentIndex(0);
    combo->setEditText(current);
  }
  return combo;
}

QString font_family_combo_value(const QComboBox& combo) {
  const int index = combo.currentIndex();
  return index >= 0 ? combo.itemData(index).toString() : combo.currentText();
}

}  // namespace vantrel::charting
