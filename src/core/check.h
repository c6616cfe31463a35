#pragma once
// One form for "cannot happen": when the condition fails, the place and the
// condition are logged once and the given statement runs (a return, a
// continue, a fallback value), so a broken assumption is seen but never
// crashes the process.
#include "core/result.h"

#define VANTREL_CHECK(cond, action)                                                   \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      ::vantrel::result_detail::log_captured(__func__, "check failed: " #cond);       \
      action;                                                                         \
    }                                                                                 \
  } while (false)
