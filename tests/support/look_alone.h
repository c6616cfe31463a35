#pragma once
// The window's look families built on a plain frame as the window builds
// them: the widgets' registry, the display scaling and the theme, for the
// features tested alone that read the theme mode or the display scaling.
#include <QMainWindow>

#include <vector>

#include "ui/common/shell_widgets.h"
#include "ui/shell/scaling.h"
#include "ui/shell/theme.h"

namespace vantrel::test {

struct LookAlone {
  LookAlone(QMainWindow& frame, CandleStore& store, const std::vector<ChartPanel*>& panels)
      : scaling(WindowScaling::Dependencies{
            .window = frame, .store = store, .widgets = widgets, .panels = panels}),
        theme(WindowTheme::Dependencies{
            .window = frame, .widgets = widgets, .scaling = scaling, .panels = panels}) {
    scaling.set_theme(theme);
  }

  ShellWidgets widgets;
  WindowScaling scaling;
  WindowTheme theme;
};

}  // namespace vantrel::test
