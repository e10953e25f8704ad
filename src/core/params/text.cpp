/*
 * Binds parameter values into statement text by writing each value's text in place of its
 * placeholder. The two scanners, named and positional, walk the caller's text. They skip quoted
 * regions and "--" comments, render each value through render_literal, and record each insertion
 * in a SpliceMap so that errors can be pointed back at the caller's placeholder. Before scanning,
 * slots_for computes placeholder slots only when some value could need them: a number-like text in
 * a formula, or an empty list for rows. After scanning, check_value_neighbours refuses values that
 * fuse with the characters beside them, and leftover positional values are refused.
 */
#include "core/params/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ranges>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/fmt/sink.h"
#include "core/fmt/values.h"
#include "core/params/ast.h"
#include "core/params/neighbours.h"
#include "core/params/render.h"
#include "core/params/scan.h"
#include "core/params/text_slots.h"
#include "core/parser/mutation.h"
#include "core/quoting.h"
#include "core/text.h"

namespace zorv::core {
namespace {

// The message matches the tree binder's but carries no span; render_at adds the placeholder's span
// afterwards.
Result<void> non_finite(double value) {
    return fail(Diag::BindTypeMismatch, "cannot bind non-finite float value '" + float_debug(value) + "'");
}

// The printer drops NUL from strings; binding must not change a value silently, so it refuses.
Result<void> check_no_nul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return fail(Diag::BindTypeMismatch, "cannot bind a string containing U+0000; remove the NUL character");
    }
    return {};
}

// Appends the value's text to out. On failure, out may already hold a partial rendering, and
// render_literal then returns only the error.
Result<void> render_into(std::string& out, const Literal& value) {
    switch (value.kind()) {
        case Literal::Kind::Str:
            ZORV_CHECK(check_no_nul(value.as_str()));
            // Strings are single-quoted, with escape_string_literal applied to the content.
            out += '\'';
            out += escape_string_literal(value.as_str());
            out += '\'';
            return {};
        // Negative integers begin with '-', which splice keeps apart from a '-' already in the
        // text.
        case Literal::Kind::Int: out += std::to_string(value.as_int()); return {};
        case Literal::Kind::UInt: out += std::to_string(value.as_uint()); return {};
        case Literal::Kind::Float:
            if (!std::isfinite(value.as_float())) return non_finite(value.as_float());
            out += float_debug(value.as_float());
            return {};
        case Literal::Kind::Bool: out += value.as_bool() ? "true" : "false"; return {};
        case Literal::Kind::Null: out += "null"; return {};
        case Literal::Kind::Dict: {
            out += '{';
            bool first = true;
            for (const LiteralEntry& entry : value.as_dict()) {
                if (!first) out += ", ";
                first = false;
                ZORV_CHECK(check_no_nul(entry.first));
                // A key that is a plain identifier is written bare; any other key is quoted with
                // quote_string.
                out += is_plain_identifier(entry.first) ? entry.first : quote_string(entry.first);
                out += ": ";
                ZORV_CHECK(render_into(out, entry.second));
            }
            out += '}';
            return {};
        }
        case Literal::Kind::List: {
            out += '[';
            bool first = true;
            for (const Literal& item : value.as_list()) {
                if (!first) out += ", ";
                first = false;
                ZORV_CHECK(render_into(out, item));
            }
            out += ']';
            return {};
        }
        case Literal::Kind::F32Array: {
            const auto& items = value.as_f32_array();
            // The reservation is a size guess of 13 bytes per item plus the two brackets; the
            // string still grows past it if needed.
            out.reserve(out.size() + items.size() * 13 + 2);
            out += '[';
            bool first = true;
            TextSink sink(out);  // writes in place: no string per item
            for (float item : items) {
                // A non-finite item stops rendering partway through the array.
                if (!std::isfinite(item)) return non_finite(item);
                if (!first) out += ", ";
                first = false;
                sink.f32(item);
            }
            out += ']';
            return {};
        }
        // Parameter values are written back as placeholders. The scan has already moved past this
        // spot, so they are not bound again here.
        case Literal::Kind::Param: out += ":" + value.as_param().name; return {};
        case Literal::Kind::PositionalParam: out += '?'; return {};
    }
    // This is reached only for a kind outside the listed ones, and nothing is written.
    return {};
}

