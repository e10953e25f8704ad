/*
 * Checks the WAIT default for point mutations. An upsert waits when it says WAIT true or when it
 * embeds, either through EMBED … INTO or through USING DENSE MODEL … ON FIELD; an explicit WAIT
 * false overrides embedding. Other mutations such as DELETE wait unless told WAIT false.
 */
#include <gtest/gtest.h>

#include "plan/wait.h"
#include "test_support.h"

namespace zorv::plan {
namespace {
namespace wait_test {

using core::StatementKind;
using core::test_support::must_parse;

TEST(Wait, UpsertWaitsOnlyWhenToldOrWhenItEmbeds) {
    EXPECT_FALSE(upsert_wait(must_parse<StatementKind::Upsert>("UPSERT INTO c VALUES {id: 1}")));
    EXPECT_TRUE(upsert_wait(must_parse<StatementKind::Upsert>("UPSERT INTO c VALUES {id: 1} EMBED body INTO dense")));
    EXPECT_TRUE(upsert_wait(must_parse<StatementKind::Upsert>(
        "UPSERT INTO c VALUES {id: 1} USING DENSE MODEL 'm' INTO dense ON FIELD body")));
    EXPECT_FALSE(upsert_wait(
        must_parse<StatementKind::Upsert>("UPSERT INTO c VALUES {id: 1} EMBED body INTO dense WAIT false")));
    EXPECT_TRUE(upsert_wait(must_parse<StatementKind::Upsert>("UPSERT INTO c VALUES {id: 1} WAIT true")));
}

TEST(Wait, OtherPointMutationsWaitUnlessToldNot) {
    // point_mutation_wait takes only the parsed wait field, not the whole statement.
    EXPECT_TRUE(point_mutation_wait(must_parse<StatementKind::Delete>("DELETE FROM c WHERE id = 7").wait));
    EXPECT_FALSE(point_mutation_wait(must_parse<StatementKind::Delete>("DELETE FROM c WHERE id = 7 WAIT false").wait));
}

}  // namespace wait_test
}  // namespace
}  // namespace zorv::plan
