#include "core/params/neighbours.h"

#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/lexer.h"
#include "core/parser/parser.h"
#include "core/quoting.h"
#include "core/text.h"

namespace zorv::core {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_word_part(char c) { return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '$'; }

// Bytes that are whole tokens, or blanks, whatever value stands beside them: no value starts with
// '=' or '.', so no "<=" or "a[].b" can form across the boundary.
bool inert_before(char c) {
    switch (c) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case ',':
        case ';':
        case '*':
        case '+':
        case '/':
        case '=':
        case '<':
        case '>': return true;
        default: return is_blank(c);
    }
}

// After a value (which ends in a quote, a bracket, a digit or a letter) a colon never opens a
// placeholder and a minus never joins it.
bool inert_after(char c) { return c == ':' || c == '-' || inert_before(c); }

struct Boundary {
    std::size_t at;
    std::size_t splice;
};

// Where a value meets a byte that might join it; only these need the lexer.
std::vector<Boundary> open_boundaries(std::string_view bound, const SpliceMap& splices) {
    std::vector<Boundary> out;
    for (std::size_t k = 0; k < splices.size(); ++k) {
        const auto start = static_cast<std::size_t>(splices[k].bound_start);
        const auto end = static_cast<std::size_t>(splices[k].bound_end);
        if (start > 0 && !inert_before(bound[start - 1])) out.push_back(Boundary{start, k});
        if (end < bound.size() && !inert_after(bound[end])) out.push_back(Boundary{end, k});
    }
    return out;
}

// The first splice a token of `bound` (or the text a lexing error covers) runs across. A minus that
// the parser's tokens split off a number after an operand is a token of its own ("$score -:w"
// bound to 5 reads "$score - 5", as the placeholder does).
std::optional<std::size_t> first_straddled(std::string_view bound, const std::vector<Boundary>& boundaries) {
    Lexer lexer(bound);
    std::size_t next = 0;
    std::optional<TokenKind> previous;
    while (next < boundaries.size()) {
        Result<Token> token = lexer.next_token();
        if (token && token->kind == TokenKind::Eof) return std::nullopt;
        Span span = token ? token->span : token.error().span.value_or(Span{bound.size(), bound.size()});
        if (token && token->text.size() > 1 && token->text.front() == '-' && token->is_number() && previous &&
            splits_minus_after(*previous)) {
            ++span.start;
        }
        while (next < boundaries.size() && boundaries[next].at <= span.start) ++next;
        if (next < boundaries.size() && boundaries[next].at < span.end) return boundaries[next].splice;
        if (!token) return std::nullopt;  // the parser stops here too, before any later value
        previous = token->kind;
    }
    return std::nullopt;
}

// A value written right after a colon whose name it would become (":?" bound to true reads ":true").
std::optional<std::size_t> first_named_by_colon(std::string_view bound, const SpliceMap& splices) {
    for (std::size_t k = 0; k < splices.size(); ++k) {
        const auto start = static_cast<std::size_t>(splices[k].bound_start);
        if (start > 0 && bound[start - 1] == ':' && named_placeholder_end(bound, start - 1)) return k;
    }
    return std::nullopt;
}

std::string merged_message(std::string_view text, const Splice& splice) {
    const std::string placeholder(text.substr(splice.text_start, splice.text_end - splice.text_start));
    return "the value of '" + placeholder +
           "' would run into the text beside it and read as one token with it; put a space between the "
           "placeholder and its neighbour";
}

// The caller's text with its placeholders is what a parsed statement reads: refuse with its code.
ZorvError merged_value_error(std::string_view text, const Splice& splice,
                             const Result<std::vector<Statement>>& parsed) {
    const Span span{splice.text_start, splice.text_end};
    if (parsed) return make_error(Diag::ParseParam, merged_message(text, splice), span);
    return ZorvError(parsed.error().code, merged_message(text, splice), parsed.error().kind, span);
}

// A placeholder written against its neighbour in a text that does not parse at that placeholder or
// right beside it: the parser refuses the text there whatever the value, so the value is refused
// there too.
std::optional<std::size_t> refused_glued(const Result<std::vector<Statement>>& parsed, const SpliceMap& splices,
                                         const std::vector<Boundary>& boundaries) {
    if (parsed || !parsed.error().span) return std::nullopt;
    const Span at = *parsed.error().span;
    for (const Boundary& boundary : boundaries) {
        const Splice& s = splices[boundary.splice];
        if (at.start <= s.text_end && s.text_start <= at.end) return boundary.splice;
    }
    return std::nullopt;
}

}  // namespace

Result<void> check_value_neighbours(std::string_view text, std::string_view bound, const SpliceMap& splices) {
    const std::vector<Boundary> boundaries = open_boundaries(bound, splices);
    if (boundaries.empty()) return {};
    std::optional<std::size_t> merged = first_straddled(bound, boundaries);
    if (std::optional<std::size_t> named = first_named_by_colon(bound, splices)) {
        if (!merged || *named < *merged) merged = named;
    }
    const Result<std::vector<Statement>> parsed = parse_script(text);
    if (!merged) merged = refused_glued(parsed, splices, boundaries);
    if (!merged) return {};
    return std::unexpected(merged_value_error(text, splices[*merged], parsed));
}

std::optional<ZorvError> object_key_colon_error(std::string_view text, std::size_t colon, std::size_t end) {
    // Cheap shape test first, "{" or "," then a key then blanks; the parser decides.
    std::size_t j = colon;
    if (j == 0 || !is_blank(text[j - 1])) return std::nullopt;
    while (j > 0 && is_blank(text[j - 1])) --j;
    if (j == 0) return std::nullopt;
    const char last = text[j - 1];
    if (last == '\'' || last == '"' || last == '`') {
        --j;
        while (j > 0 && text[j - 1] != last) --j;
        if (j == 0) return std::nullopt;
        --j;
    } else if (is_word_part(last)) {
        while (j > 0 && (is_word_part(text[j - 1]) || text[j - 1] == '.')) --j;
    } else {
        return std::nullopt;
    }
    while (j > 0 && is_blank(text[j - 1])) --j;
    if (j == 0 || (text[j - 1] != '{' && text[j - 1] != ',')) return std::nullopt;
    Result<std::vector<Statement>> parsed = parse_script(text);
    if (parsed) return std::nullopt;
    ZorvError& refusal = parsed.error();
    if (refusal.code != diag_code(Diag::ParseParam) || refusal.span != Span{colon, end}) return std::nullopt;
    return std::move(refusal);
}

}  // namespace zorv::core
