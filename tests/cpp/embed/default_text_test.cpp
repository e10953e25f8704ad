/*
 * Tests next_default_text, which scans UpsertRow values from a caller-held cursor and yields each
 * point row's index with its default text. A key list is tried in a fixed order. An empty or
 * non-string value moves on to the next key. Rows without usable text, including placeholders, are
 * skipped but still advance the cursor.
 */
#include <gtest/gtest.h>

#include <vector>

#include "embed/default_text.h"

namespace zorv::embed {
namespace {
namespace default_text_test {

using core::Literal;
using core::UpsertRow;

// Every row built here gets id 1, so only the payload differs between cases.
UpsertRow point(core::LiteralDict payload) {
    UpsertRow::Point p;
    p.id.value = std::uint64_t{1};
    p.payload = std::move(payload);
    return UpsertRow{std::move(p)};
}

std::vector<DefaultText> all_texts(const std::vector<UpsertRow>& rows) {
    std::vector<DefaultText> out;
    // Each call advances the cursor past the rows it consumed and returns nothing once the rows
    // are exhausted.
    std::size_t cursor = 0;
    while (auto text = next_default_text(rows, cursor)) out.push_back(std::move(*text));
    // After the last call the cursor must sit exactly at the end, so skipped trailing rows are
    // still consumed.
    EXPECT_EQ(cursor, rows.size());
    return out;
}

TEST(DefaultText, KeysInOrderFirstEntryDecides) {
    const std::vector<UpsertRow> rows = {
        point({{"text", Literal::str("")}, {"body", Literal::str("x")}}),        // empty text: next key
        UpsertRow{core::Placeholder::named("row", {})},                          // skipped, still counted
        point({{"TEXT", Literal::str("a")}, {"text", Literal::str("b")}}),       // first match decides
        point({{"text", Literal::int64(3)}, {"body", Literal::str("x")}}),       // not a string: next key
        point({{"other", Literal::str("y")}}),                                   // no text: skipped
        point({{"document", Literal::str("d")}, {"Title", Literal::str("t")}}),  // title before document
    };
    // Indices count every row: the placeholder at 1 and the textless row at 4 yield nothing, yet
    // later rows keep their positions 2, 3 and 5.
    EXPECT_EQ(all_texts(rows), (std::vector<DefaultText>{{0, "x"}, {2, "a"}, {3, "x"}, {5, "t"}}));
}

TEST(DefaultText, EmptyRows) { EXPECT_TRUE(all_texts({}).empty()); }

}  // namespace default_text_test
}  // namespace
}  // namespace zorv::embed
