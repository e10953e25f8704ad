/*
 * Checks the reply JSON parser. A parsed document must keep its element tree after it is moved.
 * Nesting deeper than max_reply_depth must be refused with an error that names the url and request
 * id. Empty, truncated or trailing-garbage text must fail with the ZORV-BACKEND-JSON code.
 */
#include "runtime/rest/reply_json.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::runtime::rest {
namespace {
namespace reply_json_test {

// Builds depth opening brackets followed by depth closing ones, so depth 3 gives "[[[]]]", an
// array nested exactly depth levels.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReplyJson, ParsesAnObjectAndKeepsItsElementsAfterAMove) {
    auto parsed = parse_reply_json(R"({"result":{"count":3},"status":"ok"})", "http://h/c", "zorv-1");
    ASSERT_TRUE(parsed.has_value());
    // The element is read through the moved-to document, so this checks that root() still resolves
    // after the move and not only in the original object.
    JsonDocument moved = std::move(*parsed);
    EXPECT_EQ(moved.root()["result"]["count"].get_uint64().value(), 3U);
}

// Room for a payload of 128 levels inside the deepest envelope; a deeper reply is refused.
TEST(ReplyJson, DepthLimitIs128LevelsPlusTheEnvelope) {
    // parse_json_text, without the reply wrapper, accepts exactly max_reply_depth levels; the loop
    // below checks one level more and a far deeper input.
    EXPECT_TRUE(parse_json_text(nested_arrays(max_reply_depth)).has_value());
    // Depth 100'000 must give the same message as one level too many.
    for (std::size_t depth : {max_reply_depth + 1, std::size_t{100'000}}) {
        auto parsed = parse_reply_json(nested_arrays(depth), "http://h/collections", "zorv-7");
        ASSERT_FALSE(parsed.has_value()) << depth;
        EXPECT_EQ(parsed.error().code, "ZORV-BACKEND-JSON");
        EXPECT_EQ(parsed.error().message,
                  "failed to parse Qdrant response: JSON nests deeper than 128 levels; the request may have reached "
                  "the server (request id: zorv-7)");
        EXPECT_EQ(parsed.error().fields,
                  (decltype(parsed.error().fields){{"url", "http://h/collections"}, {"request_id", "zorv-7"}}));
    }
}

TEST(ReplyJson, EmptyAndBrokenTextFail) {
    // The cases are empty text, an unclosed object, and a complete object followed by extra text.
    // Only the message prefix is compared, because the detail after it differs per case.
    for (const char* text : {"", "{", "{\"a\":1} x"}) {
        auto parsed = parse_reply_json(text, "u", "r");
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().code, "ZORV-BACKEND-JSON");
        EXPECT_TRUE(parsed.error().message.starts_with("failed to parse Qdrant response: ")) << parsed.error().message;
    }
}

}  // namespace reply_json_test
}  // namespace
}  // namespace zorv::runtime::rest
