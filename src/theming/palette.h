#pragma once
// The application palette built from a token table.
#include <QColor>
#include <QPalette>

#include <string_view>

namespace vantrel::theming {

class ThemeTokens;

// "#rrggbb" or "rgba(r,g,b,a)" with 0..255 components (alpha kept); anything
// unreadable is opaque black.
QColor parse_token_color(std::string_view text);

// An opaque colour that looks like `foreground` drawn over `background`.
QColor blend_over(const QColor& background, const QColor& foreground);

// How far two colours stand apart for a reader, 1 to 21 (the WCAG ratio of
// their relative luminances); alpha is ignored.
double contrast_ratio(const QColor& a, const QColor& b);

// A text colour for `fill` that reads on it at 4.5:1: white where it does,
// else the dark text colour where that does, else black (one of white and
// black always does).
QColor text_color_on(const QColor& fill);

// Accepts an incomplete table and falls back per role. Only Button and Mid
// are blended: some platform styles ignore palette alpha, and a translucent
// black button would then paint solid black.
QPalette build_palette(const ThemeTokens& tokens);

}  // namespace vantrel::theming
