/*
 * Runs every statement in the point-write corpus through parsing, planning and route compilation,
 * failing on the first line that does not reach a REST request with a body. For each line it
 * writes the update-batch body as text, reads it back, and checks that it holds the same document
 * as the value-tree body. It also ties the compiled request body to that value body. A batch must
 * match it whole, and a single mutation must match the first "operations" entry once wrapped under
 * the operation's name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/parser/parser.h"
#include "plan/batch.h"
#include "plan/compile_route.h"
#include "plan/json_read.h"
#include "plan/json_write.h"
#include "plan/planner.h"
#include "plan/rest/batch_body.h"
#include "plan/rest/route.h"

namespace zorv::plan {
namespace {
namespace point_write_corpus_test {

// The two forms hold the same document: the text form keys in Qdrant's order, numbers that the
// reader cannot type (signed or not) and sparse values in their 32-bit digits, so numbers are
// compared as 32-bit floats.
bool same_document(const JsonValue& a, const JsonValue& b) {
    // All three numeric kinds become floats, so 1, 1U and 1.0 compare equal. A sparse value
    // written as 0.1 in text reads back as double 0.1, while the value tree holds
    // 0.10000000149011612; both round to the same float. Non-numbers give nullopt.
    const auto number = [](const JsonValue& v) -> std::optional<float> {
        switch (v.kind()) {
            case JsonValue::Kind::UInt: return static_cast<float>(v.as_uint());
            case JsonValue::Kind::Int: return static_cast<float>(v.as_int());
            case JsonValue::Kind::Float: return static_cast<float>(v.as_float());
            default: return std::nullopt;
        }
    };
    if (number(a) && number(b)) return *number(a) == *number(b);
    // Past the numeric case, a difference in kind is a mismatch, for example a number against a
    // string.
    if (a.kind() != b.kind()) return false;
    if (a.is(JsonValue::Kind::Array)) {
        if (a.as_array().size() != b.as_array().size()) return false;
        for (std::size_t i = 0; i < a.as_array().size(); ++i) {
            if (!same_document(a.as_array()[i], b.as_array()[i])) return false;
        }
        return true;
    }
    if (a.is(JsonValue::Kind::Object)) {
        // Objects are compared by key lookup, so member order is ignored. Equal sizes plus every
        // key of a being found in b means b has no extra keys.
        if (a.as_object().size() != b.as_object().size()) return false;
        for (const auto& [key, value] : a.as_object()) {
            const auto it = b.as_object().find(key);
            if (it == b.as_object().end() || !same_document(value, it->second)) return false;
        }
        return true;
    }
    // Strings, booleans and null fall through to plain equality.
    return a == b;
}

// A batch yields all of its members' operations through update_batch_from_members; any other op
// yields the single operation held as the second element of to_update_operation's result.
std::vector<UpdateOperation> operations_of(const PlanOp& op) {
    if (op.kind() == PlanOpKind::Batch)
        return update_batch_from_members(op.get<PlanOpKind::Batch>().members)->operations;
    return {to_update_operation(op)->second};
}

TEST(PointWriteCorpus, EveryLineCompilesAndBothFormsAgree) {
    // The corpus path is built from the ZORV_TEST_DATA_DIR macro; a missing file fails the test
    // rather than passing with no lines.
    std::ifstream in(std::string(ZORV_TEST_DATA_DIR) + "/point_write_corpus.zorv");
    ASSERT_TRUE(in.is_open());
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with "--" are comments in the corpus.
        if (line.empty() || line.starts_with("--")) continue;
        auto statement = core::parse_statement(line);
        // Each failure prints the corpus line and the formatted error, so the offending statement
        // can be found.
        ASSERT_TRUE(statement.has_value()) << line << "\n  " << core::format_error(statement.error());
        auto op = plan_statement(*statement);
        ASSERT_TRUE(op.has_value()) << line << "\n  " << core::format_error(op.error());
        auto route = compile_op_route(*op);
        ASSERT_TRUE(route.has_value()) << line << "\n  " << core::format_error(route.error());
        // Every corpus line must compile to a RestRequest target that carries a body.
        const auto* request = std::get_if<RestRequest>(&route->target);
        ASSERT_NE(request, nullptr) << line;
        ASSERT_TRUE(request->body.has_value()) << line;

        const std::vector<UpdateOperation> operations = operations_of(*op);
        std::string text;
        write_update_batch_body(text, operations);
        const auto read = test_support::JsonReader(text).read_document();
        ASSERT_TRUE(read.has_value()) << line << "\n  " << text;
        // same_document is used here rather than text equality. The reader cannot tell signed from
        // unsigned integers, and sparse values keep fewer digits in text.
        EXPECT_TRUE(same_document(*read, update_batch_body(operations))) << line << "\n  " << text;
        if (op->kind() == PlanOpKind::Batch) {
            // For a batch, the compiled body is the whole value-form batch body.
            EXPECT_EQ(*request->body, update_batch_body(operations)) << line;
        } else {
            // A single mutation's body is the bare operation object; keyed by its name, it must
            // equal the first entry of the "operations" array.
            EXPECT_EQ(JsonValue(JsonObject{{std::string(operations[0].name()), *request->body}}),
                      update_batch_body(operations).as_object().at("operations").as_array()[0])
                << line;
        }
    }
}

}  // namespace point_write_corpus_test
}  // namespace
}  // namespace zorv::plan
