/*
 * Exercises two quoting routines through parameterized cases. The first is the scanner that finds
 * a quoted region at the start of a text; the second resolves escapes in a region's content.
 * scanned reduces each region to one comparable string of style, content, end offset and an
 * "unclosed" flag. For closed regions it also checks that quote_style_of, applied to the exact
 * lexeme, names the same style the scanner reported. The escape suite reports success as the
 * resolved text and failure as "BAD" followed by the error offset, so every case is one string
 * comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/quoting.h"
#include "test_support.h"

namespace zorv::core {
namespace {
namespace quoting_test {

using test_support::TextCase;

// Gives each QuoteStyle the label used in the expected strings; the "?" return after the switch
// covers values outside the listed enumerators.
const char* style_name(QuoteStyle style) {
    switch (style) {
        case QuoteStyle::Single: return "single";
        case QuoteStyle::Double: return "double";
        case QuoteStyle::TripleSingle: return "triple-single";
        case QuoteStyle::TripleDouble: return "triple-double";
        case QuoteStyle::Backtick: return "backtick";
        case QuoteStyle::Raw: return "raw";
    }
    return "?";
}

// "style <content> end" (plus " unclosed"), or "none"; the region opens at offset 0.
std::string scanned(const std::string& text) {
    auto region = scan_quoted(text, 0);
    if (!region) return "none";
    // text_begin and text_end bound the content without its delimiters, while end is the offset
    // just past the whole lexeme; "'ab' x" gives content ab and end 4.
    std::string out = std::string(style_name(region->style)) + " <" +
                      text.substr(region->text_begin, region->text_end - region->text_begin) + "> " +
                      std::to_string(region->end);
    if (!region->closed) out += " unclosed";
    // The lexeme of a closed region reads back as the same style.
    if (region->closed) {
        // Only closed regions are checked, because an unclosed lexeme has no closing delimiter to
        // read back.
        EXPECT_EQ(quote_style_of(std::string_view(text).substr(0, region->end)), region->style);
    }
    return out;
}

class ScanQuoted : public ::testing::TestWithParam<TextCase> {};

TEST_P(ScanQuoted, DelimitsLikeTheLexer) { EXPECT_EQ(scanned(GetParam().input), GetParam().expected); }

// "'''a'" shows the fallback: there is no closing triple, so the opening quote starts a single
// region, '' inside it is one quote, and the final quote at offset 4 closes it, giving end 5.
const TextCase kScanCases[] = {
    {"'ab' x", "single <ab> 4"},
    {"\"ab\" x", "double <ab> 4"},
    {"'a''b' x", "single <a''b> 6"},  // '' is one quote, not the end
    {"\"a''\" x", "double <a''> 5"},
    {"'a\\'b' x", "single <a\\'b> 6"},  // a backslash takes the next byte
    {"'''a'b''' x", "triple-single <a'b> 9"},
    {"\"\"\"a\"b\"\"\" x", "triple-double <a\"b> 9"},
    {"'''a'", "single <''a> 5"},      // no closing triple: a single-quoted region
    {"`a\\` x", "backtick <a\\> 4"},  // verbatim: the backslash stays
    {"r'a\\' x", "raw <a\\> 5"},
    {"r\"a\" x", "raw <a> 4"},
    {"'abc", "single <abc> 4 unclosed"},
    {"'ab\\", "single <ab\\> 4 unclosed"},
    {"`abc", "backtick <abc> 4 unclosed"},
    {"r'abc", "raw <abc> 5 unclosed"},
    {"r", "none"},
    {"rx'a'", "none"},
    {"abc", "none"},
};

INSTANTIATE_TEST_SUITE_P(Regions, ScanQuoted, ::testing::ValuesIn(kScanCases));

struct EscapeCase {
    QuoteStyle style;
    std::string content;
    std::string expected;  // the resolved text, or "BAD <offset>"
};

// Lets gtest name a failing case by style and content instead of by raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << style_name(c.style) << " \"" << c.content << '"'; }

class ResolveEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ResolveEscapes, ResolvesByStyle) {
    const EscapeCase& c = GetParam();
    auto resolved = resolve_escapes(c.style, c.content);
    // The error value is the offset of the byte after the backslash: in "a\qb" the q sits at 2,
    // and in "ok\x" the x sits at 3.
    EXPECT_EQ(resolved ? *resolved : "BAD " + std::to_string(resolved.error()), c.expected);
}

// Per these cases, only Single and Double resolve backslash escapes, and only Single folds '' into
// one quote; the other styles return their content unchanged.
const EscapeCase kEscapeCases[] = {
    {QuoteStyle::Single, "plain", "plain"},
    {QuoteStyle::Single, "a\\nb\\tc\\rd", "a\nb\tc\rd"},
    {QuoteStyle::Single, "\\\\ \\\" \\' \\$", "\\ \" ' $"},
    {QuoteStyle::Single, "it''s", "it's"},
    {QuoteStyle::Double, "it''s", "it''s"},  // '' is a quote only inside single quotes
    {QuoteStyle::Double, "a\\qb", "BAD 2"},
    {QuoteStyle::Single, "ok\\x", "BAD 3"},
    {QuoteStyle::Raw, "a\\qb", "a\\qb"},
    {QuoteStyle::Backtick, "a\\n''", "a\\n''"},
    {QuoteStyle::TripleSingle, "a\\n''", "a\\n''"},
    {QuoteStyle::TripleDouble, "a\\q", "a\\q"},
};

INSTANTIATE_TEST_SUITE_P(Styles, ResolveEscapes, ::testing::ValuesIn(kEscapeCases));

}  // namespace quoting_test
}  // namespace
}  // namespace zorv::core
