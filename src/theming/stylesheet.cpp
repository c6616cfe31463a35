/*
 * Builds the Qt style sheet for a theme mode from template parts and caches it. render_stylesheet
 * holds one renderer for the process; it loads the parts once, from a folder or else from the
 * packaged text, joins them and puts token values in place of ${name} marks. Results are kept by
 * normalised mode, so an edited template shows up there only after a restart. Diagnostic copies
 * are written after rendering and do not affect the text returned.
 */
#include "theming/stylesheet.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "core/config.h"
#include "core/json.h"
#include "core/runtime_assets.h"
#include "core/value_rules.h"
#include "theming/tokens.h"

namespace vantrel::theming {
namespace stylesheet_cpp {

std::optional<QString> read_utf8(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

QStringList read_folder_parts(const QString& folder) {
  QStringList parts;
  const QDir dir(folder);
  // An empty path has to be refused, since QDir would take it as the current directory and read
  // the qss files found there.
  if (folder.isEmpty() || !dir.exists()) return parts;
  // Sorted by name because order matters in a style sheet: a later rule wins over an equal earlier
  // one, so 90_dark.qss must come after 00_base.qss.
  const QStringList names = dir.entryList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    if (auto text = read_utf8(dir.filePath(name))) parts << *text;
  }
  return parts;
}

void write_if_changed(const QString& path, const QByteArray& bytes) {
  QFile current(path);
  if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes) return;
  current.close();
  // The new bytes go to a temporary file that commit moves into place, so a failed write leaves
  // the old copy.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(bytes);
  file.commit();
}

}  // namespace stylesheet_cpp

QString get_qss_text() {
  QString text;
  for (const QString& name : QSS_FILES) {
    const auto part = stylesheet_cpp::read_utf8(QStringLiteral(":/theming/qss/") + name);
    if (!part) continue;
    text += QStringLiteral("/* ==== ") + name + QStringLiteral(" ==== */\n") + *part;
    if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
    text += QLatin1Char('\n');
  }
  return text;
}

QString default_qss_folder() {
  if (is_packaged_build()) return executable_dir() + QStringLiteral("/theming/qss");
  return QStringLiteral(VANTREL_SOURCE_DIR) + QStringLiteral("/src/theming/qss");
}

StylesheetRenderer::StylesheetRenderer(QString folder, std::function<QString()> packaged)
    : folder_(std::move(folder)), packaged_(std::move(packaged)) {}

const QStringList& StylesheetRenderer::parts() {
  if (!parts_) {
    QStringList parts = stylesheet_cpp::read_folder_parts(folder_);
    // The packaged text stands in for the whole folder, not for single files: one readable part is
    // enough to skip it.
    if (parts.isEmpty() && packaged_) {
      const QString packaged = packaged_();
      if (!packaged.trimmed().isEmpty()) parts << packaged;
    }
    parts_ = std::move(parts);
  }
  return *parts_;
}

const RenderedStylesheet& StylesheetRenderer::render(std::string_view mode) {
  const std::string key = normalize_theme_mode(mode);
  if (auto it = rendered_.find(key); it != rendered_.end()) return it->second;

  const ThemeTokens tokens = tokens_for(key);
  QString text = parts().join(QStringLiteral("\n\n"));
  RenderedStylesheet result;
  for (const auto& [name, value] : tokens.entries()) {
    // Plain text replacement in the table's order; a mark whose name has no token stays in the
    // text.
    text.replace(QStringLiteral("${") + to_qstring(name) + QLatin1Char('}'), to_qstring(value));
    result.tokens[name] = value;
  }
  if (text.trimmed().isEmpty()) text = QString::fromLatin1(QSS_EMPTY);
  result.text = std::move(text);
  // A std::map entry does not move on later inserts, so the returned reference lasts as long as
  // the renderer.
  return rendered_.emplace(key, std::move(result)).first->second;
}

void write_theme_diagnostics(const RenderedStylesheet& rendered, const QString& folder) {
  if (!QDir().mkpath(folder)) return;
  Json tokens = Json::object();
  for (const auto& [name, value] : rendered.tokens) tokens[name] = value;
  const QDir dir(folder);
  stylesheet_cpp::write_if_changed(dir.filePath(QStringLiteral("last_stylesheet.qss")),
                                   rendered.text.toUtf8());
  stylesheet_cpp::write_if_changed(dir.filePath(QStringLiteral("last_theme_tokens.json")),
                                   QByteArray::fromStdString(dump_pretty(tokens, 2, true)));
}

QString render_stylesheet(std::string_view mode, std::optional<bool> diagnostics) {
  // GUI thread only, like every caller of the theme.
  static StylesheetRenderer renderer(default_qss_folder());
  const RenderedStylesheet& rendered = renderer.render(mode);
  if (diagnostics.value_or(env_flag(THEME_DIAGNOSTICS_ENV, false))) {
    write_theme_diagnostics(rendered, config::data_dir());
  }
  return rendered.text;
}

}  // namespace vantrel::theming
