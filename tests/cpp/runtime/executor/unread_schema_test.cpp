// An UPSERT whose collection description cannot be read, against a scripted loopback server: a
// read the server never answers or cuts off ends the statement with the read's error and no write
// is sent; a read the server answers with a failure, or with a body that is no description, leaves
// the rows to be written as given.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/loopback_server.h"
#include "runtime/executor.h"
#include "runtime/executor/bulk_upsert.h"
#include "runtime/executor/runs.h"
#include "runtime/rest/rest_backend.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime {
namespace {
namespace unread_schema_test {

using namespace std::chrono_literals;
using test_support::CannedReply;
using test_support::LoopbackServer;
using test_support::RecordedRequest;

// The whole of one request; short, so a server that never answers costs a second, not 30.
constexpr auto kRequestLimit = 1s;
constexpr const char* kPrefix = "the description of collection 'c' could not be read, so the UPSERT was not sent: ";
const CannedReply kUpserted{200, R"({"result":{"operation_id":1,"status":"acknowledged"},"status":"ok","time":0.0})"};

struct ReadCase {
    std::string name;
    CannedReply read;  // the reply to every read of the collection
    std::string code;  // the statement's error, or "" when the write goes out
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class UnreadSchema : public ::testing::TestWithParam<ReadCase> {
protected:
    UnreadSchema()
        : server_(
              [](const RecordedRequest& request) { return request.method == "GET" ? GetParam().read : kUpserted; }) {}

    std::shared_ptr<Executor> executor() const {
        auto backend = rest::test::make_backend("http://127.0.0.1:" + std::to_string(server_.port()));
        backend.request_timeout = kRequestLimit;
        return build_executor(rest::make_rest_backend(std::move(backend)), ExecutorSettings{}, nullptr);
    }

    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const RecordedRequest& request : server_.requests()) {
            if (request.method != "GET") out.push_back(request.method + " " + request.target);
        }
        return out;
    }

    // The outcome's error, or "" with no error; the write must have gone out exactly when it succeeded.
    void expect_outcome(const core::Result<protocol::ExecutionReport>& out, std::chrono::steady_clock::duration took,
                        const std::string& write) {
        const ReadCase& c = GetParam();
        // A read that runs out is the one limit: no write follows it to wait for another.
        EXPECT_LT(took, 2 * kRequestLimit);
        if (c.code.empty()) {
            ASSERT_TRUE(out) << core::format_error(out.error());
            EXPECT_TRUE(out->ok);
            EXPECT_EQ(writes(), std::vector<std::string>{write});
            return;
        }
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().code, c.code);
        EXPECT_TRUE(out.error().message.starts_with(kPrefix)) << out.error().message;
        EXPECT_EQ(out.error().message.find("may have reached"), std::string::npos) << out.error().message;
        EXPECT_EQ(writes(), std::vector<std::string>{});
    }

    LoopbackServer server_;
};

TEST_P(UnreadSchema, StatementSendsItsWriteOnlyWhenTheServerAnsweredTheRead) {
    auto exec = executor();
    const auto started = std::chrono::steady_clock::now();
    auto out =
        rest::test::run(execute_script(*exec, "UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]} WAIT true", false));
    expect_outcome(out, std::chrono::steady_clock::now() - started, "PUT /collections/c/points?wait=true");
}

TEST_P(UnreadSchema, UpsertManySendsItsChunksOnlyWhenTheServerAnsweredTheRead) {
    auto exec = executor();
    std::vector<core::Literal> rows;
    rows.push_back(core::Literal::dict(
        {{"id", core::Literal::uint64(1)}, {"vector", core::Literal::list({core::Literal::f64(1.0)})}}));
    const auto started = std::chrono::steady_clock::now();
    auto out = rest::test::run(upsert_many(*exec, "c", std::move(rows), 10, false));
    // Rows that go without a description, or for a collection the read found missing, wait for the
    // server's word on them.
    expect_outcome(out, std::chrono::steady_clock::now() - started, "PUT /collections/c/points?wait=true");
}

CannedReply status(int code, std::string body) { return CannedReply{.status = code, .body = std::move(body)}; }

INSTANTIATE_TEST_SUITE_P(
    Reads, UnreadSchema,
    ::testing::Values(ReadCase{"never_answers", CannedReply{.delay = 10s}, "ZORV-TRANSPORT-REQUEST"},
                      ReadCase{"closes_without_reply", CannedReply{.close_before_head = true},
                               "ZORV-TRANSPORT-REQUEST"},
                      ReadCase{"cut_off_reply", CannedReply{.body = R"({"result":{"status":"green"}})", .send_only = 5},
                               "ZORV-BACKEND-READ"},
                      // Answered failures, no description and a missing collection: the server decides on the write.
                      ReadCase{"status_500", status(500, "panic"), ""}, ReadCase{"status_503", status(503, "busy"), ""},
                      ReadCase{"html_page", status(200, "<html><body>proxy</body></html>"), ""},
                      ReadCase{"status_401", status(401, "Must provide an API key"), ""},
                      ReadCase{"status_403", status(403, "Forbidden"), ""},
                      ReadCase{"status_400", status(400, "bad request"), ""},
                      ReadCase{"status_404", status(404, "Not found: Collection `c` doesn't exist!"), ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

}  // namespace unread_schema_test
}  // namespace
}  // namespace zorv::runtime
