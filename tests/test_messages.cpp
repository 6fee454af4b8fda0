// The error box's text, as every shell shows it: the full stop after the message, and the cut
// that keeps a box of any message on the screen. UTF-8 throughout, no toolkit.
#include "error_box_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kLoneLead = "\xE2"; // starts a three-byte sequence
constexpr std::size_t kMax = errorBoxMaxCharacters;

struct BoxTextCase {
    const char *label;
    std::string message;
    std::string shown;
};

void PrintTo(const BoxTextCase &row, std::ostream *os) {
    *os << row.label;
}

class FullStopTest : public ::testing::TestWithParam<BoxTextCase> {};

TEST_P(FullStopTest, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
    EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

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

TEST_P(CutTest, KeepsWholeCharactersUpToTheBoundsThenAnEllipsis) {
    EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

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

} // namespace
