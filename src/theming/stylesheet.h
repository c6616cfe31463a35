#pragma once
// The application stylesheet: templates read from the `qss` folder beside
// the theme code (else the copy packaged as Qt resources), rendered once per
// mode and process with the theme tokens filled in, and optional diagnostic
// copies in the data folder.
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::theming {

// The template parts in the order they apply.
inline const QStringList QSS_FILES = {
    QStringLiteral("00_base.qss"),    QStringLiteral("10_menus.qss"),   QStringLiteral("10_widgets.qss"),
    QStringLiteral("20_dialogs.qss"), QStringLiteral("20_widgets.qss"), QStringLiteral("30_dialogs.qss"),
    QStringLiteral("30_tables.qss"),  QStringLiteral("40_charts.qss"),  QStringLiteral("90_dark.qss"),
    QStringLiteral("90_light.qss"),
};
inline constexpr const char* QSS_EMPTY =
    "/* QSS_EMPTY: no qss parts found (filesystem + embedded failed) */\n";
inline constexpr const char* THEME_DIAGNOSTICS_ENV = "VANTREL_THEME_DIAGNOSTICS";

// The packaged copy: every part, each after a comment line naming its file.
QString get_qss_text();

// Where the template folder is looked for.
QString default_qss_folder();

struct RenderedStylesheet {
  QString text;
  std::map<std::string, std::string> tokens;  // sorted by name
};

// Loads the parts on first use and renders each mode once; later calls
// return the kept text without touching the files.
class StylesheetRenderer {
 public:
  explicit StylesheetRenderer(QString folder, std::function<QString()> packaged = get_qss_text);

  const RenderedStylesheet& render(std::string_view mode);
  const QStringList& parts();

 private:
  QString folder_;
  std::function<QString()> packaged_;
  std::optional<QStringList> parts_;
  std::map<std::string, RenderedStylesheet> rendered_;
};

// The process's rendering of the mode. `diagnostics` forces the diagnostic
// copies on or off; without it `VANTREL_THEME_DIAGNOSTICS` decides.
QString render_stylesheet(std::string_view mode, std::optional<bool> diagnostics = std::nullopt);

// Writes `last_stylesheet.qss` and `last_theme_tokens.json` into the folder,
// each only when its content differs; failures are ignored.
void write_theme_diagnostics(const RenderedStylesheet& rendered, const QString& folder);

}  // namespace vantrel::theming
