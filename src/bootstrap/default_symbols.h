#pragma once
// The first start's symbol list: the built-in default symbols go into an
// empty symbol table, in order, with priorities 1 to 10.

namespace vantrel {
class CandleStore;
}

namespace vantrel::bootstrap {

// True when the defaults were stored; an unreadable table or any stored
// symbol leaves everything as it is.
bool seed_default_symbols(CandleStore& store);

}  // namespace vantrel::bootstrap
