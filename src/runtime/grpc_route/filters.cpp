/*
 * Translates the plan's filter tree into protobuf Filter and Condition messages for the gRPC path.
 * Each public entry point builds an empty message and fills it through the *_into helpers. These
 * recurse: a filter becomes clauses or a single must condition, a condition dispatches on its
 * kind, and a field condition fills its match, range, geo, count and emptiness parts. Values the
 * messages cannot carry are refused with a diagnostic instead of being sent: non-integral float
 * matches, mixed string and number IN lists, text range bounds, and rings with too few points.
 * Unbound placeholders in a match are handed to plan::unbound_placeholder, which does not return.
 */
#include "runtime/grpc_route/filters.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "core/diagnostics.h"
#include "core/text.h"
#include "plan/datetime.h"
#include "plan/value_json.h"
#include "plan/values.h"
#include "runtime/grpc_route/values.h"

namespace zorv::runtime::rpc {

namespace {

using plan::PlanCondition;
using plan::PlanMatch;

// This is the largest uint64 that still fits in int64; larger unsigned values are refused rather
// than wrapped.
constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// 2^63 as a double, the first value past int64's range. Unlike int64's maximum, it is exactly
// representable as a double.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Shortest digits that read back to `x`, written out in full: 2.5, 3, 100000000000000000000.
std::string plain_double_text(double x) {
    char buf[64];
    // Scientific format with no precision gives the shortest round-trip digits: 2.5 becomes
    // "2.5e+00", 1e20 becomes "1e+20" and 0.001 becomes "1e-03". The exponent and the digits
    // without the point are then split apart.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, ec == std::errc{} ? end : buf);
    const auto e_pos = sci.find('e');
    const int exponent = std::stoi(sci.substr(e_pos + 1));
    std::string mantissa = sci.substr(0, e_pos);
    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    // The value is 0.digits × 10^(exponent + 1).
    const int point = exponent + 1;
    std::string out;
    // For 0.001, digits is "1" and point is -2, giving "0." + "00" + "1". For 1e20, point is 21,
    // so 20 zeros are appended. For 2.5, point is 1 and the text splits as "2" "." "5".
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    // Zero yields digits "0" at point 1. Returning before the sign is added prints -0.0 as "0".
    if (out == "0") return "0";
    return sign + out;
}

// The value is printed in full, not in scientific form. UInt values above int64's maximum also
// come here, converted to double.
core::ZorvError float_match_error(double x) {
    return core::make_error(core::Diag::GrpcFloatMatch,
                            "float equality value " + plain_double_text(x) +
                                " cannot be represented on the gRPC path: the bundled Qdrant proto's Match has no "
                                "double field; use a RANGE filter or an exact integer value");
}

core::ZorvError match_value_error(const core::Literal& value) {
    return core::make_error(core::Diag::GrpcMatchValue, "match value " + plan::render_value_text(value) +
                                                            " cannot be represented on the gRPC path");
}

core::ZorvError list_entry_error(const core::Literal& value) {
    return core::make_error(core::Diag::GrpcListType,
                            "IN/NOT IN list entry " + plan::render_value_text(value) +
                                " cannot be represented on the gRPC path: the bundled Qdrant proto only supports "
                                "homogeneous string or int64 lists; use an exact integer value or a RANGE filter");
}

// True only for finite whole numbers in [-2^63, 2^63). The open upper end excludes 2^63 itself,
// which would overflow the int64 cast, while -2^63 is exactly int64's minimum.
bool is_int64_float(double x) { return std::isfinite(x) && std::trunc(x) == x && x >= -kTwoTo63 && x < kTwoTo63; }

// plan::unbound_placeholder is declared noreturn, so conversion never continues past an unbound
// parameter.
[[noreturn]] void placeholder_in_match(const core::Literal& value) {
    plan::unbound_placeholder(value.as_placeholder(), "gRPC match conversion");
}

// Picks the Match field from the literal's kind. Strings become keyword, while integers and
// booleans keep their type. Floats pass only when they hold an exact int64, so 3.0 matches integer
// 3 and 2.5 is refused.
core::Result<void> match_value_into(const core::Literal& value, qdrant::Match& out) {
    using Kind = core::Literal::Kind;
    switch (value.kind()) {
        case Kind::Str: out.set_keyword(value.as_str()); return {};
        case Kind::Int: out.set_integer(value.as_int()); return {};
        case Kind::UInt:
            // Unsigned values up to int64's maximum are narrowed; larger ones get the
            // float-equality diagnostic.
            if (value.as_uint() > kInt64Max)
                return std::unexpected(float_match_error(static_cast<double>(value.as_uint())));
            out.set_integer(static_cast<std::int64_t>(value.as_uint()));
            return {};
        case Kind::Float: {
            const double x = value.as_float();
            // Infinity and NaN get the generic unrepresentable-value error, not the float one.
            if (!std::isfinite(x)) return std::unexpected(match_value_error(value));
            if (!is_int64_float(x)) return std::unexpected(float_match_error(x));
            out.set_integer(static_cast<std::int64_t>(x));
            return {};
        }
        case Kind::Bool: out.set_boolean(value.as_bool()); return {};
        case Kind::Null:
        case Kind::Dict:
        case Kind::List:
        // Null, dicts, lists and vectors have no Match field.
        case Kind::F32Array: return std::unexpected(match_value_error(value));
        case Kind::Param:
        case Kind::PositionalParam: placeholder_in_match(value);
    }
    return {};
}

// One entry of a list without strings, as an int64.
core::Result<std::int64_t> in_list_entry(const core::Literal& value) {
    using Kind = core::Literal::Kind;
    // Called only for lists with no string entries. A whole float becomes an integer, so [1, 2.0]
    // sends the integers 1 and 2.
    switch (value.kind()) {
        case Kind::Int: return value.as_int();
        case Kind::UInt:
            if (value.as_uint() > kInt64Max)
                return core::fail(core::Diag::GrpcListInt,
                                  "integer " + std::to_string(value.as_uint()) +
                                      " in an IN/NOT IN list cannot be represented on the gRPC path: the bundled "
                                      "Qdrant proto stores match lists as int64 (max 9223372036854775807)");
            return static_cast<std::int64_t>(value.as_uint());
        case Kind::Float:
            if (is_int64_float(value.as_float())) return static_cast<std::int64_t>(value.as_float());
            return std::unexpected(list_entry_error(value));
        case Kind::Param:
        // placeholder_in_match does not return, so a placeholder never reaches the default branch.
        case Kind::PositionalParam: placeholder_in_match(value);
        default: return std::unexpected(list_entry_error(value));
    }
}

// One pass decides the type of the whole list. All strings, or an empty list, give a keyword list;
// no strings give an int64 list; a mix is refused. `except` selects the NOT IN fields instead of
// the IN fields.
core::Result<void> match_list_into(const core::LiteralList& values, bool except, qdrant::Match& out) {
    const core::Literal* first_other = nullptr;
    bool any_string = false;
    for (const core::Literal& value : values) {
        if (value.is(core::Literal::Kind::Str)) any_string = true;
        else if (first_other == nullptr) first_other = &value;
    }
    // For ['a', 1], a string is found and first_other is 1, so the mixed-list error names 1. If
    // that first non-string entry is a placeholder, the placeholder error takes precedence.
    if (any_string && first_other != nullptr) {
        if (first_other->is_placeholder()) placeholder_in_match(*first_other);
        return core::fail(core::Diag::GrpcListType,
                          "IN/NOT IN list mixes strings with non-string entry " +
                              plan::render_value_text(*first_other) +
                              ": the bundled Qdrant proto only supports homogeneous string or int64 lists");
    }
    // An empty list also lands here and sends an empty keyword list.
    if (first_other == nullptr) {
        auto* strings = except ? out.mutable_except_keywords() : out.mutable_keywords();
        strings->mutable_strings()->Reserve(static_cast<int>(values.size()));
        for (const core::Literal& value : values) strings->add_strings(value.as_str());
        return {};
    }
    auto* integers = except ? out.mutable_except_integers() : out.mutable_integers();
    integers->mutable_integers()->Reserve(static_cast<int>(values.size()));
    // Entries are converted in order, and the first one that fails stops the loop. Integers
    // already added stay in `out`.
    for (const core::Literal& value : values) {
        auto n = in_list_entry(value);
        if (!n) return std::unexpected(std::move(n).error());
        integers->add_integers(*n);
    }
    return {};
}

core::Result<void> match_into(const PlanMatch& match, qdrant::Match& out) {
    using Kind = PlanMatch::Kind;
    const auto& node = match.node;
    switch (match.kind()) {
        case Kind::Value: return match_value_into(std::get<0>(node), out);
        case Kind::Text: out.set_text(std::get<1>(node)); return {};
        case Kind::TextAny: out.set_text_any(std::get<2>(node)); return {};
        // Any and Except share the list conversion and differ only in which pair of fields is
        // filled.
        case Kind::Any: return match_list_into(std::get<3>(node), false, out);
        case Kind::Except: return match_list_into(std::get<4>(node), true, out);
        case Kind::Phrase: out.set_phrase(std::get<5>(node)); return {};
        case Kind::Prefix: out.set_prefix(std::get<6>(node)); return {};
    }
    return {};
}

using BoundKind = plan::PlanRangeBound::Kind;

// The text Qdrant reads as no datetime: REST sends it and the server refuses it, so refuse it here.
core::ZorvError text_bound_error(const plan::PlanRangeBound& bound) {
    return core::make_error(core::Diag::GrpcRangeType,
                            "range bound " + core::quote_for_message(std::get<3>(bound.value)) +
                                " is neither a number nor a datetime Qdrant reads; write a datetime such as "
                                "'2024-01-01T00:00:00Z' or a number",
                            bound.span.get());
}

core::ZorvError mixed_bounds_error(const plan::PlanRangeBound& bound) {
    return core::make_error(core::Diag::GrpcRangeType,
                            "range mixes a number and a datetime, which no Qdrant range holds; give both bounds as "
                            "numbers or both as datetimes",
                            bound.span.get());
}

google::protobuf::Timestamp timestamp_of(const plan::PlanRangeBound& bound) {
    // The plan marks a bound Datetime only when the text reads as one.
    const plan::DatetimeInstant instant =
        plan::parse_range_datetime(std::get<2>(bound.value)).value_or(plan::DatetimeInstant{});
    google::protobuf::Timestamp out;
    out.set_seconds(instant.seconds);
    out.set_nanos(instant.nanos);
    return out;
}

double number_of(const plan::PlanRangeBound& bound) {
    // Integer bounds are widened to double for the numeric Range, so integers beyond 2^53 may be
    // rounded.
    if (bound.kind() == BoundKind::Integer) return static_cast<double>(std::get<0>(bound.value));
    return std::get<1>(bound.value);
}

// Numbers go into a Range, datetimes into a DatetimeRange (Timestamps read as Qdrant reads the
// text over REST); a text that is no datetime, or numbers mixed with datetimes, fit neither.
core::Result<void> range_into(const plan::PlanRange& range, qdrant::FieldCondition& out) {
    // Bounds are scanned in the order lt, gt, gte, lte. The first text bound is refused, and every
    // later bound must share the number-or-datetime kind of the first. With lt as a datetime and
    // gte as 5, `datetimes` is set true at lt, the check fails at gte, and the error points at
    // gte's span.
    const std::optional<plan::PlanRangeBound>* bounds[] = {&range.lt, &range.gt, &range.gte, &range.lte};
    std::optional<bool> datetimes;
    for (const auto* bound : bounds) {
        if (!*bound) continue;
        if ((*bound)->kind() == BoundKind::Text) return std::unexpected(text_bound_error(**bound));
        const bool is_datetime = (*bound)->kind() == BoundKind::Datetime;
        if (datetimes && *datetimes != is_datetime) return std::unexpected(mixed_bounds_error(**bound));
        datetimes = is_datetime;
    }
    // With no bounds at all, `datetimes` stays empty and an empty numeric Range is still set on
    // the condition.
    if (datetimes.value_or(false)) {
        auto& message = *out.mutable_datetime_range();
        if (range.lt) *message.mutable_lt() = timestamp_of(*range.lt);
        if (range.gt) *message.mutable_gt() = timestamp_of(*range.gt);
        if (range.gte) *message.mutable_gte() = timestamp_of(*range.gte);
        if (range.lte) *message.mutable_lte() = timestamp_of(*range.lte);
        return {};
    }
    auto& message = *out.mutable_range();
    if (range.lt) message.set_lt(number_of(*range.lt));
    if (range.gt) message.set_gt(number_of(*range.gt));
    if (range.gte) message.set_gte(number_of(*range.gte));
    if (range.lte) message.set_lte(number_of(*range.lte));
    return {};
}

void geo_point_into(const plan::PlanGeoPoint& point, qdrant::GeoPoint& out) {
    out.set_lat(point.lat);
    out.set_lon(point.lon);
}

core::Result<void> ring_into(const std::vector<plan::PlanGeoPoint>& ring, const char* which,
                             qdrant::GeoLineString& out) {
    // A ring shorter than plan::kRingPointsMin is refused with a message naming the ring (exterior
    // or interior) and its point count.
    if (ring.size() < plan::kRingPointsMin)
        return core::fail(core::Diag::GrpcGeoPolygon, std::string("geo_polygon ") + which + " ring has " +
                                                          std::to_string(ring.size()) +
                                                          " point(s); a polygon ring needs at least " +
                                                          std::to_string(plan::kRingPointsMin) + " points");
    out.mutable_points()->Reserve(static_cast<int>(ring.size()));
    for (const auto& point : ring) geo_point_into(point, *out.add_points());
    return {};
}

core::Result<void> polygon_into(const plan::PlanGeoPolygon& polygon, qdrant::GeoPolygon& out) {
    ZORV_CHECK(ring_into(polygon.exterior, "exterior", *out.mutable_exterior()));
    // Each interior ring is appended and checked against the same minimum as the exterior.
    for (const auto& ring : polygon.interiors) ZORV_CHECK(ring_into(ring, "interior", *out.add_interiors()));
    return {};
}

void values_count_into(const plan::PlanValuesCount& count, qdrant::ValuesCount& out) {
    if (count.lt) out.set_lt(*count.lt);
    if (count.gt) out.set_gt(*count.gt);
    if (count.gte) out.set_gte(*count.gte);
    if (count.lte) out.set_lte(*count.lte);
}

core::Result<void> field_into(const plan::PlanFieldCondition& field, qdrant::FieldCondition& out) {
    // The key is set first, then every part present on the plan field is filled on the same
    // FieldCondition, so several parts can coexist in one message.
    out.set_key(field.key);
    if (field.match) ZORV_CHECK(match_into(*field.match, *out.mutable_match()));
    if (field.range) ZORV_CHECK(range_into(*field.range, out));
    if (field.geo_bounding_box) {
        auto& box = *out.mutable_geo_bounding_box();
        geo_point_into(field.geo_bounding_box->top_left, *box.mutable_top_left());
        geo_point_into(field.geo_bounding_box->bottom_right, *box.mutable_bottom_right());
    }
    if (field.geo_radius) {
        auto& radius = *out.mutable_geo_radius();
        geo_point_into(field.geo_radius->center, *radius.mutable_center());
        // The radius is narrowed to float to fit the message field.
        radius.set_radius(static_cast<float>(field.geo_radius->radius));
    }
    if (field.geo_polygon) ZORV_CHECK(polygon_into(*field.geo_polygon, *out.mutable_geo_polygon()));
    if (field.values_count) values_count_into(*field.values_count, *out.mutable_values_count());
    if (field.is_empty) out.set_is_empty(*field.is_empty);
    if (field.is_null) out.set_is_null(*field.is_null);
    return {};
}

core::Result<void> clauses_into(const plan::PlanClauses& clauses, qdrant::Filter& out) {
    ZORV_CHECK(conditions_to_proto(clauses.must, *out.mutable_must()));
    ZORV_CHECK(conditions_to_proto(clauses.must_not, *out.mutable_must_not()));
    ZORV_CHECK(conditions_to_proto(clauses.should, *out.mutable_should()));
    if (clauses.min_should) {
        // min_should holds its own condition list together with the count of those that must
        // match.
        auto& min_should = *out.mutable_min_should();
        ZORV_CHECK(conditions_to_proto(clauses.min_should->conditions, *min_should.mutable_conditions()));
        min_should.set_min_count(clauses.min_should->min_count);
    }
    return {};
}

core::Result<void> filter_into(const plan::PlanFilter& filter, qdrant::Filter& out) {
    // A lone condition is wrapped as the only must entry, so a single condition and a one-item
    // must clause produce the same Filter.
    if (!filter.is_single()) return clauses_into(filter.clauses(), out);
    auto condition = condition_to_proto(filter.single());
    if (!condition) return std::unexpected(std::move(condition).error());
    *out.add_must() = std::move(*condition);
    return {};
}

core::Result<void> condition_into(const PlanCondition& condition, qdrant::Condition& out) {
    using Kind = PlanCondition::Kind;
    switch (condition.kind()) {
        case Kind::Field: return field_into(*condition.get<Kind::Field>(), *out.mutable_field());
        case Kind::IsNull: out.mutable_is_null()->set_key(condition.get<Kind::IsNull>().key); return {};
        case Kind::IsEmpty: out.mutable_is_empty()->set_key(condition.get<Kind::IsEmpty>().key); return {};
        case Kind::HasId: {
            auto& ids = *out.mutable_has_id()->mutable_has_id();
            const auto& plan_ids = condition.get<Kind::HasId>().ids;
            ids.Reserve(static_cast<int>(plan_ids.size()));
            // Each id is converted by point_id_to_proto and kept in plan order.
            for (const auto& id : plan_ids) *ids.Add() = point_id_to_proto(id);
            return {};
        }
        case Kind::HasVector:
            out.mutable_has_vector()->set_has_vector(condition.get<Kind::HasVector>().name);
            return {};
        case Kind::Nested: {
            const auto& nested = condition.get<Kind::Nested>();
            auto& message = *out.mutable_nested();
            message.set_key(nested.key);
            // The inner filter of a nested condition goes back through filter_into, so any depth
            // of nesting is converted the same way.
            return filter_into(*nested.filter, *message.mutable_filter());
        }
        case Kind::Filter: return filter_into(*condition.get<Kind::Filter>(), *out.mutable_filter());
        case Kind::Slice: {
            const auto& slice = condition.get<Kind::Slice>();
            // Slice total and index are narrowed to the message's uint32 fields.
            out.mutable_slice()->set_total(static_cast<std::uint32_t>(slice.total));
            out.mutable_slice()->set_index(static_cast<std::uint32_t>(slice.index));
            return {};
        }
    }
    return {};
}

}  // namespace

// Builds a fresh Filter, so nothing is left over from earlier calls.
core::Result<qdrant::Filter> filter_to_proto(const plan::PlanFilter& filter) {
    qdrant::Filter out;
    ZORV_CHECK(filter_into(filter, out));
    return out;
}

core::Result<qdrant::Filter> filter_clauses_to_proto(const plan::PlanClauses& clauses) {
    qdrant::Filter out;
    ZORV_CHECK(clauses_into(clauses, out));
    return out;
}

core::Result<void> conditions_to_proto(const std::vector<PlanCondition>& conditions, ProtoConditions& out) {
    // Appends to `out` rather than replacing it, reserving room for the existing and new entries.
    // clauses_into relies on this to fill each clause's repeated field in place.
    out.Reserve(out.size() + static_cast<int>(conditions.size()));
    for (const PlanCondition& condition : conditions) ZORV_CHECK(condition_into(condition, *out.Add()));
    return {};
}

// Converts one condition into its own message, which filter_into then moves into a must list.
core::Result<qdrant::Condition> condition_to_proto(const PlanCondition& condition) {
    qdrant::Condition out;
    ZORV_CHECK(condition_into(condition, out));
    return out;
}

}  // namespace zorv::runtime::rpc
