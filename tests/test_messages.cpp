// What every shell shows, no toolkit: the error box's text (the full stop after the message,
// and the cut that keeps a box of any message on the screen, UTF-8 throughout) and the gauge's
// values (their order, the percentage's rounding, when it changes).
#include "error_box_text.h"
#include "gauge_values.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Appends the text whole, so a multi-byte character is never split. Zero times gives an empty
// string. A piece that ends in a line break leaves the result ending in one, which is why the rows
// about lines add a last "a".
std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// The expected texts put it after the kept characters and do not count it against the bound: a cut
// message shows kMax characters, then this one, then the full stop.
const std::string kEllipsis = "\xE2\x80\xA6";
// Followed by "a" it can't form a character, so the pair counts as two, the lone byte and the
// letter. kMax / 2 pairs therefore fill the bound.
const std::string kLoneLead = "\xE2"; // starts a three-byte sequence
// Must stay a multiple of 8: one row expects kMax / 8 copies of an eight-character piece, another
// kMax / 2 pairs. With any other bound the cut would fall inside a piece and those expected texts
// would be wrong.
constexpr std::size_t kMax = errorBoxMaxCharacters;

// Shared by the full stop and the cut tests; both compare the whole text, so a row about one rule
// must also satisfy the other.
struct BoxTextCase {
    // Becomes the last part of the test's name, so it holds only letters, digits and underscores
    // and differs from the other labels of its suite.
    const char *label;
    std::string message;
    std::string shown;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside the type. Without it
// the parameter would be printed in a generic form instead of by its label.
void PrintTo(const BoxTextCase &row, std::ostream *os) {
    *os << row.label;
}

class FullStopTest : public ::testing::TestWithParam<BoxTextCase> {};

// The order is that of byte values, with "." at 0x2E: "/" (0x2F) and ":" (0x3A) get a full stop,
// "-" (0x2D) and ")" (0x29) do not. Bytes from 0x80 up must count as unsigned, or a message ending
// in a four-byte character would seem to sort before it.
TEST_P(FullStopTest, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
    EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

// The empty message has no last character to compare and stays empty.
INSTANTIATE_TEST_SUITE_P(
    ErrorBox, FullStopTest,
    ::testing::Values(
        BoxTextCase{"letter", "Access denied", "Access denied."},
        BoxTextCase{"digit", "error 2003", "error 2003."},
        BoxTextCase{"slash_sorts_after", "path /", "path /."},
        BoxTextCase{"colon_sorts_after", "falhou:", "falhou:."},
        BoxTextCase{"full_stop_kept", "Already.", "Already."},
        BoxTextCase{"closing_parenthesis_sorts_before", "refused (111)", "refused (111)"},
        BoxTextCase{"exclamation_sorts_before", "Pronto!", "Pronto!"},
        BoxTextCase{"comma_sorts_before", "a,", "a,"},
        BoxTextCase{"hyphen_sorts_before", "a-", "a-"},
        BoxTextCase{"trailing_space_sorts_before", "a ", "a "},
        BoxTextCase{"accented_letter", "conexão", "conexão."},
        BoxTextCase{"four_byte_character", "pronto \xF0\x9F\x98\x80", "pronto \xF0\x9F\x98\x80."},
        BoxTextCase{"sequence_cut_short_at_the_end", "abc\xE2\x82", "abc\xE2\x82."},
        BoxTextCase{"empty", "", ""}),
    [](const auto &row) { return std::string(row.param.label); });

// A message past the bounds keeps the characters that fit, whole, and "…" stands for the rest.
class CutTest : public ::testing::TestWithParam<BoxTextCase> {};

// The cut comes first and the full stop after it: kMax + 1 letters become kMax letters, the
// ellipsis and a full stop. At exactly kMax nothing is cut, and the added full stop does not count
// as one too many.
TEST_P(CutTest, KeepsWholeCharactersUpToTheBoundsThenAnEllipsis) {
    EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

// With a bound of L lines, L - 1 breaks are kept whole. At L breaks the cut falls before the last
// one, so the ellipsis ends line L instead of opening another. These rows use one-letter lines to
// reach the line bound before the character bound.
INSTANTIATE_TEST_SUITE_P(
    ErrorBox, CutTest,
    ::testing::Values(
        BoxTextCase{"at_the_bound_whole", repeated("a", kMax), repeated("a", kMax) + "."},
        BoxTextCase{"one_past_the_bound", repeated("a", kMax + 1),
                    repeated("a", kMax) + kEllipsis + "."},
        BoxTextCase{"two_byte_character_at_the_bound_kept",
                    repeated("a", kMax - 1) + "\xC3\xA9\xC3\xA9",
                    repeated("a", kMax - 1) + "\xC3\xA9" + kEllipsis + "."},
        BoxTextCase{"two_byte_character_past_the_bound_whole_or_not_at_all",
                    repeated("a", kMax) + "\xC3\xA9", repeated("a", kMax) + kEllipsis + "."},
        BoxTextCase{"three_byte_characters_counted_once", repeated("\xE2\x82\xAC", kMax + 1),
                    repeated("\xE2\x82\xAC", kMax) + kEllipsis + "."},
        BoxTextCase{"four_byte_characters_counted_once", repeated("\xF0\x9F\x98\x80", kMax + 7),
                    repeated("\xF0\x9F\x98\x80", kMax) + kEllipsis + "."},
        // Each stray byte shows as one replacement character, so it counts as one.
        BoxTextCase{"bytes_that_are_no_utf8", repeated("\x80", 3 * kMax),
                    repeated("\x80", kMax) + kEllipsis + "."},
        BoxTextCase{"lead_byte_without_its_sequence", repeated(kLoneLead + "a", kMax),
                    repeated(kLoneLead + "a", kMax / 2) + kEllipsis + "."},
        BoxTextCase{"lines_at_the_bound_whole", repeated("a\n", errorBoxMaxLines - 1) + "a",
                    repeated("a\n", errorBoxMaxLines - 1) + "a."},
        BoxTextCase{"one_line_past_the_bound", repeated("a\n", errorBoxMaxLines) + "a",
                    repeated("a\n", errorBoxMaxLines - 1) + "a" + kEllipsis + "."},
        BoxTextCase{"carriage_return_and_line_feed_is_one_break",
                    repeated("a\r\n", errorBoxMaxLines - 1) + "a",
                    repeated("a\r\n", errorBoxMaxLines - 1) + "a."},
        BoxTextCase{"carriage_returns_break_lines", repeated("a\r", errorBoxMaxLines) + "a",
                    repeated("a\r", errorBoxMaxLines - 1) + "a" + kEllipsis + "."},
        BoxTextCase{"line_separators_break_lines",
                    repeated("a\xE2\x80\xA8", errorBoxMaxLines) + "a",
                    repeated("a\xE2\x80\xA8", errorBoxMaxLines - 1) + "a" + kEllipsis + "."},
        BoxTextCase{"a_mebibyte_of_message", repeated("erro çã ", 1 << 17),
                    repeated("erro çã ", kMax / 8) + kEllipsis + "."}),
    [](const auto &row) { return std::string(row.param.label); });

struct PercentCase {
    const char *label;
    int maxValue;
    int minValue;
    int progress;
    // The position read back after clamping: 15 on a range of 0 to 10 becomes 10.
    int expectedProgress;
    int expectedPercent;
};

void PrintTo(const PercentCase &row, std::ostream *os) {
    *os << row.label;
}

class GaugePercentTest : public ::testing::TestWithParam<PercentCase> {};

// The percentage is the distance from the minimum over the whole span: -9 in -10..10 is 1 of 20,
// so 5. Two of three is 66.67 and shows 66, so 100 appears only at the very end. An empty span
// gives 0, even with the position at its maximum.
TEST_P(GaugePercentTest, ShowsTheWholePercentageCutTowardZero) {
    const PercentCase &row = GetParam();
    GaugeValues gauge;
    // The pass's order: maximum, then minimum, then position.
    gauge.setMaxValue(row.maxValue);
    gauge.setMinValue(row.minValue);
    // Has to follow the range: set first, 999 would be clamped to the default maximum of 100 and
    // the later maximum of 1000 would not bring it back.
    gauge.setProgress(row.progress);

    // Checked apart from the percentage, since 100 percent alone would not tell whether the stored
    // position was clamped.
    EXPECT_EQ(gauge.Progress(), row.expectedProgress);
    EXPECT_EQ(gauge.PercentDone(), row.expectedPercent);
}

INSTANTIATE_TEST_SUITE_P(
    GaugeValues, GaugePercentTest,
    ::testing::Values(PercentCase{"one_of_three", 3, 0, 1, 1, 33},
                      PercentCase{"two_of_three_is_not_rounded_up", 3, 0, 2, 2, 66},
                      PercentCase{"one_short_of_the_end", 1000, 0, 999, 999, 99},
                      PercentCase{"just_under_one_percent", 1000, 0, 9, 9, 0},
                      PercentCase{"exactly_one_percent", 1000, 0, 10, 10, 1},
                      PercentCase{"done", 7, 0, 7, 7, 100},
                      PercentCase{"one_table", 1, 0, 1, 1, 100},
                      PercentCase{"no_tables", 0, 0, 0, 0, 0},
                      PercentCase{"min_equals_max_elsewhere", 5, 5, 5, 5, 0},
                      PercentCase{"offset_range", 20, 10, 15, 15, 50},
                      PercentCase{"negative_range", 10, -10, -9, -9, 5},
                      PercentCase{"above_max_is_clamped", 10, 0, 15, 10, 100},
                      PercentCase{"below_min_is_clamped", 20, 10, 5, 10, 0},
                      PercentCase{"full_int_range_does_not_overflow", INT_MAX, INT_MIN, 0, 0, 50},
                      PercentCase{"large_max_one_short", INT_MAX, 0, INT_MAX - 1, INT_MAX - 1, 99},
                      PercentCase{"large_max_done", INT_MAX, INT_MIN, INT_MAX, INT_MAX, 100}),
    [](const auto &row) { return std::string(row.param.label); });

struct RangeCase {
    const char *label;
    // A plain function pointer, so the rows' lambdas can't capture anything; the values they set
    // are written inside them.
    void (*change)(GaugeValues &);
    int expectedMin;
    int expectedMax;
    int expectedProgress;
};

void PrintTo(const RangeCase &row, std::ostream *os) {
    *os << row.label;
}

class GaugeRangeTest : public ::testing::TestWithParam<RangeCase> {};

// The value set last wins and the other two give way. A minimum of 150 on 0..100 raises the
// maximum to 150 and then takes the position from 80 to 150.
TEST_P(GaugeRangeTest, KeepsMinimumPositionAndMaximumInOrder) {
    const RangeCase &row = GetParam();
    GaugeValues gauge;
    // Lies strictly inside the default range, so a row can put a maximum below it (50) or a
    // minimum above it (90) without crossing the other end.
    gauge.setProgress(80);
    row.change(gauge);

    // All three are compared after each change because one setter may move the other two.
    EXPECT_EQ(gauge.MinValue(), row.expectedMin);
    EXPECT_EQ(gauge.MaxValue(), row.expectedMax);
    EXPECT_EQ(gauge.Progress(), row.expectedProgress);
}

// The first row changes nothing: it pins the default range that the other rows start from.
INSTANTIATE_TEST_SUITE_P(
    GaugeValues, GaugeRangeTest,
    ::testing::Values(RangeCase{"defaults", [](GaugeValues &) {}, 0, 100, 80},
                      RangeCase{"max_below_position_pulls_it_down",
                                [](GaugeValues &g) { g.setMaxValue(50); }, 0, 50, 50},
                      RangeCase{"min_above_position_pushes_it_up",
                                [](GaugeValues &g) { g.setMinValue(90); }, 90, 100, 90},
                      RangeCase{"min_above_max_raises_max",
                                [](GaugeValues &g) { g.setMinValue(150); }, 150, 150, 150},
                      RangeCase{"max_below_min_lowers_min",
                                [](GaugeValues &g) { g.setMaxValue(-5); }, -5, -5, -5},
                      // A pass's maximum, then minimum, on a gauge whose position lies beyond the
                      // new maximum: the position is pulled down to it.
                      RangeCase{"new_pass_keeps_the_old_position_clamped",
                                [](GaugeValues &g) {
                                    // Pulls the position from 80 to 3. The minimum set next is
                                    // already 0 and moves nothing, so a new range alone does not
                                    // take the gauge back to its start.
                                    g.setMaxValue(3);
                                    g.setMinValue(0);
                                },
                                0, 3, 3}),
    [](const auto &row) { return std::string(row.param.label); });

// One change of the gauge's values, and whether the shown percentage moves with it.
struct GaugeStep {
    enum class Set { MinValue, MaxValue, Progress } what;
    int value;
    // What the setter must return: whether the whole percentage differs from the one before this
    // step, not whether the stored value does.
    bool shownChanged;
};

struct ShownChangeCase {
    const char *label;
    std::vector<GaugeStep> steps; // from the defaults: 0 of 0..100
};

void PrintTo(const ShownChangeCase &row, std::ostream *os) {
    *os << row.label;
}

class GaugeShownChangeTest : public ::testing::TestWithParam<ShownChangeCase> {};

// With a maximum of 1000, position 9 is still 0 percent and reports nothing, 10 reaches 1 percent
// and reports a change, 19 stays at 1, and 20 reports again.
TEST_P(GaugeShownChangeTest, TellsAChangeOnlyWhenTheWholePercentageMoves) {
    // One gauge serves all steps of a row, so each expectation depends on the steps before it and
    // their order matters.
    GaugeValues gauge;
    for (const auto &step : GetParam().steps) {
        bool changed = false;
        switch (step.what) {
        case GaugeStep::Set::MinValue:
            changed = gauge.setMinValue(step.value);
            break;
        case GaugeStep::Set::MaxValue:
            changed = gauge.setMaxValue(step.value);
            break;
        case GaugeStep::Set::Progress:
            changed = gauge.setProgress(step.value);
            break;
        }
        // The steps share this line, so the value in the message helps tell which one failed. The
        // loop goes on after a failure.
        EXPECT_EQ(changed, step.shownChanged) << "setting " << step.value;
    }
}

using Set = GaugeStep::Set;

// Range changes count too: 50 of 100 becomes 25 percent when the maximum grows to 200, and 80
// clamped by a maximum of 50 jumps to 100 percent. In the new pass, 3 of 3 becomes 3 of 5, from
// 100 to 60, before the position returns to 0. A minimum of 100 empties the range, so 50 percent
// falls to 0.
INSTANTIATE_TEST_SUITE_P(
    GaugeValues, GaugeShownChangeTest,
    ::testing::Values(
        ShownChangeCase{"moves_within_one_percent_are_none",
                        {{Set::MaxValue, 1000, false},
                         {Set::Progress, 9, false},
                         {Set::Progress, 10, true},
                         {Set::Progress, 19, false},
                         {Set::Progress, 20, true}}},
        ShownChangeCase{"the_same_position_again_is_none",
                        {{Set::Progress, 50, true}, {Set::Progress, 50, false}}},
        ShownChangeCase{"a_position_beyond_the_end_is_the_end",
                        {{Set::Progress, 100, true}, {Set::Progress, 150, false}}},
        ShownChangeCase{"a_new_range_that_moves_the_percentage",
                        {{Set::Progress, 50, true}, {Set::MaxValue, 200, true}}},
        ShownChangeCase{
            "a_new_range_that_keeps_the_percentage",
            {{Set::Progress, 50, true}, {Set::MinValue, 0, false}, {Set::MaxValue, 100, false}}},
        ShownChangeCase{"a_maximum_that_clamps_the_position",
                        {{Set::Progress, 80, true}, {Set::MaxValue, 50, true}}},
        // The pass's order, maximum then minimum then position, on a gauge a pass filled.
        ShownChangeCase{"a_new_pass_after_a_full_one",
                        {{Set::MaxValue, 3, false},
                         {Set::Progress, 3, true},
                         {Set::MaxValue, 5, true},
                         {Set::MinValue, 0, false},
                         {Set::Progress, 0, true}}},
        ShownChangeCase{"an_empty_range_shows_none",
                        {{Set::Progress, 50, true}, {Set::MinValue, 100, true}}}),
    [](const auto &row) { return std::string(row.param.label); });

} // namespace
