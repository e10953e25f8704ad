// Binding parameters into statement text, and the literal text of values.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "core/params/text.h"
#include "test_support.h"

namespace zorv::core {
namespace {
namespace params_text_test {

using test_support::span_of;

// A value written as statement text, read as a payload value.
Literal value(const std::string& text) {
    // The text is placed in a payload dict so the parser reads it as a value. On a parse failure
    // the EXPECT records it and null is returned.
    auto statement = parse_statement("UPDATE c SET PAYLOAD = {v: " + text + "} WHERE id = 1");
    EXPECT_TRUE(statement) << text;
    if (!statement || statement->kind() != StatementKind::UpdatePayload) return Literal::null();
    // The payload holds the single entry v, whose value is the parsed literal.
    return statement->get<StatementKind::UpdatePayload>()->payload.at(0).second;
}

// Statement text, params written as a literal, and the exact text binding must produce.
struct TextBindCase {
    std::string text;
    std::string params;
    std::string expected;
};

// Failing parameters are printed as the text together with its params.
void PrintTo(const TextBindCase& c, std::ostream* os) { *os << c.text << " with " << c.params; }

class TextBinding : public testing::TestWithParam<TextBindCase> {};

TEST_P(TextBinding, SplicesLiteralText) {
    const TextBindCase& c = GetParam();
    // false asks for full values; the truncating form is tested further down.
    auto bound = bind_text_params(c.text, value(c.params), false);
    ASSERT_TRUE(bound) << format_error(bound.error());
    EXPECT_EQ(*bound, c.expected);
}

// A dotted name such as :user.name reaches into nested dicts, while the bare :user renders the
// whole dict. For "x = 1 -:v" with v = -5 the binder writes "1 - -5", since the space keeps the
// two minus signs from forming the comment marker. Of "::x" only the second colon binds, leaving
// ":1". A string value is written back with its escapes, so 'it\'s\nx' stays one quoted literal.
INSTANTIATE_TEST_SUITE_P(
    Bind, TextBinding,
    testing::Values(TextBindCase{"", "{}", ""},
                    TextBindCase{"QUERY [1] FROM c WHERE a = :a LIMIT :n", "{a: 'x', n: 5}",
                                 "QUERY [1] FROM c WHERE a = 'x' LIMIT 5"},
                    TextBindCase{"WHERE u = :user.name AND w = :user", "{user: {name: 'a'}}",
                                 "WHERE u = 'a' AND w = {name: 'a'}"},
                    // A value beside a byte it cannot join is written in.
                    TextBindCase{"LIMIT ?OFFSET 2", "[5]", "LIMIT 5OFFSET 2"},
                    TextBindCase{"QUERY ?FROM c", "[[0.5]]", "QUERY [0.5]FROM c"},
                    // After an operand a minus is an operator of its own, apart from the value.
                    TextBindCase{"$score -:w", "{w: 5}", "$score -5"},
                    // Quoted texts, raw strings, backticks, triple quotes and comments keep their colons and marks.
                    TextBindCase{"a = ':a' AND b = \":a\" AND c = `:a` AND d = r':a' AND e = '''x:a'''", "{a: 1}",
                                 "a = ':a' AND b = \":a\" AND c = `:a` AND d = r':a' AND e = '''x:a'''"},
                    TextBindCase{"a = :a -- :a ?\nb = :a", "{a: 1}", "a = 1 -- :a ?\nb = 1"},
                    TextBindCase{"'it''s :a' :a", "{a: 1}", "'it''s :a' 1"},
                    // Colons glued to what comes before are text; of two colons the second binds.
                    TextBindCase{"a:x 1:x ]:x ':x' $:x _:x `:x` }:x", "{}", "a:x 1:x ]:x ':x' $:x _:x `:x` }:x"},
                    TextBindCase{"(:x ,:x =:x ::x", "{x: 1}", "(1 ,1 =1 :1"},
                    // A minus sign and a negative value never make a comment.
                    TextBindCase{"x = 1 -:v AND y = :v", "{v: -5}", "x = 1 - -5 AND y = -5"},
                    TextBindCase{"a = :s", "{s: 'it\\'s\\nx'}", "a = 'it\\'s\\nx'"},
                    // Inside a word an `r` opens no raw string, so the quote after it opens an ordinary one.
                    TextBindCase{"bar'x\\' :a' :a", "{a: 1}", "bar'x\\' :a' 1"},
                    TextBindCase{"QUERY [1] FROM c WHERE a = ? AND b IN (?, ?)", "[1, 'two', [3.5, {k: true}]]",
                                 "QUERY [1] FROM c WHERE a = 1 AND b IN ('two', [3.5, {k: true}])"},
                    TextBindCase{"a = '?' AND b = ?", "[-2]", "a = '?' AND b = -2"},
                    TextBindCase{"x -?", "[-1]", "x - -1"}));

// An expected error: its code and message and, when span_text is set, the span of the nth
// occurrence of span_text in the statement.
struct TextErrorCase {
    std::string text;
    std::string params;
    std::string code;
    std::string message;
    std::string span_text;  // empty: no span
    // nth counts from zero, so 1 picks the second '?'.
    int nth = 0;
};

void PrintTo(const TextErrorCase& c, std::ostream* os) { *os << c.text << " with " << c.params; }

class TextBindingErrors : public testing::TestWithParam<TextErrorCase> {};

TEST_P(TextBindingErrors, ReportCodeMessageAndSpan) {
    const TextErrorCase& c = GetParam();
    auto bound = bind_text_params(c.text, value(c.params), false);
    // gtest evaluates the streamed *bound only when the assertion fails, which is when binding
    // produced text, so the dereference is valid there.
    ASSERT_FALSE(bound) << *bound;
    EXPECT_EQ(bound.error().code, c.code);
    EXPECT_EQ(bound.error().kind, ErrorKind::Validation);
    EXPECT_EQ(bound.error().message, c.message);
    // Errors about the params as a whole, such as surplus, malformed or duplicate params, carry no
    // span.
    if (c.span_text.empty()) {
        EXPECT_EQ(bound.error().span, std::nullopt);
    } else {
        EXPECT_EQ(bound.error().span, span_of(c.text, c.span_text, c.nth));
    }
}

// Positional numbers in these messages count from one, so the second placeholder is ?2, unlike the
// zero-based '?0' of the placeholder gates. A quoted '?' is no placeholder, so "a = '?'" with two
// values reports none found. :missing.key is missing when its head holds a number, and a flat key
// 'a.b' clashes with the nested path a then b.
INSTANTIATE_TEST_SUITE_P(
    Bind, TextBindingErrors,
    testing::Values(
        TextErrorCase{
            "a = :a AND b = ?", "{a: 1}", "ZORV-BIND-MIXED-STYLE",
            "query contains positional placeholder '?' but params is a dict; pass a list for '?' placeholders "
            "(pyzorv.bind(text, [...]), stmt.bind([...]), client.execute(query, params=[...]))",
            "?"},
        TextErrorCase{"a = ? AND b = :bee", "[1]", "ZORV-BIND-MIXED-STYLE",
                      "query contains named placeholder ':name' but params is a list; pass a dict for ':name' "
                      "placeholders (pyzorv.bind(text, {...}), stmt.bind({...}), client.execute(query, params={...}))",
                      ":bee"},
        TextErrorCase{"a = :missing.key", "{missing: 1}", "ZORV-BIND-MISSING-PARAM",
                      "missing value for named parameter ':missing.key'", ":missing.key"},
        TextErrorCase{"a = :n", "{n: null}", "ZORV-BIND-NULL-PARAM",
                      "parameter ':n' is null; ZORV cannot bind null \xE2\x80\x94 pass a concrete value or remove the "
                      "placeholder",
                      ":n"},
        TextErrorCase{"a = ? AND b = ?", "[1]", "ZORV-BIND-MISSING-PARAM",
                      "missing value for positional parameter ?2 (only 1 parameter(s) provided)", "?", 1},
        TextErrorCase{"a = ? AND b = ?", "[1, null]", "ZORV-BIND-NULL-PARAM",
                      "positional parameter ?2 is null; ZORV cannot bind null \xE2\x80\x94 pass a concrete value or "
                      "remove the placeholder",
                      "?", 1},
        TextErrorCase{"a = ? AND b = ?", "[1, 2, 3]", "ZORV-BIND-UNUSED-PARAMS",
                      "too many positional parameters provided: bound 2, but 3 were supplied", ""},
        TextErrorCase{"", "[1]", "ZORV-BIND-UNUSED-PARAMS",
                      "no '?' placeholders found in query, but 1 positional parameters were supplied", ""},
        TextErrorCase{"a = '?'", "[1, 2]", "ZORV-BIND-UNUSED-PARAMS",
                      "no '?' placeholders found in query, but 2 positional parameters were supplied", ""},
        TextErrorCase{"a = :a", "'x'", "ZORV-BIND-INVALID-PARAMS",
                      "params must be an object for named parameters (:name) or an array for positional parameters (?)",
                      ""},
        TextErrorCase{"a = :a", "{'a.b': 1, a: {b: 2}}", "ZORV-BIND-DUPLICATE-PARAM",
                      "duplicate parameter key 'a.b' from flat and nested parameter sources", ""}));

// With truncation on, the four-element vector keeps its first two values and adds its length. The
// result is for display only.
TEST(TextBinding, TruncatesVectorsForDisplayWhenAsked) {
    auto bound = bind_text_params("QUERY :v FROM c", value("{v: [0.5, 1.5, 2.5, 3.5]}"), true);
    ASSERT_TRUE(bound);
    EXPECT_EQ(*bound, "QUERY [0.5, 1.5, ... (4 dims)] FROM c");
}

// Floats keep a fraction or an exponent, so 3 is written "3.0" rather than as the integer 3. 1e20
// and 0.00001 use exponents while 1e15 is written in full, and -0.0 keeps its sign. Dict keys that
// are not plain words are quoted. Placeholders render in their source form, and a positional one
// is written without its index.
TEST(RenderLiteral, WritesCanonicalValueText) {
    const std::pair<Literal, std::string> cases[] = {
        {Literal::f64(3), "3.0"},
        {Literal::f64(0.5), "0.5"},
        {Literal::f64(1e20), "1e20"},
        {Literal::f64(0.00001), "1e-5"},
        {Literal::f64(-0.0), "-0.0"},
        {Literal::f64(1e15), "1000000000000000.0"},
        {Literal::int64(-3), "-3"},
        {Literal::uint64(18446744073709551615ULL), "18446744073709551615"},
        {Literal::boolean(false), "false"},
        {Literal::null(), "null"},
        {Literal::dict({}), "{}"},
        {Literal::dict({{"plain", Literal::int64(1)}, {"two words", Literal::str("x")}}),
         "{plain: 1, 'two words': 'x'}"},
        {Literal::f32_array({1.0F, 0.25F}), "[1.0, 0.25]"},
        {Literal::f32_array({}), "[]"},
        {Literal::list({Literal::param("p"), Literal::positional(3)}), "[:p, ?]"},
    };
    for (const auto& [literal, expected] : cases) {
        auto text = render_literal(literal);
        ASSERT_TRUE(text) << expected;
        EXPECT_EQ(*text, expected);
    }
}

// Text has no spelling for NaN, for infinities or for a NUL inside a string or a dict key. These
// are refused with a type-mismatch error and no span, even when nested in a list, vector or key.
TEST(RenderLiteral, RefusesWhatTextCannotCarry) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<Literal, std::string> cases[] = {
        {Literal::f64(std::numeric_limits<double>::quiet_NaN()), "cannot bind non-finite float value 'NaN'"},
        {Literal::list({Literal::f64(-inf)}), "cannot bind non-finite float value '-inf'"},
        {Literal::f32_array({1.0F, std::numeric_limits<float>::infinity()}),
         "cannot bind non-finite float value 'inf'"},
        {Literal::str(std::string("a\0b", 3)), "cannot bind a string containing U+0000; remove the NUL character"},
        {Literal::dict({{std::string("k\0", 2), Literal::int64(1)}}),
         "cannot bind a string containing U+0000; remove the NUL character"},
    };
    for (const auto& [literal, message] : cases) {
        auto text = render_literal(literal);
        ASSERT_FALSE(text) << message;
        EXPECT_EQ(text.error().code, "ZORV-BIND-TYPE-MISMATCH");
        EXPECT_EQ(text.error().kind, ErrorKind::Validation);
        EXPECT_EQ(text.error().message, message);
        EXPECT_EQ(text.error().span, std::nullopt);
    }
}

// Bound text parses back to the values that were bound.
TEST(TextBinding, BoundTextParsesToTheBoundValues) {
    // An escaped quote and backslash, a negative, a fraction and a nested null check that
    // rendering escapes what the parser unescapes.
    const Literal params = value("{s: 'quote \\' and \\\\ back', n: -5, f: 0.1, l: [1, 'x', {k: null}]}");
    auto bound = bind_text_params("UPDATE c SET PAYLOAD = {s: :s, n: :n, f: :f, l: :l} WHERE id = 1", params, false);
    ASSERT_TRUE(bound) << format_error(bound.error());
    auto statement = parse_statement(*bound);
    ASSERT_TRUE(statement) << *bound;
    const LiteralDict& payload = statement->get<StatementKind::UpdatePayload>()->payload;
    // Entries are matched by key and compared by value, so the test does not depend on payload
    // order.
    for (const LiteralEntry& entry : params.as_dict()) {
        auto found =
            std::find_if(payload.begin(), payload.end(), [&](const auto& e) { return e.first == entry.first; });
        ASSERT_NE(found, payload.end()) << entry.first;
        EXPECT_EQ(found->second, entry.second) << entry.first;
    }
}

// Binding must report the same code that parsing the text with its placeholders gives.
struct MergeCase {
    std::string text;
    std::string params;
    std::string code;  // the code parsing `text` gives
    std::string span_text;
    int nth = 0;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.text << " with " << c.params; }

class ValueNeighbours : public testing::TestWithParam<MergeCase> {};

// A value that would read as one token with a byte beside its placeholder is refused at the
// placeholder, with the code the text gives when parsed with its placeholders.
TEST_P(ValueNeighbours, RefuseAValueThatWouldMergeWithThem) {
    const MergeCase& c = GetParam();
    // The text must already fail to parse with this code, so binding reports the error the merged
    // text would lead to.
    auto parsed = parse_script(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code, c.code);
    auto bound = bind_text_params(c.text, value(c.params), false);
    ASSERT_FALSE(bound) << *bound;
    EXPECT_EQ(bound.error().code, c.code);
    EXPECT_EQ(bound.error().kind, parsed.error().kind);
    EXPECT_EQ(bound.error().span, span_of(c.text, c.span_text, c.nth));
    // Every merge case shares this phrase in its message, whatever its code.
    EXPECT_NE(bound.error().message.find("would run into the text beside it"), std::string::npos);
}

// Worked merges: 7 at :p.5 would read 7.5, and 0 after LIMIT 1 would read 10. 'v' before 'x' would
// make one string 'v''x' with a doubled quote, and 'v' after r would become the raw string r'v'. 5
// before e3 would read 5e3, and 5 and 6 side by side would read 56. After a bare colon, true would
// become the name of a placeholder :true.
INSTANTIATE_TEST_SUITE_P(Bind, ValueNeighbours,
                         testing::Values(
                             // A dot before a digit ends the name, and the value would take the digits as its fraction.
                             MergeCase{"COUNT FROM c WHERE a = :p.5", "{p: 7}", "ZORV-LEX-CHAR", ":p"},
                             MergeCase{"QUERY [?.1] FROM c", "[5]", "ZORV-LEX-CHAR", "?"},
                             MergeCase{"QUERY [0.5] FROM c LIMIT 1?", "[0]", "ZORV-PARSE-SEPARATOR", "?"},
                             MergeCase{"COUNT FROM c WHERE a = :p'x'", "{p: 'v'}", "ZORV-PARSE-SEPARATOR", ":p"},
                             MergeCase{"COUNT FROM c WHERE a = 'x'?", "['v']", "ZORV-PARSE-SEPARATOR", "?"},
                             MergeCase{"COUNT FROM c WHERE a = r?", "['v']", "ZORV-PARSE-SEPARATOR", "?"},
                             MergeCase{"COUNT FROM c WHERE a = ?e3", "[5]", "ZORV-PARSE-SEPARATOR", "?"},
                             MergeCase{"COUNT FROM c WHERE a = -?", "[5]", "ZORV-PARSE-VALUE", "?"},
                             // Two placeholders in a row: the first value runs into the second.
                             MergeCase{"COUNT FROM c WHERE a IN (?"
                                       "?)",
                                       "[5, 6]", "ZORV-PARSE-EXPECTED", "?"},
                             // A value after a bare colon would become a placeholder's name.
                             MergeCase{"COUNT FROM c WHERE a = :?", "[true]", "ZORV-PARSE-PARAM", "?"}));

TEST(ValueNeighbours, APlaceholderTheParserReadsIsRefusedWithTheParamCode) {
    // LIMIT? parses, but LIMIT5 would be one word.
    ASSERT_TRUE(parse_script("QUERY [1] FROM c LIMIT?"));
    // Writing 5 there would make the single word LIMIT5, so binding refuses at the '?' span from
    // 22 to 23.
    auto bound = bind_text_params("QUERY [1] FROM c LIMIT?", value("[5]"), false);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().code, "ZORV-PARSE-PARAM");
    EXPECT_EQ(bound.error().span, (Span{22, 23}));
}

TEST(ValueNeighbours, AnEarlierMergeIsReportedBeforeALaterMissingValue) {
    // Errors follow text order: the merge at :p, span 23 to 25, is met before :q, which has no
    // value.
    auto bound = bind_text_params("COUNT FROM c WHERE a = :p.5 AND b = :q", value("{p: 7}"), false);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().code, "ZORV-LEX-CHAR");
    EXPECT_EQ(bound.error().span, (Span{23, 25}));
}

TEST(ValueNeighbours, NoValueIsWrittenIntoAnObjectKeyColon) {
    // A dict and a list give the same error, so the key colon is refused whatever style the params
    // use.
    for (const char* params : {"{name: 1}", "[1]"}) {
        auto bound = bind_text_params("COUNT FROM c WHERE a = {key :name}", value(params), false);
        ASSERT_FALSE(bound) << *bound;
        EXPECT_EQ(bound.error().code, "ZORV-PARSE-PARAM");
        EXPECT_EQ(bound.error().message, "':' after an object key must not start a placeholder; write 'key: :name'");
        // The span 28 to 33 covers :name, which follows "{key " starting at offset 23.
        EXPECT_EQ(bound.error().span, (Span{28, 33}));
    }
    // A key and a placeholder of a BATCH block's statement are no object key.
    EXPECT_TRUE(bind_text_params("BATCH { DELETE FROM c WHERE id = :id }", value("{id: 1}"), false));
}

}  // namespace params_text_test
}  // namespace
}  // namespace zorv::core
