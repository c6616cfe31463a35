#pragma once
// The window's theme mode in force, "dark" or "light", which the features
// that style what they build read; the window's theme answers it.
#include <string>

namespace vantrel {

class ThemeMode {
 public:
  virtual ~ThemeMode() = default;
  virtual const std::string& mode() const = 0;
};

}  // namespace vantrel