// A value that cannot be written refuses the placeholder it was meant for.
Result<std::string> render_at(const Literal& value, Span placeholder) {
    // An error that already carries a span keeps it. Only a spanless one, such as a NUL or
    // non-finite refusal, gets the placeholder's span.
    Result<std::string> rendered = render_literal(value);
    if (!rendered && !rendered.error().span) rendered.error().span = placeholder;
    return rendered;
}

bool holds(const std::vector<std::uint64_t>& starts, std::uint64_t start) {
    // Precondition: starts must be sorted ascending, because binary_search relies on it.
    return std::binary_search(starts.begin(), starts.end(), start);
}

// Only an empty List counts; an empty F32Array or Dict does not.
bool is_empty_list(const Literal& value) { return value.is(Literal::Kind::List) && value.as_list().empty(); }

// The slots that binding into text must know, and the first placeholder of rows it bound to "[]".
struct SlotUse {
    TextSlots slots;
    // This is set once, at the first placeholder of rows bound to an empty list; later ones leave
    // it as it is.
    std::optional<Span> empty_rows;
};

// In a formula a text that reads as a number binds as that number, as binding into a statement makes
// it; written as a quoted text it would read as a field name.
Result<std::string> render_in_place(const Literal& value, Span placeholder, SlotUse& use) {
    // Example: a value for which formula_text_number gives 2.5 is written as the float 2.5 rather
    // than as quoted text.
    if (holds(use.slots.formula_terms, placeholder.start)) {
        if (std::optional<double> number = formula_text_number(value)) {
            return render_at(Literal::f64(*number), placeholder);
        }
    }
    // The empty list is still rendered as "[]", so binding goes on, and the refusal comes later
    // from the caller.
    if (!use.empty_rows && holds(use.slots.rows, placeholder.start) && is_empty_list(value)) {
        use.empty_rows = placeholder;
    }
    return render_at(value, placeholder);
}

// A minus sign before a negative value would read as a comment: keep them apart. Records where the
// value went, which the neighbour check and error spans need.
void splice(std::string& out, const std::string& rendered, Span placeholder, SpliceMap& splices) {
    const std::size_t start = out.size();
    // Example: in "a-:x" with x bound to -1, plain splicing would give "a--1", which reads as a
    // comment, so a space makes it "a- -1". start is taken before the space, so the splice also
    // covers it.
    if (!rendered.empty() && rendered.front() == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += rendered;
    splices.push_back(Splice{start, out.size(), placeholder.start, placeholder.end});
}

// Steps over quoted regions and "--" comments; returns the next position to look at, or nullopt
// when the byte at `i` is an ordinary one.
std::optional<std::size_t> skip_region(std::string_view text, std::size_t i) {
    if (std::optional<std::size_t> end = scan_placeholder_text(text, i)) return end;
    if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '-') {
        // The comment runs up to the newline, and the newline itself is scanned next. With no
        // newline, the comment runs to the end of the text.
        const std::size_t lf = text.find('\n', i);
        return lf == std::string_view::npos ? text.size() : lf;
    }
    return std::nullopt;
}

// An error at one placeholder comes after any earlier value that runs into its neighbours: both are
// reported in text order. `pending` is the text between the last value and the placeholder.
ZorvError after_merged_values(std::string_view text, std::string& out, std::string_view pending,
                              const SpliceMap& splices, ZorvError error) {
    // The text up to the failing placeholder is added first, so the check sees the right-hand
    // neighbour of every earlier value. out is left changed.
    out.append(pending);
    // A merge error is returned instead of `error` because it lies earlier in the text.
    if (Result<void> merged = check_value_neighbours(text, out, splices); !merged) return std::move(merged).error();
    return error;
}

