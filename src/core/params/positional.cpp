/*
 * Adjusts and audits the "?" placeholders of a statement tree bound from one list of values.
 * rebase_positional shifts the indexes so the smallest becomes 0. mark_positional_used then flags
 * the list entries those indexes reach, and repeated calls add to the same vector.
 * check_positional_used finally refuses any supplied value that no call flagged.
 */
#include "core/params/positional.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/ast/walk.h"
#include "core/diagnostics.h"

namespace zorv::core {

void rebase_positional(Statement& statement) {
    std::optional<std::uint64_t> base;
    walk(statement, [&](const Placeholder& p) {
        if (p.is_positional() && (!base || p.index < *base)) base = p.index;
    });
    // With no positional placeholder, or with one already at 0, nothing shifts. For example,
    // indexes 3 and 5 become 0 and 2.
    if (!base || *base == 0) return;
    walk(statement, [&](Placeholder& p) {
        if (p.is_positional()) p.index -= *base;
    });
}

void mark_positional_used(const Statement& statement, std::vector<bool>& used) {
    walk(statement, [&](const Placeholder& p) {
        // An index at or past the end of the list flags nothing.
        if (p.is_positional() && p.index < used.size()) used[p.index] = true;
    });
}

// An empty list passes, because taken and size are both 0.
Result<void> check_positional_used(const std::vector<bool>& used) {
    const auto taken = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
    if (taken == used.size()) return {};
    // Having none taken gets its own message, since no "?" reached any value.
    if (taken == 0) {
        return fail(Diag::BindUnusedParams, "no '?' placeholders found in query, but " + std::to_string(used.size()) +
                                                " positional parameters were supplied");
    }
    return fail(Diag::BindUnusedParams, "too many positional parameters provided: bound " + std::to_string(taken) +
                                            ", but " + std::to_string(used.size()) + " were supplied");
}

}  // namespace zorv::core
