#include "net/remote_target.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "net/http_client.h"
#include "net/loopback_server.h"

namespace zorv::net {
namespace {
namespace remote_target_test {

using namespace std::chrono_literals;

TEST(RemoteTarget, APostAfterTheContextIsGoneNeitherRunsNorDestroysTheHandler) {
    auto context = std::make_unique<boost::asio::io_context>();
    const RemoteTarget target(context->get_executor());
    context.reset();
    // The handler's capture shows whether it was destroyed.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    bool ran = false;
    target.post([token = std::move(token), &ran] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(watch.expired());
}

TEST(RemoteTarget, DestroyingTheContextWaitsForAPostUnderWay) {
    auto context = std::make_unique<boost::asio::io_context>();
    auto gate = detail::post_gate(*context);
    auto pass = std::make_unique<detail::GatePass>(*gate);
    ASSERT_TRUE(*pass);
    auto destroyed = std::async(std::launch::async, [&context] { context.reset(); });
    EXPECT_EQ(destroyed.wait_for(200ms), std::future_status::timeout);
    pass.reset();
    EXPECT_EQ(destroyed.wait_for(10s), std::future_status::ready);
}

// Each reply wakes a context that its owner destroys as soon as the reply is handled, as a
// blocking caller's thread does when it ends. The transfer thread's post must be over by then
// (ThreadSanitizer and AddressSanitizer see the signal that lands on a freed context otherwise).
TEST(RemoteTarget, ContextsDestroyedRightAfterTheirReplyAreLeftAlone) {
    test_support::LoopbackServer server(test_support::CannedReply{200, "{}"});
    auto client = HttpClient::create({});
    ASSERT_TRUE(client) << client.error();
    for (int i = 0; i < 40; ++i) {
        auto context = std::make_unique<boost::asio::io_context>();
        bool replied = false;
        boost::asio::co_spawn(*context, (*client)->send({"GET", server.url()}),
                              [&replied](const std::exception_ptr&, HttpOutcome outcome) {
                                  replied = outcome.has_value();
                              });
        // In slices, as a blocking caller runs its context between looks for signals: a slice can
        // end and the next pick up the reply before the transfer thread's post has returned.
        for (int slice = 0; slice < 200 && !context->stopped(); ++slice) context->run_for(50ms);
        context.reset();
        ASSERT_TRUE(replied) << "request " << i;
    }
}

}  // namespace remote_target_test
}  // namespace
}  // namespace zorv::net
