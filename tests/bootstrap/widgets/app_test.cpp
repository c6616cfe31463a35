/*
 * Checks three startup steps: asking for a token through a dialog, turning the saved zoom into Qt
 * environment variables, and loading the icon. The dialog comes from a factory passed in by the
 * test, which can therefore choose how it ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "bootstrap/widgets/app.h"
#include "bootstrap/widgets/startup_splash.h"
#include "core/settings.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"

namespace vantrel::bootstrap {
namespace app_test {

using StartupSteps = test::TempStoreTest;

// The dialog is the timer's context object, so the callback cannot fire after the dialog is
// destroyed. It needs a running event loop to fire at all.
std::unique_ptr<QDialog> dialog_ending_with(int result) {
  auto dialog = std::make_unique<QDialog>();
  QTimer::singleShot(50, dialog.get(), [d = dialog.get(), result] { d->done(result); });
  return dialog;
}

TEST_F(StartupSteps, TokenRequestIsTrueOnlyWhenTheDialogIsAccepted) {
  auto splash = _create_connecting_splash(QIcon(), 1.0);
  splash->show();
  bool splash_closed_first = false;
  EXPECT_TRUE(_request_token_interactively(*store, splash.get(), qApp, [&](CandleStore&) {
    // Sampled inside the factory, so the splash must already be hidden when the dialog is created.
    splash_closed_first = !splash->isVisible();
    return dialog_ending_with(QDialog::Accepted);
  }));
  EXPECT_TRUE(splash_closed_first);
  EXPECT_FALSE(_request_token_interactively(
      *store, splash.get(), qApp, [](CandleStore&) { return dialog_ending_with(QDialog::Rejected); }));
  // A factory that throws counts as a refusal; the exception must not reach the caller.
  EXPECT_FALSE(_request_token_interactively(
      *store, splash.get(), qApp,
      [](CandleStore&) -> std::unique_ptr<QDialog> { throw std::runtime_error("no dialog"); }));
  EXPECT_FALSE(splash->isVisible());
}

TEST_F(StartupSteps, DisplayZoomComesFromTheSavedScale) {
  test::ScopedEnv factor("QT_SCALE_FACTOR", std::nullopt);
  test::ScopedEnv policy("QT_SCALE_FACTOR_ROUNDING_POLICY", std::nullopt);
  settings::set_ui_scale_factor(1.25);
  EXPECT_DOUBLE_EQ(_apply_display_zoom_env(), 1.25);
  EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "1.25");
  EXPECT_EQ(qgetenv("QT_SCALE_FACTOR_ROUNDING_POLICY"), "RoundPreferFloor");
  settings::set_ui_scale_factor(1.0);
  EXPECT_DOUBLE_EQ(_apply_display_zoom_env(), 1.0);
  // A zoom of 1.0 removes the variable that the 1.25 call set.
  EXPECT_FALSE(qEnvironmentVariableIsSet("QT_SCALE_FACTOR"));
}

TEST_F(StartupSteps, TheApplicationIconIsShipped) {
  EXPECT_FALSE(_load_app_icon().isNull());
}

}  // namespace app_test
}  // namespace vantrel::bootstrap