// The scan is a single pass. copied marks how much of text is already in out, and i is the scan
// position. The text between them is copied only when a value is spliced, when a refusal happens,
// or at the end.
Result<std::string> bind_named_text(std::string_view text, const FlatParams& map, SpliceMap& splices, SlotUse& slots) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t i = 0;
    const auto refuse = [&](ZorvError error) {
        return std::unexpected(
            after_merged_values(text, out, text.substr(copied, i - copied), splices, std::move(error)));
    };
    while (i < text.size()) {
        if (std::optional<std::size_t> next = skip_region(text, i)) {
            i = *next;
            continue;
        }
        const char c = text[i];
        // A "?" outside quotes and comments means positional style mixed into named text, and the
        // first one stops binding.
        if (c == '?') return refuse(mixed_style_error(true, Span{i, i + 1}));
        // named_placeholder_end returns nullopt for a ':' that starts no placeholder, and that
        // colon stays ordinary text.
        const std::optional<std::size_t> named_end = c == ':' ? named_placeholder_end(text, i) : std::nullopt;
        if (!named_end) {
            ++i;
            continue;
        }
        const std::size_t end = *named_end;
        // This refusal comes before the value is looked up, so it wins even when the name is
        // missing.
        if (std::optional<ZorvError> key_colon = object_key_colon_error(text, i, end)) {
            return refuse(std::move(*key_colon));
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        const Span span{i, end};
        auto found = map.find(name);
        if (found == map.end()) {
            return refuse(make_error(Diag::BindMissingParam,
                                     "missing value for named parameter ':" + std::string(name) + "'", span));
        }
        // Null is refused here even though render_into could write it.
        if (found->second.is(Literal::Kind::Null)) {
            return refuse(
                make_error(Diag::BindNullParam,
                           "parameter ':" + std::string(name) +
                               "' is null; ZORV cannot bind null \xE2\x80\x94 pass a concrete value or remove "
                               "the placeholder",
                           span));
        }
        Result<std::string> rendered = render_in_place(found->second, span, slots);
        if (!rendered) return refuse(std::move(rendered).error());
        // The preceding text is copied only after rendering succeeds; on refusal, refuse appends
        // it itself.
        out.append(text.substr(copied, i - copied));
        splice(out, *rendered, span, splices);
        // Scanning resumes after the placeholder, so a value's own text is never scanned again.
        copied = end;
        i = end;
    }
    out.append(text.substr(copied));
    // Once every value is in place, the whole bound text is checked for merged values.
    ZORV_CHECK(check_value_neighbours(text, out, splices));
    return out;
}

}  // namespace

Result<std::string> render_literal(const Literal& value) {
    std::string out;
    ZORV_CHECK(render_into(out, value));
    return out;
}

namespace {

// used counts the values consumed so far. The n-th "?" in scan order takes items[n-1], and the
// stated indexes play no part.
Result<std::string> bind_positional_into(std::string_view text, const LiteralList& items, SpliceMap& splices,
                                         SlotUse& slots) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t used = 0;
    std::size_t i = 0;
    const auto refuse = [&](ZorvError error) {
        return std::unexpected(
            after_merged_values(text, out, text.substr(copied, i - copied), splices, std::move(error)));
    };
    while (i < text.size()) {
        if (std::optional<std::size_t> next = skip_region(text, i)) {
            i = *next;
            continue;
        }
        const char c = text[i];
        if (c == ':') {
            // A named placeholder in positional text is refused as mixed style, unless it stands
            // in an object key's place, which produces that error first.
            if (std::optional<std::size_t> named_end = named_placeholder_end(text, i)) {
                if (std::optional<ZorvError> key_colon = object_key_colon_error(text, i, *named_end)) {
                    return refuse(std::move(*key_colon));
                }
                return refuse(mixed_style_error(false, Span{i, *named_end}));
            }
        }
        if (c != '?') {
            ++i;
            continue;
        }
        const Span span{i, i + 1};
        // Example: with three "?" and two values, binding fails at the third with "?3 (only 2
        // parameter(s) provided)".
        if (used >= items.size()) {
            return refuse(make_error(Diag::BindMissingParam,
                                     "missing value for positional parameter ?" + std::to_string(used + 1) + " (only " +
                                         std::to_string(items.size()) + " parameter(s) provided)",
                                     span));
        }
        if (items[used].is(Literal::Kind::Null)) {
            return refuse(make_error(Diag::BindNullParam,
                                     "positional parameter ?" + std::to_string(used + 1) +
                                         " is null; ZORV cannot bind null \xE2\x80\x94 pass a concrete value or remove "
                                         "the placeholder",
                                     span));
        }
        Result<std::string> rendered = render_in_place(items[used], span, slots);
        if (!rendered) return refuse(std::move(rendered).error());
        out.append(text.substr(copied, i - copied));
        splice(out, *rendered, span, splices);
        ++used;
        // A "?" is one byte, so the scan continues just after it.
        copied = i + 1;
        i = copied;
    }
    out.append(text.substr(copied));
    // The neighbour check comes before the unused-value check, so a merged value is reported even
    // when values are left over.
    ZORV_CHECK(check_value_neighbours(text, out, splices));
    // These are the same messages check_positional_used gives for the tree road.
    if (used < items.size()) {
        if (used == 0) {
            return fail(Diag::BindUnusedParams, "no '?' placeholders found in query, but " +
                                                    std::to_string(items.size()) +
                                                    " positional parameters were supplied");
        }
        return fail(Diag::BindUnusedParams, "too many positional parameters provided: bound " + std::to_string(used) +
                                                ", but " + std::to_string(items.size()) + " were supplied");
    }
    return out;
}

