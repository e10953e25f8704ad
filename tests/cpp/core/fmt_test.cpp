// Canonical text of names, strings, numbers and literal values.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/fmt/sink.h"
#include "core/fmt/values.h"
#include "core/fmt/vectors.h"

namespace zorv::core {
namespace {
namespace fmt_test {

// The cases keep a name bare when it starts with a letter or underscore and goes on with ASCII
// letters, digits and underscores. Empty text, a leading digit, dots, spaces, brackets, hyphens
// and non-ASCII letters all get quoted, and an inner quote is escaped as in string literals.
TEST(FmtIdentifier, PlainNamesStayBareOthersAreQuoted) {
    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"limit", "limit"}, {"_a1", "_a1"},   {"Coll_2", "Coll_2"}, {"my-coll", "'my-coll'"},
        {"", "''"},         {"a.b", "'a.b'"}, {"a b", "'a b'"},     {"tags[]", "'tags[]'"},
        {"café", "'café'"}, {"2nd", "'2nd'"}, {"it's", "'it\\'s'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_identifier(c.name), c.text) << c.name;
        // A name counts as plain exactly when formatting returns it unchanged. For example "2nd"
        // comes back as "'2nd'", so is_plain_identifier must be false for it.
        EXPECT_EQ(is_plain_identifier(c.name), c.text == c.name) << c.name;
    }
}

// A single quote and a backslash each gain a backslash, and tab, newline and carriage return
// become \t, \n and \r. An embedded NUL byte is dropped, while double quotes and non-ASCII bytes
// pass through untouched.
TEST(FmtString, EscapesQuoteBackslashAndControlsDropsNul) {
    struct Case {
        std::string raw;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"O'Brien", "O\\'Brien"},
        {"a\\b\tc\nd\re", "a\\\\b\\tc\\nd\\re"},
        {"say \"hi\"", "say \"hi\""},
        {std::string("a\0b", 3), "ab"},
        {"ünï", "ünï"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_string_literal(c.raw), c.escaped);
    // quote_string is the escaping above wrapped in single quotes.
    EXPECT_EQ(quote_string("O'Brien"), "'O\\'Brien'");
}

TEST(FmtFloat, F64FollowsTheIntegralAndShortestRules) {
    struct Case {
        double value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {3.0, "3.0"},
        {-12.0, "-12.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {123.456, "123.456"},
        {1e15, "1000000000000000.0"},
        {999999999999999.0, "999999999999999.0"},
        {2.5e20, "250000000000000000000.0"},
        {1e15 + 2, "1000000000000002.0"},
        {1e23, "100000000000000000000000.0"},  // shortest digits, not the exact binary value
        {-2.5e20, "-250000000000000000000.0"},
        {1.5e-5, "0.000015"},
        {123456789.125, "123456789.125"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN.0"},
        {std::numeric_limits<double>::infinity(), "inf.0"},
        {-std::numeric_limits<double>::infinity(), "-inf.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f64(c.value), c.text) << c.text;

    // The extremes stay positional: 309 integer digits, 323 zeros before the first digit.
    EXPECT_EQ(format_f64(std::numeric_limits<double>::max()).size(), 309u + 2u);
    EXPECT_EQ(format_f64(std::numeric_limits<double>::denorm_min()), "0." + std::string(323, '0') + "5");
}

// The digits come from the float itself, not from the float widened to double. 12345678.5f is not
// representable because the float spacing between 2^23 and 2^24 is 1, so it rounds to the even
// 12345678 and prints as "12345678.0". FLT_MAX's shortest digits 34028235 are padded with zeros to
// 39 integer digits.
TEST(FmtFloat, F32UsesItsOwnThresholdAndShortestDigits) {
    struct Case {
        float value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {2.5f, "2.5"},
        {1.0f, "1.0"},
        {0.1f, "0.1"},  // shortest 32-bit text, not the widened double's digits
        {9999999.0f, "9999999.0"},
        {1e7f, "10000000.0"},
        {-3.0f, "-3.0"},
        {1e-3f, "0.001"},
        {3e10f, "30000000000.0"},
        {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000.0"},
        {12345678.5f, "12345678.0"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN.0"},
        {-std::numeric_limits<float>::infinity(), "-inf.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

// The significant digits of a decimal text: no sign, point, exponent, or leading and trailing zeros.
std::string significant_digits(std::string_view text) {
    // Cutting at 'e' drops the exponent, so "1.25e-3" and "0.00125" both reduce to "125". This
    // lets positional and scientific texts be compared.
    text = text.substr(0, text.find('e'));
    std::string digits;
    for (char c : text) {
        // A zero is skipped only while nothing has been kept yet, so inner zeros such as the one
        // in "105" survive. The sign and the point are ignored because only digits are appended.
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // Any zero value, such as "0.0" or "0e+00", reduces to the empty string.
    return digits;
}

// Checks three things for a formatted value: the text has no exponent, from_chars reads it back as
// the same value of type F, and its digits are the shortest ones, taken from std::to_chars in
// scientific form without a precision.
template <class F>
void expect_positional_shortest(F value, const std::string& text) {
    ASSERT_EQ(text.find('e'), std::string::npos) << text;
    F back{};
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), back).ec, std::errc{}) << text;
    // The comparison uses ==, so 0.0 and -0.0 both pass here. Their sign is checked only by the
    // fixed cases above.
    ASSERT_EQ(back, value) << text;
    char buf[64];
    const auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    ASSERT_EQ(significant_digits(text), significant_digits(std::string_view(buf, sci.ptr))) << text;
}

TEST(FmtFloat, RandomValuesReadBackWithTheShortestDigits) {
    // A fixed seed makes every run draw the same 100000 bit patterns.
    std::mt19937_64 rng(20261211);
    for (int i = 0; i < 100'000; ++i) {
        const auto bits = rng();
        // The low 32 bits become a float and all 64 bits become a double, so subnormals and
        // extreme exponents are covered. NaN and infinity patterns are skipped because NaN never
        // compares equal to itself and infinities have no positional text.
        const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (std::isfinite(f)) expect_positional_shortest(f, format_f32(f));
        const auto d = std::bit_cast<double>(bits);
        if (std::isfinite(d)) expect_positional_shortest(d, format_f64(d));
        // Vector elements: small magnitudes, where the plain form is usually the shortest.
        const auto unit = static_cast<float>(static_cast<double>(bits >> 11) * 0x1p-53 * 2.0 - 1.0);
        expect_positional_shortest(unit, format_f32(unit));
    }
}

// Dict keys follow the identifier rule ('b c' is quoted), nested lists recurse, and elements are
// separated by ", ". A parameter prints only ":name" or "?", and its span does not appear in the
// text.
TEST(FmtLiteral, EveryVariantHasItsText) {
    struct Case {
        Literal literal;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Literal::str("a'b"), "'a\\'b'"},
        {Literal::int64(-3), "-3"},
        {Literal::uint64(18446744073709551615ull), "18446744073709551615"},
        {Literal::f64(2.0), "2.0"},
        {Literal::boolean(true), "true"},
        {Literal::boolean(false), "false"},
        {Literal::null(), "null"},
        {Literal::dict({}), "{}"},
        {Literal::dict({{"a", Literal::int64(1)}, {"b c", Literal::str("x")}}), "{a: 1, 'b c': 'x'}"},
        {Literal::list({}), "[]"},
        {Literal::list({Literal::int64(1), Literal::list({Literal::null()})}), "[1, [null]]"},
        {Literal::f32_array({0.5f, 1.0f}), "[0.5, 1.0]"},
        {Literal::f32_array({}), "[]"},
        {Literal::param("name", Span{7, 12}), ":name"},
        {Literal::positional(5, Span{30, 31}), "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_literal(c.literal), c.text);
}

// An unsigned id or shard key prints bare and a string one is always quoted, however it looks.
// Placeholders print as ":name" or a bare "?".
TEST(FmtPointIdAndShardKey, EveryVariantHasItsText) {
    EXPECT_EQ(format_point_id(PointId{std::uint64_t{42}}), "42");
    EXPECT_EQ(format_point_id(PointId{std::string("550e8400-e29b-41d4-a716-446655440000")}),
              "'550e8400-e29b-41d4-a716-446655440000'");
    EXPECT_EQ(format_point_id(PointId{Placeholder::named("id")}), ":id");
    EXPECT_EQ(format_point_id(PointId{Placeholder::positional(3)}), "?");

    EXPECT_EQ(format_shard_key(ShardKey{std::string("ten'ant")}), "'ten\\'ant'");
    EXPECT_EQ(format_shard_key(ShardKey{std::uint64_t{0}}), "0");
    EXPECT_EQ(format_shard_key(ShardKey{Placeholder::named("k")}), ":k");
    EXPECT_EQ(format_shard_key(ShardKey{Placeholder::positional(1)}), "?");
    EXPECT_EQ(shard_key_display(ShardKey{std::string("a'b")}), "'a\\'b'");
}

// The positional index is not part of the text, so positional(3) and positional(1) both print "?".
TEST(FmtPlaceholderText, PositionalPrintsOnlyTheQuestionMark) {
    EXPECT_EQ(format_placeholder(Placeholder::positional(3)), "?");
    EXPECT_EQ(format_placeholder(Placeholder::named("lim")), ":lim");
}

// Sparse vectors become an indices/values dict, and multi-dense vectors become nested lists.
// Document, image and object inputs become dicts where model is omitted when it is nullopt and
// options is omitted when empty. Option keys follow the identifier rule, as in 'max-len'.
TEST(FmtVector, EveryVariantHasItsText) {
    LiteralDict options = {{"lang", Literal::str("en")}, {"max-len", Literal::int64(3)}};
    struct Case {
        VectorValue vector;
        std::string text;
    };
    const std::vector<Case> cases = {
        {VectorValue{VectorValue::Dense{{2.5f, 1.0f}}}, "[2.5, 1.0]"},
        {VectorValue{VectorValue::Sparse{{1, 7}, {0.5f, 2.0f}}}, "{indices: [1, 7], values: [0.5, 2.0]}"},
        {VectorValue{VectorValue::MultiDense{{{1.0f}, {2.0f, 3.0f}}}}, "[[1.0], [2.0, 3.0]]"},
        {VectorValue{VectorValue::Document{"it's", std::nullopt, {}}}, "{text: 'it\\'s'}"},
        {VectorValue{VectorValue::Document{"a", std::string("m"), options}},
         "{text: 'a', model: 'm', options: {lang: 'en', 'max-len': 3}}"},
        {VectorValue{VectorValue::Image{"img.png", std::nullopt, options}},
         "{image: 'img.png', options: {lang: 'en', 'max-len': 3}}"},
        {VectorValue{VectorValue::Object{Literal::dict({{"k", Literal::null()}}), std::string("m"), {}}},
         "{object: {k: null}, model: 'm'}"},
        {VectorValue{Placeholder::named("v")}, ":v"},
        {VectorValue{Placeholder::positional(2)}, "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_vector_value(c.vector), c.text);
}

// A single vector prints as itself, and named vectors print as a dict with identifier keys. An
// empty map still prints "{}".
TEST(FmtVector, PointVectors) {
    VectorValue dense{VectorValue::Dense{{1.0f}}};
    EXPECT_EQ(format_point_vectors(PointVectors{dense}), "[1.0]");
    EXPECT_EQ(format_point_vectors(PointVectors{NamedVectors{{"a", dense}, {"b c", dense}}}),
              "{a: [1.0], 'b c': [1.0]}");
    EXPECT_EQ(format_point_vectors(PointVectors{NamedVectors{}}), "{}");
    EXPECT_EQ(format_point_vectors(PointVectors{Placeholder::named("row")}), ":row");
    EXPECT_EQ(format_point_vectors(PointVectors{Placeholder::positional(0)}), "?");
}

// Parts are written once with spaces; laying out turns only the top-level breaks into line feeds.
TEST(FmtSink, LayOutBreaksOnlyTopLevelParts) {
    struct Case {
        TextSink::Layout layout;
        std::string text;
    };
    const std::vector<Case> cases = {
        {TextSink::Layout::SingleLine, "A B (x y) C"},
        {TextSink::Layout::PartPerLine, "A\nB (x y)\nC"},
    };
    for (const auto& c : cases) {
        // Text already in the buffer before the sink starts must survive lay_out unchanged.
        std::string out = "WITH\n";  // text before the statement keeps its place
        TextSink sink(out);
        // start marks where this statement's own text begins, so the expected text is compared
        // from there.
        const std::size_t start = sink.size();
        sink.text('A').part_break().text("B (");
        {
            // While a OneLine guard is alive, part_break is not recorded as a top-level break.
            // That is why three part_break calls leave only two recorded breaks.
            TextSink::OneLine nested(sink);
            sink.text('x').part_break().text('y');
        }
        sink.text(')').part_break().text('C');
        EXPECT_EQ(sink.part_breaks().size(), 2u);
        // lay_out turns each recorded break into a space or a line feed, depending on the layout,
        // and then empties the list.
        sink.lay_out(c.layout);
        EXPECT_TRUE(sink.part_breaks().empty());
        EXPECT_EQ(out.substr(start), c.text);
        EXPECT_TRUE(out.starts_with("WITH\n"));
    }
}

// join writes the separator only between elements, and each element goes through the callback. The
// empty name therefore appears as '' with no trailing ", ". The integer, f64, f32 and quoted
// helpers give the same texts as the standalone formatters tested above.
TEST(FmtSink, JoinAndLexicalHelpers) {
    std::string out;
    TextSink sink(out);
    const std::vector<std::string> names = {"a", "b c", ""};
    sink.join(names, ", ", [](TextSink& s, const std::string& name) { s.identifier(name); });
    sink.text(' ').integer(-7).text(' ').integer(std::uint64_t{18446744073709551615ull});
    sink.text(' ').f64(1e23).text(' ').f32(0.1f).text(' ').quoted("it's");
    EXPECT_EQ(out, "a, 'b c', '' -7 18446744073709551615 100000000000000000000000.0 0.1 'it\\'s'");
}

}  // namespace fmt_test
}  // namespace
}  // namespace zorv::core
