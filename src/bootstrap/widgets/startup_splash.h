#pragma once
// The splash of the start-up sequence: logo, product name and a short
// status with the server address, drawn on a fixed 560 by 340 design canvas
// that keeps its physical size and its status text's physical size whatever
// UI scale Qt applies. It stays on top, is closed before any modal window
// and is handed over to the main window when start-up finishes. The helpers
// do nothing without a splash and swallow their own failures.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QSplashScreen>
#include <QString>

#include <memory>
#include <vector>

class QApplication;
class QIcon;
class QPixmap;
class QVariant;

namespace vantrel::bootstrap {

inline constexpr int SPLASH_BASE_WIDTH = 560;
inline constexpr int SPLASH_BASE_HEIGHT = 340;
inline const QColor SPLASH_MESSAGE_COLOR{210, 210, 210};

// The saved UI scale as the splash uses it: 1.0 for anything not a number
// above 0, then clamped to 0.5..1.5.
double _normalize_splash_scale(const QVariant& scale);

// A design size in logical pixels for the splash scale: at least 1.
int _splash_logical(int design, double scale);

// One drawn piece of the message: its text, rectangle and fitted font.
struct SplashTextPiece {
  QString text;
  QRect rect;
  QFont font;
};
// The pieces of a message for a splash of that logical width: one line
// alone, or a bold status line over the other lines joined as the address.
std::vector<SplashTextPiece> _splash_message_pieces(const QString& message, double scale, int splash_width,
                                                    const QFont& base_font);

class ConnectingSplash : public QSplashScreen {
  Q_OBJECT
 public:
  ConnectingSplash(const QPixmap& canvas, double splash_scale);

  double splash_scale() const { return splash_scale_; }
  QColor message_color() const { return message_color_; }

  // Remembers the colour (the message colour when it is not valid), then
  // shows the message the ordinary way.
  void showMessage(const QString& message, int alignment = Qt::AlignLeft, const QColor& color = QColor());

 protected:
  void drawContents(QPainter* painter) override;

 private:
  double splash_scale_;
  QColor message_color_ = SPLASH_MESSAGE_COLOR;
};

// The logo: "splash_logo.png" beside a packaged executable, then in the
// packaged assets, then the icon at 256 by 256; a null pixmap otherwise.
QPixmap _load_splash_logo_pixmap(const QIcon& icon);

// Built, not shown. Needs the GUI application.
std::unique_ptr<ConnectingSplash> _create_connecting_splash(const QIcon& icon, const QVariant& ui_scale);

void _show_startup_message(ConnectingSplash* splash, QApplication* app, const QString& message);
void _close_startup_splash(ConnectingSplash* splash, QApplication* app);
// Closes the splash once the window is shown.
void _finish_startup_splash(ConnectingSplash* splash, QWidget* window, QApplication* app);

}  // namespace vantrel::bootstrap
