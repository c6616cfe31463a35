#pragma once
// The window's commands: every menu entry and corner button is one id with
// one row in the command table. The menus build the entries from the table
// and hand out the actions; the family that owns a behaviour connects the
// action to its own member in its install(). A command whose dialog or dock
// is not built yet is disabled with NOT_AVAILABLE_YET_TIP.
#include <cstddef>
#include <span>

namespace vantrel {

enum class CommandId {
  ExportUserSettings,
  ImportUserSettings,
  Exit,
  ResetStorageCache,
  SelectDataOnly,
  OpenDemoAccounts,
  OpenRemoteAccounts,
  OpenBrokerAccounts,
  OpenDaridIzorAccounts,
  BugReport,
  TradeToolsReport,
  Update,
  About,
  GeneralSettings,
  DisplaySettings,
  Authentication,
  ChartPanelSettings,
  SessionsSettings,
  RealServerSettings,
  DiagnosisSettings,
  JournalReview,
  CheckNewTradingDay,
  JournalSettings,
  // corner buttons
  ReplyPlanManager,
  Replay,
  SymbolList,
  MoneyManagement,
  PlanManager,
  ResetWorkspaceLayout,
  LiveTrades,
  TradeHistory,
};
inline constexpr std::size_t COMMAND_COUNT = static_cast<std::size_t>(CommandId::TradeHistory) + 1;

inline constexpr const char* NOT_AVAILABLE_YET_TIP = "Not available yet.";

// Which build options show an entry.
enum class CommandShown { Always, JournalReview, Journal };

struct CommandRow {
  CommandId id;
  const char* menu;  // null: a corner button, or the Help menu's widget entry
  const char* text;  // the entry's exact text; for a corner button its name in logs
  bool separator_before = false;
  bool checkable = false;     // a member of the Trade Accounts menu's exclusive group
  bool closes_menu = false;   // the menu closes before the command runs
  CommandShown shown = CommandShown::Always;
};

// Every command in menu order, then the corner buttons.
std::span<const CommandRow> command_table();
const CommandRow& command_row(CommandId id);

}  // namespace vantrel
