#pragma once
// The two application themes as flat tables of named tokens (colours, radii,
// a font size, icon paths): the one source of the application palette and
// stylesheet.
#include <QString>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::theming {

// An ordered name -> text table; order is kept because the stylesheet fills
// its placeholders in table order.
class ThemeTokens {
 public:
  using Entry = std::pair<std::string, std::string>;

  ThemeTokens() = default;
  ThemeTokens(std::initializer_list<Entry> entries);

  bool contains(std::string_view name) const;
  // The token's text, or the fallback when the table lacks it.
  std::string value(std::string_view name, std::string_view fallback = {}) const;
  // Replaces an existing token in place, else appends it.
  void set(std::string_view name, std::string value);
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// "light" (trimmed, any case) is light; anything else is dark.
bool is_light_mode(std::string_view mode);
// "light" or "dark".
std::string normalize_theme_mode(std::string_view mode);

// The complete table of 70 tokens for the mode.
ThemeTokens tokens_for(std::string_view mode);
// A copy completed with the aliases the stylesheet uses; present tokens
// are never changed.
ThemeTokens with_derived(const ThemeTokens& table);

// The data folder's icon of that name when present, else the packaged one
// (present or not), in the form Qt style sheets accept.
QString icon_path(const QString& file_name);
// Absolute, links resolved where possible, forward slashes only.
QString qss_path(const QString& path);

}  // namespace vantrel::theming
