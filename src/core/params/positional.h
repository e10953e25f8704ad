// The "?" placeholders of statements bound from one list of values: their indexes, and which of
// the values they take. Apart from the binder, as each walks the whole statement tree.
#pragma once

#include <vector>

#include "core/ast/statement.h"
#include "core/error.h"

namespace zorv::core {

// The smallest "?" index of a statement becomes 0, the others shift with it.
void rebase_positional(Statement& statement);

// Marks the supplied positional values that the "?" of `statement` take.
void mark_positional_used(const Statement& statement, std::vector<bool>& used);

// ZORV-BIND-UNUSED-PARAMS when a supplied value was taken by no "?".
Result<void> check_positional_used(const std::vector<bool>& used);

}  // namespace zorv::core
