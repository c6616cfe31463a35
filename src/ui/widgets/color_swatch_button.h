#pragma once
// A push button that shows a colour as a rounded swatch with its hex code
// (or a label) in a readable text colour, painted by hand.
#include <QColor>
#include <QPushButton>

namespace vantrel {

// A colour text as the chart settings write it: "rgba(r, g, b, a)" with the
// alpha as a fraction up to 1.0 or on the 0..255 scale above it, else what
// Qt's colour parser reads; the fallback for anything else.
QColor parse_swatch_color(const QString& text, const QColor& fallback);
// "#ffffff", or "#111827" where white falls short of 4.5:1 on the fill and
// the dark text reaches it.
QColor ideal_text_color(const QColor& fill);

class ColorSwatchButton : public QPushButton {
  Q_OBJECT
 public:
  explicit ColorSwatchButton(const QString& color = QStringLiteral("#ffffff"), QWidget* parent = nullptr);

  void setColor(const QString& color);
  void setDisplayLabel(const QString& label);
  // "#rrggbb" in lower case, without the alpha.
  QString colorName() const;
  QColor color() const { return color_; }
  // The border the next paint uses.
  QColor border_color() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh_text();

  QColor color_ = Qt::white;
  QString display_label_;
};

}  // namespace vantrel
