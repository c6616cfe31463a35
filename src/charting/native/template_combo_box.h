#pragma once
// The template picker of the quick-style panel: a button showing the
// template applied to the selected drawing and a popup list of the two
// actions, the default template and the saved templates, each saved one
// with a delete icon. It only shows rows and reports choices, always on
// the next turn of the event loop (the popup has closed by then). Template
// names are the user's text and are shown as plain text everywhere.
#include <QFrame>
#include <QIcon>
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariant>

#include "core/json.h"

class QLabel;
class QStandardItemModel;

namespace vantrel::charting {

inline constexpr const char* TEMPLATE_ROW_KIND_ACTION_SAVE = "action_save";
inline constexpr const char* TEMPLATE_ROW_KIND_ACTION_RESET = "action_reset";
inline constexpr const char* TEMPLATE_ROW_KIND_DEFAULT = "template_default";
inline constexpr const char* TEMPLATE_ROW_KIND_CUSTOM = "template_custom";
inline constexpr int TEMPLATE_ACTION_SAVE_ID = -101;
inline constexpr int TEMPLATE_ACTION_RESET_ID = -102;
inline constexpr int TEMPLATE_DEFAULT_ID = 0;
inline constexpr int TEMPLATE_ROW_KIND_ROLE = Qt::UserRole + 1;

struct TemplateRow {
  QString label;
  qint64 id = 0;
  QString kind;
  friend bool operator==(const TemplateRow&, const TemplateRow&) = default;
};

class TemplateComboDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kIconSizePx = 13;
  static constexpr int kRightPaddingPx = 8;

  explicit TemplateComboDelegate(QObject* parent = nullptr);

  // Empty for rows without a delete icon (all rows while no icon is set).
  QRect delete_icon_rect_for_index(const QRect& row_rect, const QString& kind) const;
  void set_theme(const QString& theme);
  void set_delete_icon(const QIcon& icon);
  bool has_delete_icon() const { return !delete_icon_.isNull(); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QIcon delete_icon_;
  QString theme_ = "dark";
};

class TemplateListView : public QListView {
  Q_OBJECT
 public:
  explicit TemplateListView(QWidget* parent = nullptr);
};

class TemplatePopup : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kMinWidthPx = 220;
  static constexpr int kRowHeightPx = 30;
  static constexpr int kMinHeightPx = 36;
  static constexpr int kMaxHeightPx = 260;
  static constexpr int kGapPx = 4;

  explicit TemplatePopup(QWidget* parent = nullptr);

  void populate(const QList<TemplateRow>& rows);
  void set_current_template_id(qint64 id);
  QString row_label_for_template_id(qint64 id) const;
  qint64 current_row_id() const;
  // Opens under the anchor (above it when there is no room below).
  void popup_for(QWidget* anchor);
  void set_theme(const QString& theme);
  void set_delete_icon(const QIcon& icon);

  TemplateListView* list_view() const { return list_; }
  TemplateComboDelegate* delegate() const { return delegate_; }
  QStandardItemModel* model() const { return model_; }

 Q_SIGNALS:
  void activated(qint64 row_id, const QString& kind);
  void delete_requested(qint64 template_id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int row_of_id(qint64 id) const;
  bool handle_list_mouse(QEvent* event);
  bool handle_list_key(QEvent* event);
  void choose(const QModelIndex& index);
  void clear_press_state();
  void apply_style();

  QStandardItemModel* model_;
  TemplateListView* list_;
  TemplateComboDelegate* delegate_;
  QPersistentModelIndex pressed_index_;
  bool pressed_delete_icon_ = false;
  QString theme_ = "dark";
};

class TemplateComboBox : public QFrame {
  Q_OBJECT
 public:
  explicit TemplateComboBox(QWidget* parent = nullptr);

  // Templates {"id", "name"}; ids that are no whole number above 0 are left out.
  void populate(const Json& templates, const QVariant& selected_template_id = 0);
  void set_current_template_id(const QVariant& id);
  void set_theme(const QString& theme);
  void set_delete_icon(const QIcon& icon);

  // The combo-box-like read surface.
  int count() const { return int(rows_.size()); }
  qint64 currentData() const { return selected_template_id_; }
  int currentIndex() const;
  QVariant itemData(int row) const;
  int findData(const QVariant& value) const;
  void setCurrentIndex(int row);
  // As if the row (action rows included) had been chosen in the popup.
  void on_activated(int row);

  QString text() const;
  QString theme() const { return theme_; }
  const QList<TemplateRow>& rows() const { return rows_; }
  TemplatePopup* popup() const { return popup_; }

 Q_SIGNALS:
  void template_selected(qint64 template_id);
  void save_requested();
  void reset_requested();
  void delete_requested(qint64 template_id);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void on_popup_activated(qint64 row_id, const QString& kind);
  void on_popup_delete_requested(qint64 template_id);
  void select(qint64 id);
  void apply_style();

  QLabel* label_;
  QLabel* arrow_;
  TemplatePopup* popup_;
  QList<TemplateRow> rows_;
  qint64 selected_template_id_ = TEMPLATE_DEFAULT_ID;
  QString theme_ = "dark";
};

}  // namespace vantrel::charting
