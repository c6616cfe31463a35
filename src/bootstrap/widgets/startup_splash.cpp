/*
 * Builds the start-up splash and drives it until the main window takes over. The panel, logo and
 * product name are painted once into a canvas, whose device pixel ratio is then set to the
 * normalised UI scale; the message is laid out again at each repaint, from design sizes divided by
 * that same scale. The show, close and finish helpers run their Qt calls through capture and turn
 * the event loop when given an application. They take plain pointers and leave ownership with the
 * holder of the unique_ptr.
 */
#include "bootstrap/widgets/startup_splash.h"

#include "local_meta/forensics.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/result.h"
#include "core/runtime_assets.h"

namespace vantrel::bootstrap {

namespace startup_splash_cpp {

// Row position, height and font size limits in design pixels; they go through _splash_logical
// before use.
struct PieceLayout {
  int top;
  int height;
  int largest;
  int smallest;
  bool bold;
};

constexpr int kSideMargin = 24;
// The title's rectangle ends at 272, so the rows start below it: a single line takes 282 to 324, a
// pair takes 276 to 296 and 298 to 324.
constexpr PieceLayout kSingle{282, 42, 13, 8, false};
constexpr PieceLayout kStatus{276, 20, 13, 9, true};
constexpr PieceLayout kAddress{298, 26, 11, 7, false};

// The largest size that fits, else the smallest one narrowed to fit, never
// below half width; a long address is never wrapped or elided.
QFont fitted_font(const QString& text, const QFont& base, const PieceLayout& layout, double scale,
                  int width) {
  QFont font(base);
  font.setBold(layout.bold);
  const int largest = _splash_logical(layout.largest, scale);
  const int smallest = _splash_logical(layout.smallest, scale);
  // Both limits are already scaled: at scale 1.5 the design sizes 13 and 8 become 9 and 5, and the
  // sizes between are tried one by one.
  for (int px = largest; px >= smallest; --px) {
    font.setPixelSize(px);
    if (QFontMetrics(font).horizontalAdvance(text) <= width) return font;
  }
  font.setPixelSize(smallest);
  const int advance = QFontMetrics(font).horizontalAdvance(text);
  if (advance > width && advance > 0) {
    // At scale 1 a 560 wide splash leaves 512 for text, so text 640 wide at the smallest size gets
    // 51200 / 640 = 80 percent. The product is taken in 64 bits so that it cannot overflow an int.
    const int stretch = static_cast<int>(static_cast<qint64>(width) * 100 / advance);
    font.setStretch(std::clamp(stretch, 50, 100));
  }
  return font;
}

SplashTextPiece piece(const QString& text, const PieceLayout& layout, double scale, int splash_width,
                      const QFont& base) {
  const int margin = _splash_logical(kSideMargin, scale);
  const QRect rect(margin, _splash_logical(layout.top, scale), std::max(1, splash_width - 2 * margin),
                   _splash_logical(layout.height, scale));
  return {text, rect, fitted_font(text, base, layout, scale, rect.width())};
}

}  // namespace startup_splash_cpp

double _normalize_splash_scale(const QVariant& scale) {
  bool ok = false;
  const double value = scale.toDouble(&ok);
  // Zero has to be turned away here because _splash_logical divides by the result. Infinity gives
  // 1.0, while a finite 3.0 goes on to the clamp and gives 1.5.
  if (!ok || !std::isfinite(value) || value <= 0.0) return 1.0;
  return std::clamp(value, 0.5, 1.5);
}

int _splash_logical(int design, double scale) {
  // Dividing cancels the scale Qt multiplies by: 24 becomes 16 at scale 1.5 and 48 at 0.5. The
  // floor of 1 also keeps font pixel sizes valid.
  return std::max(1, static_cast<int>(std::lround(design / scale)));
}

std::vector<SplashTextPiece> _splash_message_pieces(const QString& message, double scale, int splash_width,
                                                    const QFont& base_font) {
  namespace s = startup_splash_cpp;
  QStringList lines;
  for (const QString& line : message.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    // Blank lines are dropped before counting, so a trailing line break does not turn a single
    // line into a status and address pair.
    if (!trimmed.isEmpty()) lines << trimmed;
  }
  if (lines.isEmpty()) return {};
  if (lines.size() == 1) return {s::piece(lines.front(), s::kSingle, scale, splash_width, base_font)};
  // "Connecting", "host" and "443" on three lines give the status "Connecting" and the address
  // "host 443".
  const QString status = lines.takeFirst();
  return {s::piece(status, s::kStatus, scale, splash_width, base_font),
          s::piece(lines.join(QLatin1Char(' ')), s::kAddress, scale, splash_width, base_font)};
}

ConnectingSplash::ConnectingSplash(const QPixmap& canvas, double splash_scale)
    : QSplashScreen(canvas), splash_scale_(splash_scale) {}

// This hides the base method, which is not virtual, so a call through a QSplashScreen pointer
// skips the colour handling. The colour is stored first because the base call repaints, and
// drawContents reads it.
void ConnectingSplash::showMessage(const QString& message, int alignment, const QColor& color) {
  message_color_ = color.isValid() ? color : SPLASH_MESSAGE_COLOR;
  QSplashScreen::showMessage(message, alignment, message_color_);
}

// Replaces the base drawing, so the alignment given to showMessage has no effect here: each piece
// is centred in its own rectangle.
void ConnectingSplash::drawContents(QPainter* painter) {
  if (!painter) return;
  // Save and restore stand outside the capture, so the painter gets its state back after a
  // captured failure too.
  painter->save();
  // A failed paint leaves the canvas as it is.
  (void)capture("splash paint", [&] {
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setPen(message_color_);
    for (const SplashTextPiece& p : _splash_message_pieces(message(), splash_scale_, width(), font())) {
      painter->setFont(p.font);
      painter->drawText(p.rect, Qt::AlignCenter | Qt::TextSingleLine, p.text);
    }
  });
  painter->restore();
}

QPixmap _load_splash_logo_pixmap(const QIcon& icon) {
  QStringList candidates;
  if (is_packaged_build()) candidates << executable_dir() + QStringLiteral("/splash_logo.png");
  if (auto shipped = resolve_packaged_asset({QStringLiteral("splash_logo.png")})) candidates << *shipped;
  for (const QString& path : candidates) {
    // A missing file, or below one that does not decode, passes the turn to the next candidate.
    if (!QFileInfo(path).isFile()) continue;
    QPixmap logo(path);
    if (!logo.isNull()) return logo;
  }
  if (!icon.isNull()) {
    QPixmap rendered = icon.pixmap(256, 256);
    if (!rendered.isNull()) return rendered;
  }
  return {};
}

std::unique_ptr<ConnectingSplash> _create_connecting_splash(const QIcon& icon, const QVariant& ui_scale) {
  const double scale = _normalize_splash_scale(ui_scale);
  QPixmap canvas(SPLASH_BASE_WIDTH, SPLASH_BASE_HEIGHT);
  canvas.fill(QColor(16, 16, 16));
  {
    // The inner scope ends the painter before the canvas is changed again and copied into the
    // splash.
    QPainter painter(&canvas);
    // The canvas stays as far as it got.
    (void)capture("splash canvas", [&] {
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(QColor(42, 42, 42));
      painter.setBrush(QColor(24, 24, 24));
      painter.drawRoundedRect(QRectF(18, 18, SPLASH_BASE_WIDTH - 36, SPLASH_BASE_HEIGHT - 36), 16, 16);
      const QPixmap logo = _load_splash_logo_pixmap(icon);
      if (!logo.isNull()) {
        // Fits the logo into a 170 pixel box: 100 by 200 becomes 85 by 170, drawn at x 237. From
        // 62 it reaches 232 at most, just above the title at 236.
        const QPixmap fitted = logo.scaled(170, 170, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap((SPLASH_BASE_WIDTH - fitted.width()) / 2, 62, fitted);
      }
      QFont title = painter.font();
      title.setPixelSize(24);
      title.setBold(true);
      painter.setFont(title);
      painter.setPen(QColor(235, 235, 235));
      painter.drawText(QRect(0, 236, SPLASH_BASE_WIDTH, 36), Qt::AlignCenter,
                       QString::fromUtf8(config::APP_NAME));
    });
  }
  // Set only after painting, which uses plain 560 by 340 coordinates. At 1.25 the splash becomes
  // 448 by 272 logical pixels.
  canvas.setDevicePixelRatio(scale);
  auto splash = std::make_unique<ConnectingSplash>(canvas, scale);
  splash->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return splash;
}

void _show_startup_message(ConnectingSplash* splash, QApplication* app, const QString& message) {
  if (!splash) return;
  (void)capture("splash message", [&] {
    splash->showMessage(message, Qt::AlignBottom | Qt::AlignHCenter, SPLASH_MESSAGE_COLOR);
    // Start-up code holds the thread between messages, so pending window events are handled here.
    if (app) app->processEvents();
  });
}

void _close_startup_splash(ConnectingSplash* splash, QApplication* app) {
  if (!splash) return;
  (void)capture("splash close", [&] {
    splash->close();
    if (app) app->processEvents();
  });
}

void _finish_startup_splash(ConnectingSplash* splash, QWidget* window, QApplication* app) {
  if (!splash) return;
  ForensicSpan span("startup.finish_splash");
  // finish waits for the window to show and then closes the splash itself; if it fails, the splash
  // is closed directly so that it does not stay on top.
  if (!capture("splash finish", [&] { splash->finish(window); })) {
    _close_startup_splash(splash, app);
    return;
  }
  (void)capture("splash close", [&] {
    splash->close();
    ForensicSpan events("startup.finish_splash.process_events");
    if (app) app->processEvents();
  });
}

}  // namespace vantrel::bootstrap
