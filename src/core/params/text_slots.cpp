/*
 * Parses the whole text and records the start offset of each placeholder that sits in a formula
 * term or an UPSERT row, so that binding into text can treat those places as binding into a tree
 * does. It also reads a string value as a formula constant, through the same conversion the tree
 * uses.
 */
#include "core/params/text_slots.h"

#include <algorithm>
#include <variant>

#include "core/ast/walk.h"
#include "core/params/ast.h"
#include "core/parser/parser.h"

namespace zorv::core {

TextSlots placeholder_text_slots(std::string_view text) {
    TextSlots slots;
    Result<std::vector<Statement>> statements = parse_script(text);
    // A text that fails to parse gives empty lists, not an error.
    if (!statements) return slots;
    for (const Statement& statement : *statements) {
        for (const ConstPlaceholderSlot& slot : placeholder_slots(statement)) {
            if (!slot.placeholder->span) continue;
            const std::uint64_t start = slot.placeholder->span->start;
            if (std::holds_alternative<const FormulaExpr*>(slot.owner)) slots.formula_terms.push_back(start);
            if (std::holds_alternative<const UpsertRow*>(slot.owner)) slots.rows.push_back(start);
        }
    }
    std::sort(slots.formula_terms.begin(), slots.formula_terms.end());
    std::sort(slots.rows.begin(), slots.rows.end());
    return slots;
}

std::optional<double> formula_text_number(const Literal& value) {
    if (!value.is(Literal::Kind::Str)) return std::nullopt;
    Result<FormulaExpr> term = value_to_formula_expr(value, std::nullopt);
    // Only a Constant counts, so a string that becomes any other kind of term gives no number.
    if (!term || !term->is(FormulaExpr::Kind::Constant)) return std::nullopt;
    return term->get<FormulaExpr::Kind::Constant>().value;
}

}  // namespace zorv::core
