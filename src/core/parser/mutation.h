// The point mutations: UPSERT, DELETE, CLEAR PAYLOAD and UPDATE.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/ast/statement.h"
#include "core/parser/parser.h"

namespace zorv::core {

// Each starts at its keyword and leaves the cursor on the first token it does not take; the
// caller decides whether that token may follow.
Result<Statement> parse_upsert(Parser& parser);
// DELETE FROM, DELETE PAYLOAD and DELETE VECTOR.
Result<Statement> parse_delete(Parser& parser);
Result<Statement> parse_clear_payload(Parser& parser);
// UPDATE ... SET PAYLOAD and UPDATE ... SET VECTOR.
Result<Statement> parse_update(Parser& parser);

// The SHARD and WAIT clauses that end every point mutation, in either order, each once.
struct MutationTail {
    std::optional<ShardKey> shard_key;
    std::optional<bool> wait;
};
Result<MutationTail> parse_mutation_tail(Parser& parser);

// "[]" where UPSERT rows belong: a list of no rows, written or bound, sends nothing and has no text.
ZorvError no_rows_error(std::optional<Span> span);

namespace mutation_detail {

// One object literal of a VALUES list with the span from its first token to its last, and the span
// of each value, so that a bad id or vector is refused where it is written.
struct RowObject {
    LiteralDict pairs;
    std::vector<Span> value_spans;
    std::vector<std::vector<Span>> inner_spans;  // of the values of an object value
    Span span;
};
Result<RowObject> parse_row_object(Parser& parser);

struct RowValue {
    Literal value;
    Span span;
    std::vector<Span> inner_spans;
};
// Takes out the first pair whose key equals `key` ignoring ASCII case.
std::optional<RowValue> take_pair(RowObject& row, std::string_view key);

}  // namespace mutation_detail

}  // namespace zorv::core
