#pragma once
// Native title bars coloured to match the theme (Windows only).
#include <QtGlobal>

#include <optional>
#include <string_view>

class QWidget;

namespace vantrel::theming {

// A colour text as a COLORREF (r + 256 g + 65536 b): "#" and blanks
// stripped; a text of other than six characters gives 0 (black); one that
// is not hex gives nothing, so the attribute is skipped.
std::optional<quint32> colorref_from_hex(std::string_view text);

// Colours the widget's native title bar; nothing off Windows or for a widget
// without a native handle.
void apply_native_title_bar_theme(QWidget* widget, std::string_view mode);

}  // namespace vantrel::theming
