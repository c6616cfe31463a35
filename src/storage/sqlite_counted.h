#pragma once
// A read (or a best-effort write) whose failure the caller answers with a
// fallback, on a path that may run often: a database error is counted under
// `where` (logged the first time and every 1,000th) and answers false. Other
// exceptions reach the caller's edge.
#include <functional>
#include <string_view>

namespace vantrel::sqlite {

bool counted(std::string_view where, const std::function<void()>& step);

}  // namespace vantrel::sqlite
