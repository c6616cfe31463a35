#pragma once
// The right-to-left risk statement a Darid-Izor account must accept before
// it is added or trades for the first time: the user scrolls the statement
// to its end and ticks every acknowledgement before accept is possible. The
// request runs it, builds the receipt on acceptance and queues the decision
// for upload either way. GUI thread only.
#include <QCheckBox>
#include <QColor>
#include <QDialog>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

class QLabel;
class QPaintEvent;
class QPushButton;
class QShowEvent;
class QTextBrowser;

namespace vantrel {

class CandleStore;

// A check box that frames its empty indicator, so an unticked box stays
// visible on both themes; ticked, it keeps the platform's own mark.
class ConsentCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit ConsentCheckBox(const QString& text, QWidget* parent = nullptr);
  // An invalid colour or the current one changes nothing.
  void set_indicator_border_color(const QString& color);
  QString indicator_border_color_name() const { return border_.name(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor border_{QStringLiteral("#FFD54A")};
};

class LocalMetaConsentDialog : public QDialog {
  Q_OBJECT
 public:
  // An empty source counts as "account_add"; any case is accepted.
  LocalMetaConsentDialog(const Json& account, std::string_view source, QWidget* parent = nullptr);

  const std::string& source() const { return source_; }
  // Acknowledgement id to ticked, in the statement's order.
  Json acknowledgement_states() const;
  // The whole text fits, or the scroll bar is within 2 of its end.
  bool document_was_scrolled_to_end() const;
  // Closes as accepted only while the accept button is enabled.
  void accept() override;

  const std::vector<ConsentCheckBox*>& check_boxes() const { return checks_; }
  QTextBrowser* document_view() const { return document_; }
  QLabel* scroll_hint() const { return scroll_hint_; }
  QPushButton* accept_button() const { return accept_button_; }
  QPushButton* reject_button() const { return reject_button_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _update_accept_enabled();
  void apply_indicator_theme();

  Json account_;
  std::string source_;
  std::vector<ConsentCheckBox*> checks_;
  QTextBrowser* document_ = nullptr;
  QLabel* scroll_hint_ = nullptr;
  QPushButton* reject_button_ = nullptr;
  QPushButton* accept_button_ = nullptr;
};

// "dark" or "light": the application's `theme` property when it is one of
// them, else from the lightness of the palette's window colour.
std::string consent_theme_mode();

// Runs the dialog modally. The receipt when the user accepted, else nothing.
// With a store the decision is queued for upload; a failure there is ignored.
std::optional<Json> request_local_meta_consent(QWidget* parent, const Json& account, std::string_view source,
                                               std::string_view app_version = {},
                                               std::string_view installation_id = {},
                                               CandleStore* store = nullptr);

}  // namespace vantrel
