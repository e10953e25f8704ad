/*
 * Names the ranking options and input and expression kinds, finds the USING slot and PREFETCH list
 * of whichever QueryExpr alternative is active, and defines the special members of QueryInput and
 * QueryExpr. The two finders test each alternative at compile time for a member named using_ or
 * prefetch, so an alternative gets a slot just by declaring that field. The const overloads
 * forward to the non-const ones.
 */
#include "core/ast/query.h"

#include <array>

namespace zorv::core {
namespace {

// True for any alternative that has a member named using_; using_slot and prefetch_list use these
// concepts to pick, per alternative, between a field address and nullptr.
template <class T>
concept HasUsing = requires(T t) { t.using_; };

template <class T>
concept HasPrefetch = requires(T t) { t.prefetch; };

}  // namespace

std::string_view recommend_strategy_name(RecommendStrategy strategy) {
    switch (strategy) {
        case RecommendStrategy::AverageVector: return "AverageVector";
        case RecommendStrategy::BestScore: return "BestScore";
        case RecommendStrategy::SumScores: return "SumScores";
    }
    // Reached only for a value outside the three enumerators; it falls back to the first name.
    return "AverageVector";
}

// Any value other than Dbsf gives "Rrf".
std::string_view fusion_method_name(FusionMethod method) { return method == FusionMethod::Dbsf ? "Dbsf" : "Rrf"; }

std::string_view query_input_kind_name(QueryInput::Kind kind) {
    // Indexed by the Kind value, so the order must match the enum; for example, PositionalParam is
    // 6 and gives "PositionalParam". There is no bounds check.
    static constexpr std::array<std::string_view, 7> names = {"Text",  "Image", "Object",         "Vector",
                                                              "Point", "Param", "PositionalParam"};
    return names[static_cast<std::size_t>(kind)];
}

std::string_view query_expr_kind_name(QueryExpr::Kind kind) {
    static constexpr std::array<std::string_view, 13> names = {
        "Points", "Nearest", "Recommend",         "Context", "Discover", "OrderBy",    "SampleRandom",
        "Fusion", "Formula", "RelevanceFeedback", "Hybrid",  "Rerank",   "CrossRerank"};
    return names[static_cast<std::size_t>(kind)];
}

PrefetchSource PrefetchSource::nested(Box<Query> query) {
    return PrefetchSource{Value(std::in_place_index<0>, std::move(query))};
}

std::optional<UsingVector>* QueryExpr::using_slot() {
    return std::visit(
        [](auto& expr) -> std::optional<UsingVector>* {
            // For Nearest this yields &expr.using_; for Hybrid, which has no using_, it yields
            // nullptr.
            if constexpr (HasUsing<std::decay_t<decltype(expr)>>) return &expr.using_;
            else return nullptr;
        },
        node);
}

// The const_cast only lets the const overload reuse the non-const visit, which reads no field and
// writes none.
const std::optional<UsingVector>* QueryExpr::using_slot() const { return const_cast<QueryExpr*>(this)->using_slot(); }

PrefetchList* QueryExpr::prefetch_list() {
    return std::visit(
        [](auto& expr) -> PrefetchList* {
            if constexpr (HasPrefetch<std::decay_t<decltype(expr)>>) return &expr.prefetch;
            else return nullptr;
        },
        node);
}

const PrefetchList* QueryExpr::prefetch_list() const { return const_cast<QueryExpr*>(this)->prefetch_list(); }

// Defaulted here, where every alternative of the variant is a complete type.
QueryInput::QueryInput() = default;
QueryInput::QueryInput(Value value) : value(std::move(value)) {}
QueryInput::QueryInput(const QueryInput& other) = default;
QueryInput::QueryInput(QueryInput&& other) noexcept = default;
QueryInput& QueryInput::operator=(const QueryInput& other) = default;
QueryInput& QueryInput::operator=(QueryInput&& other) noexcept = default;
QueryInput::~QueryInput() = default;
bool operator==(const QueryInput&, const QueryInput&) = default;

QueryExpr::QueryExpr() = default;
QueryExpr::QueryExpr(Node node) : node(std::move(node)) {}
QueryExpr::QueryExpr(const QueryExpr& other) = default;
QueryExpr::QueryExpr(QueryExpr&& other) noexcept = default;
QueryExpr& QueryExpr::operator=(const QueryExpr& other) = default;
QueryExpr& QueryExpr::operator=(QueryExpr&& other) noexcept = default;
QueryExpr::~QueryExpr() = default;
bool operator==(const QueryExpr&, const QueryExpr&) = default;

}  // namespace zorv::core
