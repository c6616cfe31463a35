#pragma once
// The window's theme mode in force as the features that style what they
// build read it; the window's theme answers it from the stored mode and the
// toggle.
#include <QString>

#include <string>

namespace vantrel {

class ThemeModeSource {
 public:
  virtual ~ThemeModeSource() = default;
  // "dark" or "light".
  virtual const std::string& mode() const = 0;
};

// "dark" for a dark mode in any case, "light" for anything else.
inline QString theme_key(const ThemeModeSource& theme) {
  return QString::fromStdString(theme.mode()).compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0
             ? QStringLiteral("dark")
             : QStringLiteral("light");
}

}  // namespace vantrel
