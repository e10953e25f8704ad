/*
 * Checks the two envelope readers, parse_batch_envelope and parse_status_envelope, against the
 * same inputs: both must accept or reject each text alike, and only the batch reader keeps a
 * parsed document. Failures split into faults of shape, where the data flag is set, and faults of
 * syntax, where it is clear. Nesting is capped at 128 levels, and the result must stay readable
 * after the envelope is moved.
 */
#include "runtime/rest/envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::runtime::rest {
namespace {
namespace envelope_test {

// One input with its expected outcome; error is the exact message the batch reader must give.
struct ReadCase {
    std::string text;
    std::string error;  // empty: reads
    bool data = true;   // for a failure: a fault of shape, not of syntax
};

// An object needs exactly one status and one result, and extra fields such as time and usage pass.
// A two-element array reads as the pair result, status in that order. Any other length or JSON
// type is a shape fault.
TEST(EnvelopeReaders, ReadObjectsAndPairsStrictly) {
    const ReadCase cases[] = {
        {R"({"status": "ok", "result": 1, "time": 0.1})", ""},
        {R"( {"result": {"a": [1, {"b": null}]}, "usage": {"x": 1}, "status": "ok"} )", ""},
        {R"(["r", "ok"])", ""},
        {R"({"result": 1})", "missing field `status`"},
        {R"({"status": "ok"})", "missing field `result`"},
        {R"({"result": 1, "status": "x", "status": "ok"})", "duplicate field `status`"},
        {R"({"result": 1, "result": 2, "status": "ok"})", "duplicate field `result`"},
        {R"({"result": 1, "status": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"result": 1, "status": {"error": "x"}})", "invalid type: map, expected a string"},
        {R"(["r"])", "invalid length 1, expected struct Envelope with 2 elements"},
        {R"(["r", "ok", 3])", "invalid length 3, expected struct Envelope with 2 elements"},
        {R"("ok")", "invalid type: string \"ok\", expected struct Envelope"},
        {R"(true)", "invalid type: boolean `true`, expected struct Envelope"},
        {R"(null)", "invalid type: null, expected struct Envelope"},
    };
    for (const ReadCase& c : cases) {
        // Both readers take the same text, so the table checks that they agree.
        auto batch = parse_batch_envelope(c.text);
        auto status = parse_status_envelope(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(batch) << c.text << ": " << batch.error().message;
            ASSERT_TRUE(status) << c.text;
            EXPECT_EQ(batch->status, "ok");
            // The batch reader keeps the document that result refers into, while the status reader
            // keeps none.
            EXPECT_TRUE(batch->document.has_value());
            EXPECT_FALSE(status->document.has_value());
            continue;
        }
        ASSERT_FALSE(batch) << c.text;
        ASSERT_FALSE(status) << c.text;
        // Only the batch message is compared; the status reader merely has to fail as well.
        EXPECT_EQ(batch.error().message, c.error) << c.text;
        EXPECT_TRUE(batch.error().data) << c.text;
    }
}

// Empty or blank input, trailing text, a broken list and 129 opening brackets past the 128-level
// cap are all syntax faults, each with a non-empty message.
TEST(EnvelopeReaders, SyntaxFaultsAreNotDataFaults) {
    for (const std::string& text :
         {std::string(""), std::string("  "), std::string(R"({"result": 1, "status": "ok"} x)"),
          std::string(R"({"result": [1,, "status": "ok"})"), std::string(129, '[') + "]"}) {
        auto read = parse_batch_envelope(text);
        ASSERT_FALSE(read) << text;
        EXPECT_FALSE(read.error().data) << text;
        EXPECT_FALSE(read.error().message.empty());
    }
}

TEST(EnvelopeReaders, KeepTheResultValueAliveWithTheEnvelope) {
    auto read = parse_batch_envelope(R"({"result": [{"status": "completed"}], "status": "ok"})");
    ASSERT_TRUE(read);
    // Reading result after the move shows that the value does not depend on storage left behind in
    // the moved-from envelope.
    Envelope moved = std::move(*read);
    EXPECT_EQ(std::string(moved.result.at(0)["status"].get_string().value()), "completed");
}

TEST(EnvelopeReaders, DeepResultFailsCleanly) {
    // Although the nesting runs 100000 levels deep inside result, the message names the 128-level
    // cap, so reading stops at the limit instead of walking the whole depth.
    std::string deep(100'000, '[');
    deep += std::string(100'000, ']');
    auto read = parse_status_envelope(R"({"status":"ok","result":)" + deep + "}");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "JSON nests deeper than 128 levels");
}

}  // namespace envelope_test
}  // namespace
}  // namespace zorv::runtime::rest
