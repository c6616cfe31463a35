#pragma once
// The texts by which the Darid-Izor chart feed marks what it produces, shared
// with the window's decoder of its replies.

namespace vantrel {

// Prefix of a failed history request's text: "<prefix><epoch>:<account>|<message>".
inline constexpr const char* LOCAL_META_SNAPSHOT_ERROR_PREFIX = "__vantrel_local_meta_snapshot_error__:";
inline constexpr const char* LOCAL_META_HISTORY_ERROR_TEXT = "darid-izor-history-error";
// Fields of the Darid-Izor feed on every bar and history reply it produces.
inline constexpr const char* LOCAL_META_RUNTIME_EPOCH_FIELD = "_local_meta_runtime_epoch";
inline constexpr const char* LOCAL_META_ACCOUNT_ID_FIELD = "_local_meta_account_id";

}  // namespace vantrel
