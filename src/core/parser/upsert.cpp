// UPSERT: rows of points or placeholders, then the optional USING, EMBED, UPDATE and SHARD/WAIT
// clauses in that order.
#include <string>
#include <utility>

#include "core/diagnostics.h"
#include "core/parser/filter.h"
#include "core/parser/helpers.h"
#include "core/parser/mutation.h"
#include "core/text.h"

namespace zorv::core {

namespace mutation_detail {

Result<RowObject> parse_row_object(Parser& parser) {
    const std::uint64_t start = parser.current().span.start;
    RowObject row;
    // pairs, value_spans and inner_spans are filled index-aligned: entry i of each describes the
    // same key.
    row.pairs = ZORV_TRY(parse_object_literal(parser, &row.value_spans, &row.inner_spans));
    // The row span runs from the first token of the object to the last token consumed, so
    // row-level errors cover the whole object.
    row.span = Span{start, parser.previous().span.end};
    return row;
}

// Only the first case-insensitive match is taken. For {ID: 1, id: 2}, "id" takes ID: 1 and leaves
// id: 2 among the remaining pairs.
std::optional<RowValue> take_pair(RowObject& row, std::string_view key) {
    for (std::size_t i = 0; i < row.pairs.size(); ++i) {
        if (!equals_ignore_case(row.pairs[i].first, key)) continue;
        const auto at = static_cast<std::ptrdiff_t>(i);
        RowValue taken{std::move(row.pairs[i].second), row.value_spans[i], std::move(row.inner_spans[i])};
        // The same index is erased from all three vectors so that they stay aligned for later
        // take_pair calls.
        row.pairs.erase(row.pairs.begin() + at);
        row.value_spans.erase(row.value_spans.begin() + at);
        row.inner_spans.erase(row.inner_spans.begin() + at);
        return taken;
    }
    return std::nullopt;
}

}  // namespace mutation_detail

ZorvError no_rows_error(std::optional<Span> span) {
    return make_error(Diag::ParseExpected, "UPSERT VALUES requires at least one row; the list of rows is empty", span);
}

namespace {

using mutation_detail::parse_row_object;
using mutation_detail::RowObject;
using mutation_detail::RowValue;
using mutation_detail::take_pair;

// row := ":" name | "?" | "{" id: point_id [, vector: vectors] {, key: value} "}"
Result<UpsertRow> parse_upsert_row(Parser& parser) {
    if (parser.check(TokenKind::Colon) || parser.check(TokenKind::Question)) {
        Placeholder placeholder = ZORV_TRY(parse_placeholder(parser));
        return UpsertRow{std::move(placeholder)};
    }
    // A list of numbers lexes as "[" and "]" with the numbers folded aside: only "[]" is empty.
    if (parser.check(TokenKind::LBracket) && parser.lookahead(1).kind == TokenKind::RBracket &&
        parser.folded_numbers(parser.position()).empty()) {
        // The reported span covers both brackets of the empty "[]".
        return std::unexpected(no_rows_error(Span{parser.current().span.start, parser.lookahead(1).span.end}));
    }
    // A list bound into the text lands here too, rows or numbers alike.
    if (parser.check(TokenKind::LBracket)) {
        // Any other list, whether of numbers or of objects, is refused here before
        // parse_row_object is tried.
        return fail(Diag::ParseExpected,
                    "each UPSERT row must be an object ({id: \xE2\x80\xA6, \xE2\x80\xA6}), not a list",
                    parser.current().span);
    }
    // A placeholder row stands for a whole point. Only an object row is split into id, vector and
    // payload.
    RowObject row = ZORV_TRY(parse_row_object(parser));
    std::optional<RowValue> id = take_pair(row, "id");
    if (!id) return fail(Diag::ValidationUpsertId, "each UPSERT row requires an id", row.span);
    UpsertRow::Point point;
    // Unlike UPDATE VECTOR rows, the error from literal_to_point_id is returned as it is, with no
    // message of its own.
    point.id = ZORV_TRY(literal_to_point_id(std::move(id->value), id->span));
    // Only "vector" names the vectors: "vectors" stays an ordinary payload key.
    if (std::optional<RowValue> vector = take_pair(row, "vector")) {
        // Vectors are optional: a row without a "vector" key keeps point.vectors at its default.
        point.vectors = ZORV_TRY(literal_to_vector_input(std::move(vector->value), vector->span, vector->inner_spans));
    }
    // Every pair left after id and vector are taken becomes payload, in written order, including a
    // repeated id.
    point.payload = std::move(row.pairs);
    return UpsertRow{std::move(point)};
}

// details := { MODEL 'm' | (VECTOR | INTO) name | ON [FIELD] name }, each at most once; a
// repeat ends the details and is left for the caller.
Result<EmbeddingClause> parse_clause_details(Parser& parser) {
    EmbeddingClause clause;
    for (;;) {
        // Each guard checks that its slot is still empty. A repeat like MODEL 'a' MODEL 'b' falls
        // to the final branch and returns with the second MODEL still current.
        if (!clause.model && parser.check(TokenKind::Model)) {
            parser.take_token();
            clause.model = ZORV_TRY(parse_string_literal(parser));
        } else if (!clause.vector && (parser.check(TokenKind::Vector) || parser.check(TokenKind::Into))) {
            parser.take_token();
            clause.vector = ZORV_TRY(parser.parse_identifier());
        } else if (!clause.field && parser.check(TokenKind::On)) {
            parser.take_token();
            // FIELD is optional: ON body and ON FIELD body read the same name.
            parser.accept(TokenKind::Field);
            clause.field = ZORV_TRY(parser.parse_identifier());
        } else {
            return clause;
        }
    }
}

// hybrid := HYBRID { DENSE details | SPARSE details }, each at most once   (HYBRID consumed)
Result<UpsertEmbedding> parse_hybrid_embedding(Parser& parser) {
    UpsertEmbedding::Hybrid hybrid;
    bool dense = false;
    bool sparse = false;
    // HYBRID followed by neither DENSE nor SPARSE yields a Hybrid with every slot empty.
    while (parser.check(TokenKind::Dense) || parser.check(TokenKind::Sparse)) {
        const Token& tok = parser.take_token();
        // seen is a reference to the flag for this token's kind, so setting it marks DENSE or
        // SPARSE as used.
        bool& seen = tok.kind == TokenKind::Dense ? dense : sparse;
        if (seen) {
            return fail(Diag::ParseEmbedding, "duplicate clause in HYBRID embedding spec", tok.span);
        }
        seen = true;
        EmbeddingClause clause = ZORV_TRY(parse_clause_details(parser));
        // The one set of details is spread into the dense_* or the sparse_* fields, depending on
        // the token that opened it.
        if (tok.kind == TokenKind::Dense) {
            hybrid.dense_model = std::move(clause.model);
            hybrid.dense_vector = std::move(clause.vector);
            hybrid.dense_field = std::move(clause.field);
        } else {
            hybrid.sparse_model = std::move(clause.model);
            hybrid.sparse_vector = std::move(clause.vector);
            hybrid.sparse_field = std::move(clause.field);
        }
    }
    return UpsertEmbedding{std::move(hybrid)};
}

// embedding := hybrid | (DENSE | SPARSE | MULTI | MULTIVECTOR | IMAGE) details
//            | details starting at MODEL, VECTOR, INTO or ON (dense)
Result<UpsertEmbedding> parse_embedding(Parser& parser) {
    // tok is read before any accept. It is used only after every accept has failed, when the
    // current token is still the same one.
    const Token& tok = parser.current();
    if (parser.accept(TokenKind::Hybrid)) return parse_hybrid_embedding(parser);
    if (parser.accept(TokenKind::Dense))
        return UpsertEmbedding{UpsertEmbedding::Dense{ZORV_TRY(parse_clause_details(parser))}};
    if (parser.accept(TokenKind::Sparse)) {
        return UpsertEmbedding{UpsertEmbedding::Sparse{ZORV_TRY(parse_clause_details(parser))}};
    }
    // MULTIVECTOR is tried before MULTI.
    if (parser.accept_word("MULTIVECTOR") || parser.accept_word("MULTI")) {
        return UpsertEmbedding{UpsertEmbedding::MultiVector{ZORV_TRY(parse_clause_details(parser))}};
    }
    if (parser.accept_word("IMAGE")) {
        return UpsertEmbedding{UpsertEmbedding::Image{ZORV_TRY(parse_clause_details(parser))}};
    }
    switch (tok.kind) {
        case TokenKind::Model:
        case TokenKind::Vector:
        case TokenKind::Into:
        // These tokens start bare details that default to Dense. They are not consumed here:
        // parse_clause_details reads them itself.
        case TokenKind::On: return UpsertEmbedding{UpsertEmbedding::Dense{ZORV_TRY(parse_clause_details(parser))}};
        default:
            return fail(Diag::ParseEmbedding,
                        "USING requires DENSE, SPARSE, HYBRID, MULTI, IMAGE, MODEL, VECTOR, INTO, or ON FIELD",
                        tok.span);
    }
}

// using := USING embedding {"," embedding}   (USING consumed)
Result<UpsertEmbedding> parse_using_embeddings(Parser& parser) {
    UpsertEmbedding first = ZORV_TRY(parse_embedding(parser));
    // A single embedding is returned as it is. Only a comma makes a Multi, so USING DENSE, SPARSE
    // gives a Multi of two.
    if (!parser.check(TokenKind::Comma)) return first;
    UpsertEmbedding::Multi multi;
    multi.embeddings.push_back(std::move(first));
    while (parser.accept(TokenKind::Comma)) multi.embeddings.push_back(ZORV_TRY(parse_embedding(parser)));
    return UpsertEmbedding{std::move(multi)};
}

// embed_kind := (DENSE | SPARSE | MULTI | MULTIVECTOR | IMAGE) [MODEL 'm'] | MODEL 'm'   (USING consumed)
Result<EmbedFieldKind> parse_embed_kind(Parser& parser) {
    using K = EmbedFieldKind::Kind;
    EmbedFieldKind kind;
    // The kind words are matched as words here, whereas parse_embedding matches DENSE and SPARSE
    // by token kind.
    if (parser.accept_word("DENSE")) {
        kind.kind = K::Dense;
    } else if (parser.accept_word("SPARSE")) {
        kind.kind = K::Sparse;
    } else if (parser.accept_word("MULTIVECTOR") || parser.accept_word("MULTI")) {
        kind.kind = K::Multi;
    } else if (parser.accept_word("IMAGE")) {
        kind.kind = K::Image;
    } else if (!parser.check(TokenKind::Model)) {
        return fail(Diag::ParseEmbed, "EMBED USING requires DENSE, SPARSE, MULTI, IMAGE, or MODEL",
                    parser.current().span);
    }
    kind.model = ZORV_TRY(parse_optional_model(parser));
    return kind;
}

// embed_entry := source INTO target [USING embed_kind]
Result<EmbedField> parse_embed_entry(Parser& parser) {
    EmbedField entry;
    entry.source_field = ZORV_TRY(parser.parse_identifier());
    ZORV_CHECK(parser.expect_token(TokenKind::Into));
    entry.target_vector = ZORV_TRY(parser.parse_identifier());
    // Without USING the entry's kind stays at its default.
    if (parser.accept(TokenKind::Using)) entry.kind = ZORV_TRY(parse_embed_kind(parser));
    return entry;
}

// update_clauses := { UPDATE MODE mode | UPDATE FILTER filter }, each at most once
Result<void> parse_update_clauses(Parser& parser, Upsert& upsert) {
    while (parser.check(TokenKind::Update)) {
        const Token& update = parser.current();
        // The word after UPDATE picks the clause before anything is consumed. UPDATE followed by
        // anything else ends the loop with UPDATE still current.
        const TokenKind next = parser.lookahead(1).kind;
        if (next == TokenKind::Mode) {
            // The duplicate check comes before consuming, so the error points at the repeated
            // UPDATE token.
            if (upsert.update_mode) {
                return fail(Diag::ParseDuplicateClause, "duplicate UPDATE MODE clause", update.span);
            }
            // Both UPDATE and the MODE or FILTER word are consumed here.
            parser.take_token();
            parser.take_token();
            if (parser.accept_word("upsert")) {
                upsert.update_mode = UpdateMode::Upsert;
            } else if (parser.accept_word("update_only")) {
                upsert.update_mode = UpdateMode::UpdateOnly;
            } else if (parser.accept_word("insert_only")) {
                upsert.update_mode = UpdateMode::InsertOnly;
            } else {
                return fail(Diag::ParseUpsertMode, "UPDATE MODE requires insert_only, update_only, or upsert",
                            parser.current().span);
            }
        } else if (next == TokenKind::Filter) {
            if (upsert.update_filter) {
                return fail(Diag::ParseDuplicateClause, "duplicate UPDATE FILTER clause", update.span);
            }
            parser.take_token();
            parser.take_token();
            upsert.update_filter = ZORV_TRY(parse_filter(parser));
        } else {
            return {};
        }
    }
    return {};
}

}  // namespace

// upsert := UPSERT INTO collection VALUES row {"," row} [using] [EMBED embed_entry {"," embed_entry}]
//           [update_clauses] mutation_tail
Result<Statement> parse_upsert(Parser& parser) {
    ZORV_CHECK(parser.expect_token(TokenKind::Upsert));
    ZORV_CHECK(parser.expect_token(TokenKind::Into));
    Box<Upsert> boxed;
    Upsert& upsert = *boxed;
    upsert.collection = ZORV_TRY(parser.parse_identifier());
    ZORV_CHECK(parser.expect_token(TokenKind::Values));
    // At least one row is required, and each row is parsed by parse_upsert_row.
    do {
        upsert.points.push_back(ZORV_TRY(parse_upsert_row(parser)));
    } while (parser.accept(TokenKind::Comma));
    // The clauses are read only in the order USING, EMBED, UPDATE, then the tail. A clause written
    // out of that order is left unread.
    if (parser.accept(TokenKind::Using)) upsert.embedding = ZORV_TRY(parse_using_embeddings(parser));
    if (parser.accept(TokenKind::Embed)) {
        do {
            upsert.embed.push_back(ZORV_TRY(parse_embed_entry(parser)));
        } while (parser.accept(TokenKind::Comma));
    }
    ZORV_CHECK(parse_update_clauses(parser, upsert));
    // The shared SHARD/WAIT tail is parsed last and copied into the Upsert record.
    MutationTail tail = ZORV_TRY(parse_mutation_tail(parser));
    upsert.shard_key = std::move(tail.shard_key);
    upsert.wait = tail.wait;
    return Statement{std::move(boxed)};
}

}  // namespace zorv::core
