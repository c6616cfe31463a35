/*
 * Builds the token table for one theme. tokens_for takes the dark or light column of the base
 * rows, turns icon file names into paths and hands the result to with_derived, which appends the
 * aliases still absent; the light theme then replaces one of them. The table is made afresh on
 * each call, and no current mode is kept here. Row order matters twice: it becomes the order of
 * the finished table, and a derived row can read only what was set before it.
 */
#include "theming/tokens.h"

#include <QDir>
#include <QFileInfo>

#include "core/config.h"
#include "core/runtime_assets.h"
#include "core/value_rules.h"

namespace vantrel::theming {
namespace tokens_cpp {

// One base token with its text for both themes. Both columns have to be filled, because whichever
// the mode selects is turned into a string.
struct BaseRow {
  const char* name;
  const char* dark;
  const char* light;
};

// Icon tokens carry file names here and become paths when a table is made.
constexpr BaseRow BASE_ROWS[] = {
    {"mode", "dark", "light"},
    {"bg_window", "#0b0f14", "#ffffff"},
    {"bg_panel", "#0a0d12", "#e3e3e3"},
    {"bg_popup", "#000000", "#ffffff"},
    {"fg", "#FFD54A", "#111827"},
    {"fg_muted", "rgba(255,213,74,191)", "rgba(17,24,39,179)"},
    {"border", "rgba(255,255,255,31)", "rgba(0,0,0,46)"},
    {"border_hover", "rgba(255,213,74,140)", "rgba(0,0,0,77)"},
    {"accent", "#FFD54A", "#111827"},
    {"focus", "#87CEEB", "#87CEEB"},
    {"btn_bg", "rgba(255,255,255,15)", "rgba(0,0,0,15)"},
    {"btn_bg_hover", "rgba(255,255,255,26)", "rgba(0,0,0,26)"},
    {"btn_bg_pressed", "rgba(255,255,255,20)", "rgba(0,0,0,20)"},
    {"btn_bg_disabled", "rgba(255,255,255,10)", "rgba(0,0,0,8)"},
    {"btn_fg", "#FFD54A", "#111827"},
    {"btn_fg_disabled", "rgba(255,213,74,115)", "rgba(17,24,39,115)"},
    {"btn_border", "rgba(255,255,255,36)", "rgba(0,0,0,36)"},
    {"btn_border_hover", "rgba(255,213,74,140)", "rgba(0,0,0,77)"},
    {"btn_border_disabled", "rgba(255,255,255,26)", "rgba(0,0,0,26)"},
    {"input_bg", "#0a0d12", "#ffffff"},
    // A field's fill is the window's own, so its edge alone shows where it
    // is: at least 3:1 against the window, and darker again on hover.
    {"input_border", "rgba(255,255,255,96)", "rgba(0,0,0,128)"},
    {"input_border_hover", "rgba(255,213,74,140)", "rgba(0,0,0,179)"},
    {"input_placeholder", "rgba(255,213,74,115)", "rgba(17,24,39,115)"},
    {"menu_bg", "#0a0d12", "#ffffff"},
    {"menu_border", "rgba(255,255,255,31)", "rgba(0,0,0,46)"},
    {"menubar_bg", "#0a0d12", "#e3e3e3"},
    {"status_bg", "#0a0d12", "#e3e3e3"},
    {"radius_sm", "6", "6"},
    {"radius_md", "8", "8"},
    {"radius_lg", "10", "10"},
    {"icon_combo_arrow", "chevron_down_gold.svg", "chevron_down.svg"},
    {"icon_spin_up", "chevron_up_gold.svg", "chevron_up.svg"},
    {"icon_spin_down", "chevron_down_gold.svg", "chevron_down.svg"},
};

constexpr const char* LIGHT_ACTIVE_EDGE = "#0369A1";

// A name shorter than five characters is compared whole, so "fg" simply does not match.
bool is_icon_token(std::string_view name) {
  return name.substr(0, 5) == "icon_";
}

// A derived token: the first of `chain` the table has at that moment, else
// `fallback`.
struct DerivedRow {
  const char* name;
  std::vector<const char*> chain;
  const char* fallback;
};

// Built on the first call and then kept. A row that feeds another has to stand above it:
// chart_tool_bg reads tool_bg, which reads btn_bg, so in the dark theme all three hold
// rgba(255,255,255,15). With chart_tool_bg moved above tool_bg it would get its fallback
// "transparent" instead.
const std::vector<DerivedRow>& derived_rows() {
  static const std::vector<DerivedRow> rows = {
      {"selection_bg", {}, "rgba(135,206,235,80)"},
      {"selection_fg", {}, "#111827"},
      {"input_hover_border", {"input_border_hover", "border_hover", "border"}, "#888"},
      {"accent_border", {"focus", "accent"}, "#87CEEB"},
      {"fg_disabled", {"btn_fg_disabled", "fg_muted", "fg"}, "#777"},
      {"border_disabled", {"btn_border_disabled", "border"}, "#888"},
      {"input_disabled_bg", {"btn_bg_disabled", "bg_panel"}, "#e3e3e3"},
      {"popup_bg", {"bg_popup", "menu_bg"}, "#ffffff"},
      {"popup_sel_bg", {}, "rgba(135,206,235,60)"},
      {"btn_hover_bg", {"btn_bg_hover", "btn_bg"}, "transparent"},
      {"btn_hover_border", {"btn_border_hover", "btn_border", "border"}, "#888"},
      {"btn_pressed_bg", {"btn_bg_pressed", "btn_bg"}, "transparent"},
      {"btn_disabled_bg", {"btn_bg_disabled", "btn_bg"}, "transparent"},
      {"tab_bg", {"bg_panel", "menu_bg"}, "#ffffff"},
      {"dialog_bg", {"bg_window"}, "#ffffff"},
      {"danger", {}, "#EF4444"},
      {"danger_hover_bg", {}, "rgba(239,68,68,40)"},
      {"tool_bg", {"btn_bg"}, "transparent"},
      {"tool_fg", {"fg"}, "#000000"},
      {"tool_border", {"btn_border", "border"}, "#888"},
      {"tool_hover_bg", {"btn_bg_hover", "btn_bg"}, "transparent"},
      {"tool_hover_border", {"btn_border_hover", "btn_border", "border"}, "#888"},
      {"tool_pressed_bg", {"btn_bg_pressed", "btn_bg"}, "transparent"},
      {"tool_disabled_bg", {"btn_bg_disabled", "btn_bg"}, "transparent"},
      {"chart_tool_bg", {"tool_bg"}, "transparent"},
      {"chart_tool_border", {"tool_border"}, "#888"},
      {"chart_tool_hover_bg", {"tool_hover_bg"}, "transparent"},
      {"chart_tool_hover_border", {"tool_hover_border"}, "#888"},
      {"chart_tool_pressed_bg", {"tool_pressed_bg"}, "transparent"},
      {"chart_tool_radius", {}, "0"},
      {"toggle_active_border", {"focus", "accent"}, "#87CEEB"},
      {"text_toggle_hover_bg", {"btn_bg_hover", "btn_bg"}, "transparent"},
      {"panel_bg", {"bg_panel", "bg_window"}, "#ffffff"},
      {"panel_border", {"border"}, "#888"},
      {"loading_bg", {"btn_bg", "bg_panel"}, "#e3e3e3"},
      {"loading_fg", {"fg"}, "#000000"},
      {"font_size_sm", {}, "12"},
  };
  return rows;
}

}  // namespace tokens_cpp

// Goes through set, so a name listed twice keeps its first position and its last value.
ThemeTokens::ThemeTokens(std::initializer_list<Entry> entries) {
  for (const auto& [name, value] : entries) set(name, value);
}

bool ThemeTokens::contains(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry.first == name) return true;
  }
  return false;
}

