// Quoted text as the lexer reads it: where a quoted region ends, and how its escapes resolve.
// The lexer, the parser and the parameter renderer all go through these rules, so a string means
// the same thing to each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::core {

enum class QuoteStyle : std::uint8_t {
    Single,        // '...': backslash escapes, and '' for one quote
    Double,        // "...": backslash escapes
    TripleSingle,  // '''...''': verbatim
    TripleDouble,  // """...""": verbatim
    Backtick,      // `...`: verbatim
    Raw,           // r'...' or r"...": verbatim
};

constexpr bool resolves_escapes(QuoteStyle style) { return style == QuoteStyle::Single || style == QuoteStyle::Double; }

struct QuotedRegion {
    QuoteStyle style;
    std::size_t text_begin;  // the content between the delimiters, escapes unresolved
    std::size_t text_end;
    std::size_t end;  // just past the closing delimiter; the text size when unclosed
    bool closed;
};

// The quoted region opening at `p`, or nullopt when no quote opens there. A triple quote without
// its closing triple reads as a single-quoted region; a backslash always takes the next byte.
std::optional<QuotedRegion> scan_quoted(std::string_view text, std::size_t p);

// The style of a whole quoted lexeme as scan_quoted delimited it.
QuoteStyle quote_style_of(std::string_view lexeme);

// Where a ":name" placeholder that opens with the colon at `colon` ends (just past the name), or
// nullopt when that colon opens none: the name must follow the colon directly (a letter or "_",
// then letters, digits and "_", a dot continuing it before a letter or "_"), and the colon must not
// touch a word, number, quote, "]", "}", "_", "$" or backtick before it. The text binder and the
// parser both read placeholders by this rule.
std::optional<std::size_t> named_placeholder_end(std::string_view text, std::size_t colon);

// What `\c` stands for, or nullopt when it is no escape.
std::optional<char> escape_value(char c);

// The content of a region of `style` with its escapes resolved; on an unknown escape, the offset in
// `content` of the byte after its backslash.
std::expected<std::string, std::size_t> resolve_escapes(QuoteStyle style, std::string_view content);

}  // namespace zorv::core
