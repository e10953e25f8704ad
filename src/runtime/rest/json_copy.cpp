/*
 * Copies a simdjson element into an owned plan::JsonValue. It recurses through lists and objects,
 * counting how many containers enclose each value, so a payload nested beyond
 * core::max_nesting_depth yields nothing instead of a copy.
 */
#include "runtime/rest/json_copy.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/nesting.h"

namespace zorv::runtime::rest {

namespace {

// A list or object at `depth` is itself on level depth + 1.
std::optional<plan::JsonValue> copy_at(simdjson::dom::element element,
                                       std::size_t depth) {  // NOLINT(misc-no-recursion)
    using simdjson::dom::element_type;
    switch (element.type()) {
        case element_type::NULL_VALUE: return plan::JsonValue(nullptr);
        case element_type::BOOL: return plan::JsonValue(element.get_bool().value_unsafe());
        case element_type::INT64: {
            const std::int64_t n = element.get_int64().value_unsafe();
            // Non-negative integers are stored unsigned, so 5 is the same value whether the parser
            // typed it INT64 or UINT64.
            if (n >= 0) return plan::JsonValue(static_cast<std::uint64_t>(n));
            return plan::JsonValue(n);
        }
        case element_type::UINT64: return plan::JsonValue(element.get_uint64().value_unsafe());
        case element_type::DOUBLE: return plan::JsonValue(element.get_double().value_unsafe());
        case element_type::STRING: return plan::JsonValue(std::string(element.get_string().value_unsafe()));
        case element_type::ARRAY: {
            // Since depth counts enclosing containers, a list at depth d is on level d + 1. One at
            // depth max_nesting_depth would be one level past the limit.
            if (depth >= core::max_nesting_depth) return std::nullopt;
            plan::JsonArray items;
            for (auto item : simdjson::dom::array(element)) {
                auto copy = copy_at(item, depth + 1);
                // One too-deep value anywhere inside empties the whole copy.
                if (!copy) return std::nullopt;
                items.push_back(std::move(*copy));
            }
            return plan::JsonValue(std::move(items));
        }
        case element_type::OBJECT: {
            if (depth >= core::max_nesting_depth) return std::nullopt;
            plan::JsonObject members;
            for (auto member : simdjson::dom::object(element)) {
                auto copy = copy_at(member.value, depth + 1);
                if (!copy) return std::nullopt;
                // A key repeated in the object keeps its last value.
                members.insert_or_assign(std::string(member.key), std::move(*copy));
            }
            return plan::JsonValue(std::move(members));
        }
    }
    // Any element type outside the cases above gives nothing.
    return std::nullopt;
}

}  // namespace

std::optional<plan::JsonValue> copy_json_value(simdjson::dom::element element, std::size_t depth) {
    return copy_at(element, depth);
}

}  // namespace zorv::runtime::rest
