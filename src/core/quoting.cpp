/*
 * Finds where a quoted region opening at an offset ends, and turns its content into the string it
 * stands for. scan_quoted picks the style from the opening bytes. It tries a closing triple first,
 * then uses scan_escaped for quotes that take escapes, or scan_verbatim for backtick and raw
 * regions. A region holds only offsets, so callers slice text[text_begin, text_end) and pass that
 * slice, with its style, to resolve_escapes. named_placeholder_end is a separate scan for ":name"
 * placeholders.
 */
#include "core/quoting.h"

#include <cstring>
#include <optional>

namespace zorv::core {
namespace {

// Single or double quotes: up to the unescaped closing quote.
QuotedRegion scan_escaped(std::string_view text, std::size_t p, char quote) {
    const std::size_t n = text.size();
    const QuoteStyle style = quote == '\'' ? QuoteStyle::Single : QuoteStyle::Double;
    std::size_t i = p + 1;
    while (i < n) {
        const char c = text[i];
        if (c == '\\') {
            // A backslash as the last byte cannot escape anything, so the loop stops and the
            // region is unclosed, with that backslash kept in its content.
            if (i + 1 >= n) break;
            i += 2;
        } else if (c == quote) {
            // Only single quotes read a doubled quote as content. In 'it''s' the quote at 3 is
            // followed by one at 4, so the scan moves to 5 and closes at 6, giving content 1..6
            // and end 7. A doubled double quote closes the region at its first quote.
            if (quote == '\'' && i + 1 < n && text[i + 1] == '\'') {
                i += 2;  // '' stands for one quote
                continue;
            }
            return QuotedRegion{style, p + 1, i, i + 1, true};
        } else {
            ++i;
        }
    }
    return QuotedRegion{style, p + 1, n, n, false};
}

// Backtick and raw regions: up to the next closing character, no escapes.
QuotedRegion scan_verbatim(std::string_view text, std::size_t text_begin, char close, QuoteStyle style) {
    const std::size_t n = text.size();
    const void* hit = text_begin < n ? std::memchr(text.data() + text_begin, close, n - text_begin) : nullptr;
    if (hit == nullptr) return QuotedRegion{style, text_begin, n, n, false};
    const auto close_at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    return QuotedRegion{style, text_begin, close_at, close_at + 1, true};
}

}  // namespace

std::optional<QuotedRegion> scan_quoted(std::string_view text, std::size_t p) {
    const std::size_t n = text.size();
    if (p >= n) return std::nullopt;
    const char c = text[p];
    if (c == '\'' || c == '"') {
        const char triple[3] = {c, c, c};
        // A triple is kept only when its closing triple exists; otherwise the same bytes go
        // through scan_escaped. So """abc gives an empty, closed double-quoted region with end 2,
        // and '''abc reads the two quotes after the opener as one escaped quote.
        if (n - p >= 3 && std::memcmp(text.data() + p, triple, 3) == 0) {
            const std::size_t close_at = text.find(std::string_view(triple, 3), p + 3);
            if (close_at != std::string_view::npos) {
                const QuoteStyle style = c == '\'' ? QuoteStyle::TripleSingle : QuoteStyle::TripleDouble;
                return QuotedRegion{style, p + 3, close_at, close_at + 3, true};
            }
        }
        return scan_escaped(text, p, c);
    }
    if (c == '`') return scan_verbatim(text, p + 1, '`', QuoteStyle::Backtick);
    // An 'r' opens a raw region only when a quote follows it directly, and the region ends at the
    // next byte equal to that quote: r'a"b' has content a"b.
    if (c == 'r' && p + 1 < n && (text[p + 1] == '\'' || text[p + 1] == '"')) {
        return scan_verbatim(text, p + 2, text[p + 1], QuoteStyle::Raw);
    }
    return std::nullopt;
}

QuoteStyle quote_style_of(std::string_view lexeme) {
    if (lexeme.empty()) return QuoteStyle::Raw;
    const char first = lexeme.front();
    if (first == 'r') return QuoteStyle::Raw;
    if (first == '`') return QuoteStyle::Backtick;
    const bool single = first == '\'';
    // A lexeme is triple only if it has room for both delimiters (6 bytes) and its last three
    // bytes repeat its first three. So '''a''' is TripleSingle, while '' stays Single. Any other
    // first byte falls to Double.
    if (lexeme.size() >= 6 && lexeme[1] == first && lexeme[2] == first &&
        lexeme.substr(lexeme.size() - 3) == lexeme.substr(0, 3)) {
        return single ? QuoteStyle::TripleSingle : QuoteStyle::TripleDouble;
    }
    return single ? QuoteStyle::Single : QuoteStyle::Double;
}

std::optional<char> escape_value(char c) {
    switch (c) {
        case '\\': return '\\';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case '"': return '"';
        case '\'': return '\'';
        case '$': return '$';
        default: return std::nullopt;
    }
}

std::expected<std::string, std::size_t> resolve_escapes(QuoteStyle style, std::string_view content) {
    if (!resolves_escapes(style)) return std::string(content);
    const bool single = style == QuoteStyle::Single;
    const bool plain = content.find('\\') == std::string_view::npos &&
                       (!single || content.find("''") == std::string_view::npos);
    if (plain) return std::string(content);
    std::string out;
    out.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        // A lone trailing backslash, which an unclosed region can end with, falls to the last
        // branch and is kept. An unknown escape reports the escaped byte's offset: for a\qb that
        // is 2.
        if (c == '\\' && i + 1 < content.size()) {
            std::optional<char> value = escape_value(content[i + 1]);
            if (!value) return std::unexpected(i + 1);
            out += *value;
            ++i;
        } else if (single && c == '\'' && i + 1 < content.size() && content[i + 1] == '\'') {
            out += '\'';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_part(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::size_t> named_placeholder_end(std::string_view text, std::size_t colon) {
    if (colon + 1 >= text.size() || text[colon] != ':' || !is_name_start(text[colon + 1])) return std::nullopt;
    if (colon > 0) {
        const char before = text[colon - 1];
        // The colon must not directly follow a name byte, so "a:b" has no placeholder. A colon
        // before it does not block one, so in "x::y" the second colon opens ":y".
        if (is_name_part(before)) return std::nullopt;
        switch (before) {
            case '"':
            case '$':
            case '\'':
            case ']':
            case '`':
            case '}': return std::nullopt;
            default: break;
        }
    }
    std::size_t i = colon + 1;
    for (;;) {
        while (i < text.size() && is_name_part(text[i])) ++i;
        // A dot continues the name only before a name start. ":user.id" ends at 8, while ":a." and
        // ":a.1" both end at 2, leaving the dot out.
        if (i + 1 < text.size() && text[i] == '.' && is_name_start(text[i + 1])) {
            ++i;
            continue;
        }
        return i;
    }
}

}  // namespace zorv::core