// A token with an empty text counts as present: the empty text is returned, not the fallback.
std::string ThemeTokens::value(std::string_view name, std::string_view fallback) const {
  for (const auto& entry : entries_) {
    if (entry.first == name) return entry.second;
  }
  return std::string(fallback);
}

// Keeps names unique, which lets contains and value stop at the first match.
void ThemeTokens::set(std::string_view name, std::string value) {
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(name), std::move(value));
}

bool is_light_mode(std::string_view mode) {
  return to_lower(trim(mode)) == "light";
}

// Reduces any spelling to one of two texts, so apply_theme can compare it with the stored mode
// directly: " Light " and "light" both give "light".
std::string normalize_theme_mode(std::string_view mode) {
  return is_light_mode(mode) ? "light" : "dark";
}

// Sources are looked up in the growing copy, not in the table passed in, so aliases added earlier
// in the pass can be used. From a table holding just btn_bg, tool_bg copies it and chart_tool_bg
// then copies tool_bg.
ThemeTokens with_derived(const ThemeTokens& table) {
  ThemeTokens out = table;
  for (const auto& row : tokens_cpp::derived_rows()) {
    if (out.contains(row.name)) continue;
    std::string value = row.fallback;
    for (const char* source : row.chain) {
      if (out.contains(source)) {
        value = out.value(source);
        // The chain runs from best to last choice. Without the break, input_hover_border would end
        // up with the plain border colour instead of input_border_hover.
        break;
      }
    }
    out.set(row.name, std::move(value));
  }
  return out;
}

ThemeTokens tokens_for(std::string_view mode) {
  const bool light = is_light_mode(mode);
  ThemeTokens base;
  for (const auto& row : tokens_cpp::BASE_ROWS) {
    const char* text = light ? row.light : row.dark;
    if (tokens_cpp::is_icon_token(row.name)) {
      // Looked up again for each table, so an icon added to the data folder is found the next time
      // the theme is built.
      base.set(row.name, to_std(icon_path(QString::fromLatin1(text))));
    } else {
      base.set(row.name, text);
    }
  }
  // Has to run before the light override: it gives toggle_active_border the focus colour, which
  // set then replaces in place. accent_border comes from the same source and keeps #87CEEB.
  ThemeTokens table = with_derived(base);
  // The focus colour is a pale sky blue, 1.7:1 on white: the edge of the
  // active element (a focused field, the entry under the pointer, a
  // selected entry or tab, a checked toggle) takes a deeper blue in the
  // light theme; the highlight itself stays.
  if (light) table.set("toggle_active_border", tokens_cpp::LIGHT_ACTIVE_EDGE);
  return table;
}

QString icon_path(const QString& file_name) {
  const QString local = config::data_dir() + QStringLiteral("/icons/") + file_name;
  if (QFileInfo(local).isFile()) return qss_path(local);
  const QStringList roots = candidate_packaged_asset_roots();
  // first() needs a non-empty list, hence the assets folder beside the executable when no root is
  // known.
  const QString root = roots.isEmpty() ? executable_dir() + QStringLiteral("/assets") : roots.first();
  return qss_path(root + QStringLiteral("/icons/") + file_name);
}

QString qss_path(const QString& path) {
  const QFileInfo info(path);
  QString resolved = info.canonicalFilePath();
  // The canonical path is empty for a file that does not exist; the absolute one then keeps a
  // missing icon's path complete.
  if (resolved.isEmpty()) resolved = info.absoluteFilePath();
  // fromNativeSeparators changes backslashes on Windows only, so the replace covers other
  // platforms. A style sheet reads a backslash as an escape, and one left in would spoil the path.
  return QDir::fromNativeSeparators(resolved).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

}  // namespace vantrel::theming
