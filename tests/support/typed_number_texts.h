#pragma once
// The texts a person types into a number field, each with the number it
// means: the one table that every number field's test types, whatever the
// field (a lot, a price, a risk, a percentage, a count).
#include <optional>
#include <string>

namespace vantrel::test {

struct TypedText {
  const char* text;
  bool enter;                    // Enter pressed before the edit ends
  std::optional<double> number;  // what the text means; nothing: no number at all
  int decimals = 0;              // digits after its separator
  bool separator = false;        // it has one: no whole number, even "5."

  std::string label() const { return std::string("\"") + text + "\"" + (enter ? " then Enter" : ""); }
};

inline const TypedText TYPED_TEXTS[] = {
    {"0,5", false, 0.5, 1, true},   {"1,5", false, 1.5, 1, true},   {"-1", false, -1.0, 0, false},
    {"-0.5", false, -0.5, 1, true}, {"1e2", false, std::nullopt},   {"abc", false, std::nullopt},
    {"", false, std::nullopt},      {"0", false, 0.0, 0, false},    {"0", true, 0.0, 0, false},
    {"1.2.3", false, std::nullopt}, {"1,2,3", false, std::nullopt}, {"0.07", false, 0.07, 2, true},
};

// The number a field of this range that keeps this many decimals (0: a
// whole-number field) takes from the text, if it takes one.
inline std::optional<double> taken_by_field(const TypedText& typed, double lo, double hi, int decimals) {
  if (!typed.number || typed.decimals > decimals || (decimals == 0 && typed.separator)) return std::nullopt;
  if (*typed.number < lo || *typed.number > hi) return std::nullopt;
  return typed.number;
}

}  // namespace vantrel::test