bool mentions(std::string_view text, std::string_view lower_word) {
    // This is a case-insensitive substring search. lower_word must already be lowercase, because
    // only text is lowered.
    return std::search(text.begin(), text.end(), lower_word.begin(), lower_word.end(),
                       [](char a, char b) { return ascii_lower(a) == b; }) != text.end();
}

bool reads_as_number(const Literal& value) { return formula_text_number(value).has_value(); }

// The slots take a parse: only for values that they change, in a text where they may stand. Rows
// only when asked: a text that is parsed next meets the parser's own refusal of "[]" there.
template <class Values>
SlotUse slots_for(std::string_view text, const Values& values, bool rows_wanted) {
    // Computing slots costs a parse, so it runs only when it could change something. If no value
    // reads as a number and none is "[]", the slots stay empty and render_in_place writes each
    // value as it is. A word matched inside a string only costs that parse.
    const bool formula = mentions(text, "formula") && std::ranges::any_of(values, reads_as_number);
    const bool rows = rows_wanted && std::ranges::any_of(values, is_empty_list) && mentions(text, "values");
    return SlotUse{formula || rows ? placeholder_text_slots(text) : TextSlots{}, std::nullopt};
}

// With `empty_rows`, the first placeholder of rows bound to an empty list is put there.
Result<std::string> bind_any_text(std::string_view text, const Literal& params, SpliceMap& splices,
                                  std::optional<Span>* empty_rows) {
    // Named params are flattened first, and a failure there ends binding before any scan.
    SlotUse use;
    Result<std::string> bound;
    if (params.is(Literal::Kind::Dict)) {
        FlatParams map;
        ZORV_CHECK(flatten_params(params.as_dict(), "", map));
        use = slots_for(text, map | std::views::values, empty_rows != nullptr);
        bound = bind_named_text(text, map, splices, use);
    } else if (params.is(Literal::Kind::List)) {
        use = slots_for(text, params.as_list(), empty_rows != nullptr);
        bound = bind_positional_into(text, params.as_list(), splices, use);
    } else {
        // Any other params kind, such as a scalar or null, is refused.
        return fail(Diag::BindInvalidParams,
                    "params must be an object for named parameters (:name) or an array for positional parameters "
                    "(?)");
    }
    // This is set even when binding failed, but bind_text_params returns the error before reading
    // it.
    if (empty_rows != nullptr) *empty_rows = use.empty_rows;
    return bound;
}

}  // namespace

Result<std::string> bind_positional_text(std::string_view text, const LiteralList& items) {
    SpliceMap splices;
    // Rows are not asked for, so an empty list bound to rows is written as "[]" and is not refused
    // here.
    SlotUse use = slots_for(text, items, false);
    return bind_positional_into(text, items, splices, use);
}

Result<std::string> bind_text_params(std::string_view text, const Literal& params, bool truncate_vectors) {
    SpliceMap splices;
    std::optional<Span> empty_rows;
    std::string bound = ZORV_TRY(bind_any_text(text, params, splices, &empty_rows));
    // Not parsed here: an empty list of rows is refused as parsing the text would refuse it.
    if (empty_rows) return std::unexpected(no_rows_error(*empty_rows));
    // Truncation comes only after binding and the empty-rows refusal have succeeded, and 2 is
    // passed as its argument.
    if (truncate_vectors) return truncate_vector_literals(bound, 2);
    return bound;
}

Result<BoundText> bind_text_params_mapped(std::string_view text, const Literal& params) {
    BoundText bound;
    // The text is parsed next, which refuses an empty list of rows where it stands.
    bound.text = ZORV_TRY(bind_any_text(text, params, bound.splices, nullptr));
    return bound;
}

}  // namespace zorv::core
