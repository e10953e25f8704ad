/*
 * Holds the out-of-line parts of the FORMULA tree. The two placeholder factories build a Variable
 * with an empty name and a Placeholder, through placeholder(). The kind-name table maps each node
 * kind to its name. The special members are defaulted once in this unit.
 */
#include "core/ast/formula.h"

#include <array>

namespace zorv::core {

// The name is taken without its colon. The placeholder is recorded in `param`, so is_placeholder()
// reports true and `name` stays empty.
FormulaExpr FormulaExpr::named_param(std::string name, SourceSpan span) {
    return placeholder(Placeholder::named(std::move(name), span));
}

// Builds the "?" placeholder for the given positional index.
FormulaExpr FormulaExpr::positional_param(std::uint64_t index, SourceSpan span) {
    return placeholder(Placeholder::positional(index, span));
}

std::string_view formula_kind_name(FormulaExpr::Kind kind) {
    // The 22 names are in FormulaExpr::Kind order and are looked up by enumerator value. A new
    // kind needs its name at the same position.
    static constexpr std::array<std::string_view, 22> names = {"Constant",    "Variable",   "Sum",  "Sub",
                                                               "Mul",         "Div",        "Neg",  "Abs",
                                                               "Sqrt",        "Log",        "Ln",   "Exp",
                                                               "Acosh",       "Pow",        "Max",  "Min",
                                                               "GeoDistance", "Decay",      "Case", "MatchCondition",
                                                               "Datetime",    "DatetimeKey"};
    return names[static_cast<std::size_t>(kind)];
}

// Defaulted here so the deep copy and comparison of the recursive tree are generated in one place.
FormulaExpr::FormulaExpr() = default;
FormulaExpr::FormulaExpr(Node node) : node(std::move(node)) {}
FormulaExpr::FormulaExpr(const FormulaExpr& other) = default;
FormulaExpr::FormulaExpr(FormulaExpr&& other) noexcept = default;
FormulaExpr& FormulaExpr::operator=(const FormulaExpr& other) = default;
FormulaExpr& FormulaExpr::operator=(FormulaExpr&& other) noexcept = default;
FormulaExpr::~FormulaExpr() = default;
bool operator==(const FormulaExpr&, const FormulaExpr&) = default;

}  // namespace zorv::core
