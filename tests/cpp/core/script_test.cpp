/*
 * Tests script and single-statement parsing, the parser's token cursor, paired delimiters with
 * their nesting limit, and the enumerated-word lookups. The table cases run each input through
 * parse_script and reduce the result to one string: kind names from describe on success, or the
 * formatted error from error_text on failure, so a single comparison covers both outcomes. The
 * cursor tests build a Parser directly over lexed tokens and step it by hand, so the order of
 * take_token, accept and expect calls in each test decides which token is current. The nesting
 * tests keep NestGuard or Delimited values alive in vectors, because a level stays taken only
 * while its holder exists.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/parser/parser.h"

namespace zorv::core {
namespace {
namespace script_test {

std::string error_text(const ZorvError& e) {
    // The kind must agree with the code prefix: a code such as "ZORV-LEX-CHAR" must come with
    // ErrorKind::Lex, and every other code with ErrorKind::Parse.
    EXPECT_EQ(e.kind, e.code.starts_with("ZORV-LEX") ? ErrorKind::Lex : ErrorKind::Parse);
    return format_error(e);
}

struct ScriptCase {
    std::string input;
    // An empty expected string stands for a script with zero statements, since describe then joins
    // nothing.
    std::string expected;  // statement kinds joined by ",", or the error's display text
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// Builds the compact form the table compares against, such as "ShowCollections,ShowQuotas", so one
// string checks both the count and the order of the statements.
std::string describe(const std::vector<Statement>& statements) {
    std::string out;
    for (const Statement& s : statements) {
        // The comma goes before every statement except the first, so the result has no leading or
        // trailing separator.
        if (!out.empty()) out += ",";
        out += statement_kind_name(s.kind());
        // Only these two kinds carry a name, and printing it lets the table check how quoted names
        // are decoded, e.g. 'it''s' becomes it's.
        if (s.kind() == StatementKind::ShowCollection) out += "(" + s.get<StatementKind::ShowCollection>().name + ")";
        if (s.kind() == StatementKind::ShowShardKeys) out += "(" + s.get<StatementKind::ShowShardKeys>().name + ")";
    }
    return out;
}

class ScriptTable : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptTable, Parses) {
    auto r = parse_script(GetParam().input);
    // Success and failure are both reduced to a string, so a case can expect either outcome.
    EXPECT_EQ(r ? describe(*r) : error_text(r.error()), GetParam().expected);
}

// Error spans are half-open byte offsets: in "SHOW COLLECTIONS;;" the second semicolon is 17..18.
// Single- and double-quoted names decode backslash escapes, while r'…', backticks and triple
// quotes keep the backslash literally. Doubled quotes collapse only inside single quotes. An
// escape error spans the whole literal: 'a\é' is six bytes because é takes two, which gives
// 16..22. A missing name gives an empty span at the end, such as 15..15.
const ScriptCase kScripts[] = {
    {"", ""},
    {"  -- nothing here\n", ""},
    {"SHOW COLLECTIONS;", "ShowCollections"},
    {"show collections; SHOW QUOTAS", "ShowCollections,ShowQuotas"},
    {"SHOW COLLECTIONS;;", "[ZORV-PARSE-EMPTY-STATEMENT] repeated semicolons are not allowed at 17..18"},
    {"; SHOW QUOTAS", "[ZORV-PARSE-EMPTY-STATEMENT] leading or empty statements are not allowed at 0..1"},
    {"SHOW COLLECTIONS SHOW QUOTAS",
     "[ZORV-PARSE-SEPARATOR] multiple statements must be separated by a semicolon at 17..21"},
    {"show collection 'My Coll'", "ShowCollection(My Coll)"},
    {"SHOW COLLECTION score", "ShowCollection(score)"},
    {"SHOW COLLECTION \"a\\\"b\"", "ShowCollection(a\"b)"},
    {"SHOW COLLECTION 'it''s'", "ShowCollection(it's)"},
    {"SHOW COLLECTION 'a\\nb'", "ShowCollection(a\nb)"},
    {"SHOW COLLECTION r'a\\nb'", "ShowCollection(a\\nb)"},
    {"SHOW COLLECTION `a\\nb`", "ShowCollection(a\\nb)"},
    {"SHOW COLLECTION '''a\\nb'''", "ShowCollection(a\\nb)"},
    {"SHOW COLLECTION \"x''y\"", "ShowCollection(x''y)"},
    {"SHOW COLLECTION 'a\\$b\\tc'", "ShowCollection(a$b\tc)"},
    {"SHOW COLLECTION 'a\\x'", "[ZORV-PARSE-ESCAPE] unsupported escape sequence \\x at 16..21"},
    {"SHOW COLLECTION 'a\\\xC3\xA9'", "[ZORV-PARSE-ESCAPE] unsupported escape sequence \\\xC3\xA9 at 16..22"},
    {"SHOW COLLECTION 5", "[ZORV-PARSE-IDENTIFIER] expected identifier or quoted name, got '5' at 16..17"},
    {"SHOW COLLECTION", "[ZORV-PARSE-IDENTIFIER] expected identifier or quoted name, got '' at 15..15"},
    {"SHOW SHARD KEYS ON COLLECTION docs", "ShowShardKeys(docs)"},
    {"SHOW SHARD KEYS FOR x", "[ZORV-PARSE-EXPECTED] expected ON but got 'FOR' at 16..19"},
    {"SHOW TABLES",
     "[ZORV-PARSE-SYNTAX] expected COLLECTION, COLLECTIONS, QUOTAS, or SHARD KEYS after SHOW, "
     "got 'TABLES' at 5..11"},
    {"SHOW", "[ZORV-PARSE-SYNTAX] expected COLLECTION, COLLECTIONS, QUOTAS, or SHARD KEYS after SHOW, got '' at 4..4"},
    {"SELECT 1", "[ZORV-PARSE-STATEMENT] expected a ZORV statement keyword, got 'SELECT' at 0..6"},
    {"SHOW QUOTAS; !", "[ZORV-LEX-CHAR] Unexpected character '!' at 13..14"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTable, ::testing::ValuesIn(kScripts));

// Each "SHOW QUOTAS;" is 12 bytes, so 256 of them end at byte 3072. The 257th statement is
// refused, and the span is its SHOW keyword, 3072..3076.
TEST(Script, AtMost256Statements) {
    std::string text;
    for (int i = 0; i < 256; ++i) text += "SHOW QUOTAS;";
    auto ok = parse_script(text);
    ASSERT_TRUE(ok) << format_error(ok.error());
    EXPECT_EQ(ok->size(), 256u);
    const std::size_t last = text.size();
    text += "SHOW QUOTAS";
    auto too_many = parse_script(text);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(format_error(too_many.error()),
              "[ZORV-PARSE-STATEMENT-LIMIT] a script may contain at most 256 "
              "statements at " +
                  std::to_string(last) + ".." + std::to_string(last + 4));
}

// The single-statement entry point allows one trailing semicolon. A second semicolon, or a second
// statement, fails on the first extra token. Empty input fails with an empty span 0..0.
TEST(Statement, ExactlyOneStatementWithOneOptionalSemicolon) {
    EXPECT_TRUE(parse_statement("SHOW COLLECTIONS;"));
    auto trailing = parse_statement("SHOW COLLECTIONS;;");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(format_error(trailing.error()), "[ZORV-PARSE-TRAILING] unexpected trailing token ';' at 17..18");
    auto two = parse_statement("SHOW QUOTAS; SHOW QUOTAS");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().code, "ZORV-PARSE-TRAILING");
    auto empty = parse_statement("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(format_error(empty.error()), "[ZORV-PARSE-STATEMENT] expected a ZORV statement keyword, got '' at 0..0");
}

TEST(Statement, CopiesAreDeepAndEqual) {
    auto s = *parse_statement("SHOW COLLECTION docs");
    Statement copy = s;
    // Equality compares contents, so an untouched copy equals the original, while renaming the
    // copy makes them differ and leaves the original unchanged.
    EXPECT_EQ(copy, s);
    copy.get<StatementKind::ShowCollection>().name = "other";
    EXPECT_NE(copy, s);
    // statement_category gives each kind a display group; several kinds share a group, such as
    // both Delete and other mutations under "mutation".
    EXPECT_EQ(statement_category(StatementKind::Scroll), "SCROLL");
    EXPECT_EQ(statement_category(StatementKind::CreateIndex), "DDL");
    EXPECT_EQ(statement_category(StatementKind::DropIndex), "DROP");
    EXPECT_EQ(statement_category(StatementKind::ShowQuotas), "SHOW");
    EXPECT_EQ(statement_category(StatementKind::SetQuota), "SET QUOTA");
    EXPECT_EQ(statement_category(StatementKind::Delete), "mutation");
}

// Bare ? placeholders are numbered in order across every statement of one parse_script call (?0,
// then ?1). A separate parse_statement call starts again at ?0.
TEST(Script, PositionalPlaceholdersCountAcrossStatementsOfOneCall) {
    auto script = parse_script("QUERY [1, 2] FROM c LIMIT ?; QUERY [1, 2] FROM c LIMIT ?");
    ASSERT_TRUE(script) << format_error(script.error());
    EXPECT_EQ((*script)[0].get<StatementKind::Query>()->page.limit_param->text(), "?0");
    EXPECT_EQ((*script)[1].get<StatementKind::Query>()->page.limit_param->text(), "?1");
    auto again = parse_statement("QUERY [1, 2] FROM c LIMIT ?");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get<StatementKind::Query>()->page.limit_param->text(), "?0");
}

// The lex result is dereferenced without a check, so callers pass only text that lexes.
Parser parser_for(const std::string& text) { return Parser(text, *lex_all(text)); }

TEST(Cursor, WordsAndNames) {
    std::string text = "limit Foo 5 FLOAT * 'x'";
    Parser p = parser_for(text);
    // Word matching ignores case: "limit" matches LIMIT, Limit and LIMIT alike, and Foo matches
    // foo.
    EXPECT_TRUE(p.is_word("LIMIT"));
    EXPECT_TRUE(p.accept_word("Limit"));
    EXPECT_TRUE(p.is_word("foo"));
    EXPECT_TRUE(Parser::is_name_token(p.take_token()));
    EXPECT_FALSE(p.is_word("5"));
    EXPECT_FALSE(Parser::is_name_token(p.take_token()));
    EXPECT_FALSE(p.is_word("FLOAT"));  // FLOAT and INTEGER kinds are never words
    EXPECT_TRUE(Parser::is_name_token(p.current()));
    // The failure names the spelling that was asked for and spans the FLOAT token, 12..17. The
    // failed expectation consumes nothing, which is why the next take_token skips FLOAT.
    auto expected = p.expect_word("float");
    ASSERT_FALSE(expected);
    EXPECT_EQ(format_error(expected.error()), "[ZORV-PARSE-EXPECTED] expected float but got 'FLOAT' at 12..17");
    p.take_token();
    EXPECT_FALSE(Parser::is_name_token(p.take_token()));  // *
    EXPECT_FALSE(Parser::is_name_token(p.take_token()));  // STRING
    // The six tokens of "limit Foo 5 FLOAT * 'x'" are followed by an Eof token whose empty span
    // 23..23 sits at the text's length.
    EXPECT_EQ(p.take_token().kind, TokenKind::Eof);
    EXPECT_EQ(p.current().span, (Span{23, 23}));
    // Matching the synthetic EOF consumes nothing: the position stays at the end.
    EXPECT_TRUE(p.accept(TokenKind::Eof));
    EXPECT_TRUE(p.expect_token(TokenKind::Eof));
    // After Eof has been taken, the position stays at the token count, 6, however often Eof is
    // matched again.
    EXPECT_EQ(p.position(), 6u);
    // The string token's text is its contents without the quotes.
    EXPECT_EQ(p.previous().text, "x");
}

TEST(Cursor, ParamAndWait) {
    std::string text = ":name WAIT true WAIT 1";
    Parser p = parser_for(text);
    p.take_token();
    // The test takes the ':' token first, so parse_param starts on the name and returns it without
    // the colon.
    EXPECT_EQ(*p.parse_param(), "name");
    // A WAIT clause yields the optional bool. The second WAIT, followed by 1, fails on that 1 at
    // 21..22, because only true or false are accepted.
    EXPECT_EQ(*p.parse_wait_clause(), std::optional<bool>(true));
    auto bad = p.parse_wait_clause();
    ASSERT_FALSE(bad);
    EXPECT_EQ(format_error(bad.error()), "[ZORV-PARSE-BOOL] expected true or false at 21..22");
    // The name must follow the colon directly, as the text binder reads placeholders.
    std::string spaced = ": name";
    Parser s = parser_for(spaced);
    s.take_token();
    // The error spans the colon through the name, 0..6.
    EXPECT_EQ(format_error(s.parse_param().error()),
              "[ZORV-PARSE-PARAM] ':' does not start a placeholder here; write ':name' with the name right after ':' "
              "and a space or operator before ':' at 0..6");
    std::string five = ": 5";
    Parser q = parser_for(five);
    q.take_token();
    EXPECT_EQ(format_error(q.parse_param().error()),
              "[ZORV-PARSE-PARAM] expected parameter identifier after ':', found '5' at 2..3");
    std::string none = "LIMIT";
    // When no WAIT keyword is present, the clause parses as absent (nullopt) instead of failing.
    EXPECT_EQ(*parser_for(none).parse_wait_clause(), std::nullopt);
}

TEST(Cursor, NestingLimitIs128Levels) {
    std::string text = "(";
    Parser p = parser_for(text);
    std::vector<NestGuard> guards;
    // Each guard holds one level, and all 128 are kept alive in the vector so the levels stay
    // taken.
    for (int i = 0; i < 128; ++i) guards.push_back(*p.enter_nesting(p.current()));
    auto deeper = p.enter_nesting(p.current());
    ASSERT_FALSE(deeper);
    // The 129th request fails and spans the token it was given, here the "(" at 0..1.
    EXPECT_EQ(format_error(deeper.error()),
              "[ZORV-PARSE-NESTING] statement nests deeper than 128 levels; flatten the expression at 0..1");
    // Destroying one guard frees its level, so the next request succeeds again.
    guards.pop_back();
    EXPECT_TRUE(p.enter_nesting(p.current()));
}

TEST(Delimited, OpensNestsAndClosesAPair) {
    std::string text = "( [ x ) { }";
    Parser p = parser_for(text);
    // Opening consumes the opener and takes one nesting level, so the depth goes 1 and then 2 for
    // the inner pair.
    Delimited parens = *Delimited::open(p, TokenKind::LParen);
    EXPECT_EQ(parens.opener().span, (Span{0, 1}));
    EXPECT_EQ(p.depth(), 1u);
    {
        Delimited brackets = *Delimited::open(p, TokenKind::LBracket);
        EXPECT_EQ(p.depth(), 2u);
        p.take_token();  // x
        EXPECT_FALSE(brackets.at_close());
        auto wrong = brackets.close();
        ASSERT_FALSE(wrong);
        // The error names the expected closer kind and spans the token actually found, ')' at
        // 6..7. The failed close leaves ')' in place for parens.close().
        EXPECT_EQ(format_error(wrong.error()), "[ZORV-PARSE-EXPECTED] expected RBRACKET but got ')' at 6..7");
    }
    EXPECT_EQ(p.depth(), 1u);  // the level ends with the guard, closed or not
    EXPECT_TRUE(parens.close());
    auto not_an_opener = Delimited::open(p, TokenKind::LParen);
    ASSERT_FALSE(not_an_opener);
    // Opening on a token that is not the requested opener fails on the token found, '{' at 8..9.
    EXPECT_EQ(format_error(not_an_opener.error()), "[ZORV-PARSE-EXPECTED] expected LPAREN but got '{' at 8..9");
    Delimited braces = *Delimited::open_flat(p, TokenKind::LBrace);
    EXPECT_EQ(p.depth(), 1u);  // a flat pair takes no level
    EXPECT_TRUE(braces.accept_close());
    EXPECT_TRUE(p.at_end());
}

TEST(Delimited, CaseClosesWithEnd) {
    std::string text = "CASE x END";
    Parser p = parser_for(text);
    Delimited case_end = *Delimited::open(p, TokenKind::Case);
    // A pair opened by CASE expects END as its closer.
    EXPECT_EQ(case_end.closer(), TokenKind::End);
    p.take_token();
    EXPECT_TRUE(case_end.close());
}

// With 129 '(' and 128 levels held, the extra open fails. Its span is its own opener at 128..129,
// not the first parenthesis.
TEST(Delimited, TheOpenerPastTheLimitCarriesTheNestingError) {
    std::string text = std::string(129, '(');
    Parser p = parser_for(text);
    std::vector<Delimited> levels;
    for (int i = 0; i < 128; ++i) levels.push_back(*Delimited::open(p, TokenKind::LParen));
    auto deeper = Delimited::open(p, TokenKind::LParen);
    ASSERT_FALSE(deeper);
    EXPECT_EQ(format_error(deeper.error()),
              "[ZORV-PARSE-NESTING] statement nests deeper than 128 levels; flatten the expression at 128..129");
}

TEST(EnumeratedWords, TiersDatatypesIndexTypes) {
    // Storage tier names match regardless of case, and an unknown tier gives nullopt instead of an
    // error.
    EXPECT_EQ(parse_storage_tier("Cached"), StorageTier::Cached);
    EXPECT_EQ(parse_storage_tier("warm"), std::nullopt);
    // Datatype lookup accepts short forms in either case, such as F16 and t4, and empty text gives
    // nullopt.
    EXPECT_EQ(parse_vector_datatype("F16"), VectorDatatype::Float16);
    EXPECT_EQ(parse_vector_datatype("t4"), VectorDatatype::Turbo4);
    EXPECT_EQ(parse_vector_datatype(""), std::nullopt);
    // Index type names are checked as given: "datetime" is accepted and "Keyword" is refused.
    EXPECT_TRUE(is_index_type_name("datetime"));
    EXPECT_FALSE(is_index_type_name("Keyword"));
}

}  // namespace script_test
}  // namespace
}  // namespace zorv::core
