#include "ui/common/command_table.h"

#include <iterator>

namespace vantrel {

namespace command_table_cpp {

// The table's rows, in menu order; the rows without a menu are the corner buttons.
constexpr CommandRow COMMANDS[] = {
    {CommandId::ExportUserSettings, "File", "Save User Settings..."},
    {CommandId::ImportUserSettings, "File", "Restore User Settings..."},
    {CommandId::Exit, "File", "Exit", true},
    {CommandId::ResetStorageCache, "Storage", "reset cache"},
    {CommandId::SelectDataOnly, "Trade Accounts", "Only data from vantrel servers", false, true},
    {CommandId::OpenDemoAccounts, "Trade Accounts", "Vantrel \u2013 Demo Account", true, false, true},
    {CommandId::OpenRemoteAccounts, "Trade Accounts", "Vantrel \u2013 Remote Account", false, false, true},
    {CommandId::OpenBrokerAccounts, "Trade Accounts", "Broker Account", false, false, true},
    {CommandId::OpenDaridIzorAccounts, "Trade Accounts", "Darid-Izor", false, false, true},
    {CommandId::BugReport, "Help", "Bug Report", false, false, true},
    {CommandId::TradeToolsReport, "Help", "trade-tools-report", false, false, true},
    {CommandId::Update, "Help", "Update"},
    {CommandId::About, "Help", "About"},
    {CommandId::GeneralSettings, "Setting", "General"},
    {CommandId::DisplaySettings, "Setting", "Display Settings"},
    {CommandId::Authentication, "Setting", "Authentication"},
    {CommandId::ChartPanelSettings, "Setting", "Chart Panel"},
    {CommandId::SessionsSettings, "Setting", "Sessions"},
    {CommandId::RealServerSettings, "Setting", "Real Server Settings"},
    {CommandId::DiagnosisSettings, "Setting", "Diagnosis Settings"},
    {CommandId::JournalReview, "Journal", "Review a journal", false, false, false,
     CommandShown::JournalReview},
    {CommandId::CheckNewTradingDay, "Journal", "Check for new trading day", false, false, false,
     CommandShown::JournalReview},
    {CommandId::JournalSettings, "Journal", "Journal Settings", false, false, false, CommandShown::Journal},
    {CommandId::ReplyPlanManager, nullptr, "backtest"},
    {CommandId::Replay, nullptr, "Replay"},
    {CommandId::SymbolList, nullptr, "Symbol List"},
    {CommandId::MoneyManagement, nullptr, "Money Management Setting"},
    {CommandId::PlanManager, nullptr, "plan manager"},
    {CommandId::ResetWorkspaceLayout, nullptr, "Reset current plan chart sizes"},
    {CommandId::LiveTrades, nullptr, "Live Trades"},
    {CommandId::TradeHistory, nullptr, "Trade History"},
};
static_assert(std::size(COMMANDS) == COMMAND_COUNT, "one row per command");

}  // namespace command_table_cpp

using command_table_cpp::COMMANDS;

std::span<const CommandRow> command_table() {
  return COMMANDS;
}

const CommandRow& command_row(CommandId id) {
  for (const CommandRow& row : COMMANDS) {
    if (row.id == id) return row;
  }
  return COMMANDS[0];
}

}  // namespace vantrel
