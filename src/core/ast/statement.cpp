/*
 * Maps each StatementKind to its variant name and to the category word used in messages, and
 * defines Statement's special members. Several kinds share a category; for example, CreateIndex
 * gives "DDL", DropIndex gives "DROP" and UpdatePayload gives "mutation". Because each node
 * alternative is a Box or an inline struct, copying a Statement deep-copies its whole tree.
 */
#include "core/ast/statement.h"

#include <array>

namespace zorv::core {

std::string_view statement_kind_name(StatementKind kind) {
    // Indexed by the enum value, so the order must match StatementKind and the variant; for
    // example, Batch is 23 and gives "Batch". There is no bounds check.
    static constexpr std::array<std::string_view, 24> names = {
        "Query",          "Scroll",       "Upsert",          "CreateCollection", "CreateIndex",     "DropIndex",
        "CreateShardKey", "DropShardKey", "AlterCollection", "DropCollection",   "ShowCollections", "ShowCollection",
        "ShowShardKeys",  "Delete",       "ClearPayload",    "DeletePayload",    "DeleteVector",    "UpdateVector",
        "UpdatePayload",  "Count",        "Facet",           "ShowQuotas",       "SetQuota",        "Batch"};
    return names[static_cast<std::size_t>(kind)];
}

std::string_view statement_category(StatementKind kind) {
    switch (kind) {
        case StatementKind::Query: return "QUERY";
        case StatementKind::Scroll: return "SCROLL";
        case StatementKind::Upsert: return "UPSERT";
        // Creation and alteration share "DDL", while the drops get their own word.
        case StatementKind::CreateCollection:
        case StatementKind::CreateIndex:
        case StatementKind::CreateShardKey:
        case StatementKind::AlterCollection: return "DDL";
        case StatementKind::DropIndex:
        case StatementKind::DropShardKey:
        case StatementKind::DropCollection: return "DROP";
        case StatementKind::ShowCollections:
        case StatementKind::ShowCollection:
        case StatementKind::ShowShardKeys:
        case StatementKind::ShowQuotas: return "SHOW";
        case StatementKind::Delete:
        case StatementKind::ClearPayload:
        case StatementKind::DeletePayload:
        case StatementKind::DeleteVector:
        case StatementKind::UpdateVector:
        case StatementKind::UpdatePayload: return "mutation";
        case StatementKind::Count: return "COUNT";
        case StatementKind::Facet: return "FACET";
        case StatementKind::SetQuota: return "SET QUOTA";
        case StatementKind::Batch: return "BATCH";
    }
    // Reached only for a value outside the enumerators; it falls back to the first category.
    return "QUERY";
}

Statement::Statement() = default;
Statement::Statement(Node node) : node(std::move(node)) {}
// Copying a Box copies its pointee, so copying a Batch statement duplicates every member
// statement.
Statement::Statement(const Statement& other) = default;
Statement::Statement(Statement&& other) noexcept = default;
Statement& Statement::operator=(const Statement& other) = default;
Statement& Statement::operator=(Statement&& other) noexcept = default;
Statement::~Statement() = default;
// Box equality compares pointees, and SourceSpan always compares equal, so two statements parsed
// from differently laid out text still compare equal.
bool operator==(const Statement&, const Statement&) = default;

}  // namespace zorv::core
