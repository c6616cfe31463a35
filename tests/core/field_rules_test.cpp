/*
 * Checks the small conversion rules for loosely typed values, along with text folding, digests and
 * a slot for a replaceable implementation. The converters share one habit: unusable input gives a
 * fallback, nullopt or empty text instead of an exception. The slot hands out shared pointers, so
 * a reader keeps its object while another is installed.
 */
#include <gtest/gtest.h>

#include <QString>

#include "core/field_rules.h"
#include "core/installed_port.h"

namespace vantrel {
namespace field_rules_test {

// Whole numbers above zero pass, also as padded text or as 4.0. A fraction is refused, not
// rounded, and true does not count as 1. 1e19 is beyond the qint64 maximum of about 9.22e18.
TEST(FieldRules, PositiveIds) {
  struct Case {
    Json in;
    std::optional<qint64> out;
  } cases[] = {{7, 7},
               {"12", 12},
               {" 3 ", 3},
               {4.0, 4},
               {0, std::nullopt},
               {-2, std::nullopt},
               {2.5, std::nullopt},
               {true, std::nullopt},
               {"x", std::nullopt},
               {nullptr, std::nullopt},
               {1e19, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(positive_id(c.in), c.out) << c.in.dump();
}

TEST(FieldRules, FirstTextAndTextOf) {
  const Json record = {{"a", ""}, {"b", nullptr}, {"c", "  name "}, {"d", 5}, {"e", false}};
  EXPECT_EQ(first_text(record, {"a", "b", "c", "d"}), "name");
  // Empty text and false are both skipped, so the number 5 answers as text.
  EXPECT_EQ(first_text(record, {"a", "e", "d"}), "5");
  EXPECT_EQ(first_text(record, {"missing"}), "");
  EXPECT_EQ(first_text(Json::array(), {"a"}), "");
  EXPECT_EQ(first_text({"", "  ", " x "}), "x");
  EXPECT_EQ(first_text({"", " "}), "");

  // Unlike first_text, text_of keeps the surrounding spaces.
  EXPECT_EQ(text_of(record, "c"), "  name ");
  EXPECT_EQ(text_of(record, "d"), "5");
  EXPECT_EQ(text_of(record, "b"), "");
  EXPECT_EQ(text_of(record, "missing"), "");
  EXPECT_EQ(text_of(Json(3), "a"), "");
}

TEST(FieldRules, TrimmingAndFolding) {
  EXPECT_EQ(trimmed("EURUSD"), "EURUSD");
  EXPECT_EQ(trimmed("  EURUSD\t"), "EURUSD");
  // The no-break space U+00A0 is trimmed too, not just ASCII blanks.
  EXPECT_EQ(trimmed("\u00a0x\u00a0"), "x");
  EXPECT_EQ(trimmed(""), "");
  // Folding can lengthen text: one ß becomes two letters, so offsets into the original do not
  // carry over.
  EXPECT_EQ(case_fold("Straße"), "strasse");
  EXPECT_EQ(case_fold("ABC"), "abc");
  EXPECT_EQ(case_fold("İ"), "i\u0307");
  // Plain ASCII takes a short path: every character folds as Qt folds it.
  std::string ascii;
  // Covers the codes 1 to 127, leaving out the zero character.
  for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  EXPECT_EQ(case_fold(ascii), QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size()))
                                  .toCaseFolded()
                                  .toStdString());
  EXPECT_EQ(case_fold("EURUSD.m Ω"), "eurusd.m ω");
}

TEST(FieldRules, Digests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FieldRules, SafeNumbers) {
  EXPECT_EQ(_safe_float("2.5"), 2.5);
  EXPECT_EQ(_safe_float("x", 7.0), 7.0);
  EXPECT_EQ(_safe_int("12.9"), 12);
  // Cuts toward zero, so -3.7 gives -3 where rounding down would give -4.
  EXPECT_EQ(_safe_int(-3.7), -3);
  EXPECT_EQ(_safe_int(nullptr, 4), 4);
}

struct Greeting {
  virtual ~Greeting() = default;
  virtual std::string text() const { return "default"; }
};
struct Loud : Greeting {
  std::string text() const override { return "loud"; }
};

// install returns the implementation it replaces, and installing null brings the default back, so
// get() can still be used without a null check.
TEST(FieldRules, InstalledPortKeepsADefault) {
  InstalledPort<Greeting> slot;
  EXPECT_EQ(slot.get()->text(), "default");
  auto held = slot.get();
  EXPECT_EQ(slot.install(std::make_shared<Loud>())->text(), "default");
  EXPECT_EQ(slot.get()->text(), "loud");
  EXPECT_EQ(held->text(), "default");  // a reader's copy outlives the swap
  slot.install(nullptr);
  EXPECT_EQ(slot.get()->text(), "default");
}

}  // namespace field_rules_test
}  // namespace vantrel
