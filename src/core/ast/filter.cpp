/*
 * Holds the out-of-line parts of the WHERE filter tree: the error for a polygon ring with too few
 * points, names of comparison operators and node kinds looked up by enumerator value, wrapping a
 * filter in Not, and turning a filter into a point selector. The special members of Filter are
 * defaulted here, so the recursive tree's copy, move and comparison code is compiled in this one
 * unit.
 */
#include "core/ast/filter.h"

#include <array>
#include <string>

#include "core/diagnostics.h"

namespace zorv::core {

// With kRingPointsMin 4, a 3-point "exterior ring" reads "has 3 points: a ring needs at least 4,
// ... give the ring at least 3 corners and repeat the first point at the end".
ZorvError short_ring_error(std::string_view name, std::size_t points, std::optional<Span> span) {
    return make_error(Diag::ValidationGeo,
                      "GEO_POLYGON " + std::string(name) + " has " + std::to_string(points) +
                          " points: a ring needs at least " + std::to_string(kRingPointsMin) +
                          ", its last point repeating its first; give the ring at least " +
                          std::to_string(kRingPointsMin - 1) + " corners and repeat the first point at the end",
                      span);
}

std::string_view compare_op_name(CompareOp op) {
    // Indexed by the enumerator value, so the order must follow the CompareOp declaration: Eq=0 …
    // Lte=4.
    static constexpr std::array<std::string_view, 5> names = {"Eq", "Gt", "Gte", "Lt", "Lte"};
    return names[static_cast<std::size_t>(op)];
}

std::string_view filter_kind_name(Filter::Kind kind) {
    // The 23 names are in Filter::Kind order. The static_assert checks only the variant size, so a
    // new kind must also be added here at its enumerator position.
    static constexpr std::array<std::string_view, 23> names = {
        "PointId",   "Compare",     "Between",     "In",          "IsNull",      "IsEmpty",     "MatchText",
        "MatchAny",  "MatchPhrase", "MatchPrefix", "MatchTokens", "MatchExcept", "MinShould",   "And",
        "Or",        "Not",         "Nested",      "HasVector",   "Slice",       "ValuesCount", "GeoBoundingBox",
        "GeoRadius", "GeoPolygon"};
    return names[static_cast<std::size_t>(kind)];
}

// Wraps without simplifying: negating a Not gives Not(Not(...)).
Filter negate_filter(Filter filter) { return Filter{Filter::Not{Box<Filter>(std::move(filter))}}; }

PointSelector filter_to_point_selector(Filter filter) {
    // Only a PointId at the top of the tree becomes Id or Ids. An And or Not holding a PointId
    // falls through to the Filter alternative.
    if (auto* ids = std::get_if<Filter::PointId>(&filter.node)) {
        PointIdPredicate& predicate = ids->predicate;
        if (predicate.kind() == PointIdPredicate::Kind::Eq) {
            // Predicate alternative 0 (one id) maps to selector alternative 0 (Id). The id is
            // moved out of the by-value filter.
            return PointSelector{PointSelector::Value(std::in_place_index<0>, std::move(std::get<0>(predicate.value)))};
        }
        return PointSelector{PointSelector::Value(std::in_place_index<1>, std::move(std::get<1>(predicate.value)))};
    }
    // Any other node is kept whole as a boxed tree under selector alternative 2 (Filter).
    return PointSelector{PointSelector::Value(std::in_place_index<2>, Box<Filter>(std::move(filter)))};
}

Filter::Filter() = default;
Filter::Filter(Node node) : node(std::move(node)) {}
Filter::Filter(const Filter& other) = default;
Filter::Filter(Filter&& other) noexcept = default;
Filter& Filter::operator=(const Filter& other) = default;
Filter& Filter::operator=(Filter&& other) noexcept = default;
Filter::~Filter() = default;
bool operator==(const Filter&, const Filter&) = default;

}  // namespace zorv::core
