#pragma once
// The modal "Trade Journal" window of one trade: a card per journal field,
// filled from the stored entry, read back through `get_entry` after Save.
// It stores nothing. A required entry can be left only by saving it.
#include <QDialog>
#include <QString>

#include <string>

#include "core/json.h"

class QCloseEvent;
class QKeyEvent;
class QPushButton;

namespace vantrel {

class JournalValueForm;
class JournalWheelScrollArea;

inline constexpr const char* TRADE_JOURNAL_REQUIRED_TEXT = "This journal entry is required. Save it to continue.";

struct TradeJournalDialogArgs {
  QString theme;       // "dark" (trimmed, any case) or empty is dark, anything else light
  Json settings;       // the journal settings, normalised on entry
  Json entry;          // the stored entry, or nothing
  std::string trade_id;  // the trade's journal key; the entry's own when empty
  QString summary;     // one line about the trade, none shown when empty
  bool required = false;
  QWidget* parent = nullptr;
};

class TradeJournalDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TradeJournalDialog(TradeJournalDialogArgs args);

  // The edited entry: the form's values under the dialog's trade id, the
  // stored creation time (now when none), now as update time, and the
  // stored video path unchanged.
  Json get_entry() const;

  bool dark() const { return dark_; }
  const std::string& trade_id() const { return trade_id_; }
  JournalValueForm* form() const { return form_; }
  JournalWheelScrollArea* scroll_area() const { return scroll_; }
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }  // null when required

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _build(const TradeJournalDialogArgs& args);
  void _apply_style();
  void _save();
  bool _may_leave() const { return !required_ || _allow_close; }

  bool dark_ = true;
  bool required_ = false;
  bool _allow_close = false;
  Json settings_;
  Json entry_;
  std::string trade_id_;
  JournalValueForm* form_ = nullptr;
  JournalWheelScrollArea* scroll_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace vantrel
