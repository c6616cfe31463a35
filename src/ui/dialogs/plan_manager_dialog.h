#pragma once
// The modal "Manage KELM Plans" window: adds, renames, re-lays-out, deletes
// and reorders the stored layout plans. Every action writes through the
// store at once and the list is filled from the store again, so the store
// is the only state; the caller reads it again after the dialog closes.
#include <QDialog>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

class QListWidget;
class QPushButton;

namespace vantrel {

class CandleStore;
class ShellPrompts;

struct LayoutChoice {
  const char* code;
  const char* label;
};

// The layout codes in the order the dialog offers them, with their labels.
inline constexpr std::array<LayoutChoice, 8> LAYOUTS = {{
    {"HC2", "دو چارت کنار هم"},
    {"HC3", "سه چارت کنار هم"},
    {"HC4", "چهار چارت کنار هم"},
    {"VC2", "دو چارت روی هم"},
    {"VC3", "سه چارت روی هم"},
    {"GRID2X2", "دو چارت بالا و 2 چارت پایین"},
    {"GRID3X2", "سه چارت بالا و سه چارت پایین"},
    {"GRID4X2", "چهار چارت بالا و چهار چارت پایین"},
}};

class PlanManagerDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int MAX_NAME_CHARS = 10;

  // Message boxes, the name box and the "Layout" box run through the
  // prompts; Qt's own when null.
  explicit PlanManagerDialog(CandleStore& store, ShellPrompts* prompts = nullptr, QWidget* parent = nullptr);

  // The label of a layout code; an unknown code as itself.
  static QString layout_name(const std::string& layout_code);
  // "<name>    (<label>)", as a row reads.
  static QString row_text(const Json& plan);
  // The store's plans now, in plan order.
  std::vector<Json> plans_changed() const;

  // The controls, for the caller's tests.
  QListWidget* plan_list() const { return list_; }
  QPushButton* add_button() const { return add_; }
  QPushButton* edit_button() const { return edit_; }
  QPushButton* delete_button() const { return delete_; }
  QPushButton* up_button() const { return up_; }
  QPushButton* down_button() const { return down_; }
  QPushButton* close_button() const { return close_; }

 private:
  void _build();
  // Fills the list from the store; selects the plan `keep` when listed,
  // else the first row.
  void _reload(std::optional<qint64> keep = std::nullopt);
  std::optional<Json> _selected() const;
  // The (name, layout code) the user entered; nothing when cancelled or
  // refused.
  std::optional<std::pair<std::string, std::string>> _prompt_plan(const Json* plan);
  void _add();
  void _edit();
  void _delete();
  void _move(int direction);
  ShellPrompts& _prompts();

  CandleStore& store_;
  ShellPrompts* prompts_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace vantrel
