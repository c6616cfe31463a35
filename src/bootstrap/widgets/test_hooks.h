#pragma once
// Hooks that let a test drive the real program without a window system.
// Each is off unless its environment variable is set; a normal start never
// sets them.
//   VANTREL_TEST_SITES_FILE=<path>          site lists read from that file
//                                           instead of the installed one
//   VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS=<ms> every <ms>, visible modal dialogs
//                                           and message boxes are rejected; each
//                                           one closed is written to stderr as
//                                           "vantrel-test-hook: closed dialog
//                                           '<title>': <text>"
//   VANTREL_TEST_QUIT_AFTER_MS=<ms>         the application quits <ms> after
//                                           the main window is shown
//   VANTREL_TEST_SPLASH_HOLD_MS=<ms>        the splash keeps its "Connected"
//                                           message <ms> longer, for screenshots
class QApplication;
class QObject;

namespace vantrel::bootstrap {

inline constexpr const char* TEST_SITES_FILE_ENV = "VANTREL_TEST_SITES_FILE";
inline constexpr const char* TEST_AUTO_CLOSE_DIALOGS_ENV = "VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS";
inline constexpr const char* TEST_QUIT_AFTER_ENV = "VANTREL_TEST_QUIT_AFTER_MS";
inline constexpr const char* TEST_SPLASH_HOLD_ENV = "VANTREL_TEST_SPLASH_HOLD_MS";

// Before anything reads the site lists.
void apply_test_sites_file();
// Once the application exists.
void install_test_dialog_closer(QApplication& app);
// Once a server is chosen: keeps the events turning for the hold time.
void hold_splash_for_test(QApplication& app);
// Once the main window is shown; the timer belongs to `owner`.
void schedule_test_quit(QApplication& app, QObject* owner);

}  // namespace vantrel::bootstrap
