// Many runs at once on the shared pool, started as execute_async starts them: each gRPC call
// completes on a gRPC thread and is handed back to the pool. Some runs are stopped and the client
// is closed while their calls are held at the server.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/error.h"
#include "net/async_pool.h"
#include "qdrant/collections.grpc.pb.h"
#include "runtime/executor.h"
#include "runtime/executor/runs.h"
#include "runtime/grpc/grpc_backend.h"

namespace zorv::runtime::rpc {
namespace {
namespace grpc_pool_runs_test {

namespace asio = boost::asio;
using std::chrono::milliseconds;

// A Collections server that holds every Get until the test lets them go, then finishes them from a
// thread of its own (so that gRPC's threads stay free): "missing" is NOT_FOUND, any other name a
// green collection. The reply is written by the handler, on the thread that later destroys it when
// a Finish comes before gRPC has bound the reactor: the answering thread writes nothing that gRPC
// hands back through its own locks, which the sanitizer does not see.
class HeldCollections final : public qdrant::Collections::CallbackService {
public:
    HeldCollections() {
        ::grpc::ServerBuilder builder;
        builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
        builder.AddListeningPort("127.0.0.1:0", ::grpc::InsecureServerCredentials(), &port_);
        builder.RegisterService(this);
        server_ = builder.BuildAndStart();
        answerer_ = std::thread([this] { answer_released(); });
    }
    ~HeldCollections() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        answerer_.join();  // answers whatever is still held
        server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
    }
    HeldCollections(const HeldCollections&) = delete;
    HeldCollections& operator=(const HeldCollections&) = delete;

    std::string url() const { return "grpc://127.0.0.1:" + std::to_string(port_); }

    // False when fewer than `count` calls are held after `limit`.
    bool wait_held(std::size_t count, milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return held_.size() >= count; });
    }
    // Answers the calls held and every later one.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    std::size_t received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    ::grpc::ServerUnaryReactor* Get(::grpc::CallbackServerContext* context,
                                    const qdrant::GetCollectionInfoRequest* request,
                                    qdrant::GetCollectionInfoResponse* reply) override {
        auto* reactor = context->DefaultReactor();
        const bool missing = request->collection_name() == "missing";
        if (!missing) reply->mutable_result()->set_status(qdrant::COLLECTION_STATUS_GREEN);
        {
            std::lock_guard lock(mutex_);
            ++received_;
            if (!stopping_) {
                held_.push_back({reactor, missing});
                changed_.notify_all();
                return reactor;
            }
        }
        reactor->Finish(::grpc::Status(::grpc::StatusCode::UNAVAILABLE, "the server is stopping"));
        return reactor;
    }

private:
    struct Held {
        ::grpc::ServerUnaryReactor* reactor;
        bool missing;
    };

    void answer_released() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || (released_ && !held_.empty()); });
            std::vector<Held> answering = std::exchange(held_, {});
            const bool last = stopping_;
            lock.unlock();
            for (const Held& held : answering) {
                held.reactor->Finish(held.missing
                                         ? ::grpc::Status(::grpc::StatusCode::NOT_FOUND, "Collection missing not found")
                                         : ::grpc::Status::OK);
            }
            if (last) return;
            lock.lock();
        }
    }

    int port_ = 0;
    std::unique_ptr<::grpc::Server> server_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Held> held_;
    std::size_t received_ = 0;
    bool released_ = false;
    bool stopping_ = false;
    std::thread answerer_;
};

using Outcome = core::Result<protocol::ExecutionReport>;

// The outcome of each run, filled from the pool's threads, and the stops of the runs. Shared with
// the runs' completions: a test that fails early leaves them something to write to.
class Outcomes : public std::enable_shared_from_this<Outcomes> {
public:
    explicit Outcomes(std::size_t runs) : stops(runs), outcomes_(runs) {}

    auto completion(std::size_t run) {
        return [self = shared_from_this(), run](const std::exception_ptr& failure, Outcome outcome) {
            std::lock_guard lock(self->mutex_);
            self->outcomes_[run] = failure ? core::fail(core::Diag::BackendHttp, "the run threw") : std::move(outcome);
            ++self->done_;
            self->all_done_.notify_all();
        };
    }
    // False when some run has not ended after `limit`.
    bool wait_all(milliseconds limit) {
        std::unique_lock lock(mutex_);
        return all_done_.wait_for(lock, limit, [this] { return done_ == outcomes_.size(); });
    }
    // What run `run` ended with: "ok" for a report whose statements all succeeded, "ok=false" for
    // one that holds a failure, else the error's code and message.
    std::string ended(std::size_t run) const {
        std::lock_guard lock(mutex_);
        const std::optional<Outcome>& outcome = outcomes_[run];
        if (!outcome) return "still running";
        if (!*outcome) return (*outcome).error().code + ": " + (*outcome).error().message;
        return (*outcome)->ok && (*outcome)->succeeded == (*outcome)->results.size() ? "ok" : "ok=false";
    }

    std::vector<asio::cancellation_signal> stops;  // emitted on the run's own strand only

private:
    mutable std::mutex mutex_;
    std::condition_variable all_done_;
    std::vector<std::optional<Outcome>> outcomes_;
    std::size_t done_ = 0;
};

// As execute_async starts a run: it holds the executor, and a stop ends it by value.
asio::awaitable<Outcome> run_script(std::shared_ptr<Executor> executor, std::string script) {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_return co_await execute_script(*executor, std::move(script), false);
}

enum class Kind { Stopped, Answered, MeetsMissing, AfterClose };

Kind kind_of(std::size_t run, std::size_t before_close) {
    if (run >= before_close) return Kind::AfterClose;
    if (run % 4 == 0) return Kind::Stopped;
    return run % 4 == 3 ? Kind::MeetsMissing : Kind::Answered;
}

// gRPC shuts down when its last object goes, which may happen on a thread that finishes a run just
// after the test saw the run end. The process must not exit while that shutdown joins gRPC's
// threads (the sanitizer would count one it finished but had not joined yet), so the test waits
// for it, a bounded while: another test's objects may keep gRPC up.
void wait_for_grpc_shutdown() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (grpc_is_initialized() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// Every run ends, each as its kind says: a run stopped while its first call is held sends no
// second one; closing the client leaves the runs under way to finish and refuses new ones unsent;
// a run's last reference to the client may be the one that drops it.
void stopped_closed_and_answered_runs_all_end() {
    constexpr std::size_t before_close = 32;
    constexpr std::size_t after_close = 8;
    constexpr milliseconds wait_limit{20'000};
    auto pool = net::shared_pool();
    ASSERT_TRUE(pool.has_value()) << pool.error();
    HeldCollections fake;
    GrpcSettings settings;
    settings.call_deadline = wait_limit;  // a call never let go still ends
    auto backend = make_grpc_backend(fake.url(), settings);
    ASSERT_TRUE(backend.has_value());
    std::shared_ptr<Executor> executor = build_executor(std::move(*backend), ExecutorSettings{}, nullptr);

    auto outcomes = std::make_shared<Outcomes>(before_close + after_close);
    std::vector<asio::strand<asio::thread_pool::executor_type>> strands;
    std::size_t expected_calls = 0;
    for (std::size_t run = 0; run < before_close; ++run) {
        strands.push_back(asio::make_strand((*pool)->get_executor()));
        switch (kind_of(run, before_close)) {
            case Kind::Stopped:
                // A stop is emitted on the run's own strand, as Asio requires.
                asio::co_spawn(strands.back(), run_script(executor, "SHOW COLLECTION docs; SHOW COLLECTION docs"),
                               asio::bind_cancellation_slot(outcomes->stops[run].slot(), outcomes->completion(run)));
                expected_calls += 1;
                break;
            case Kind::MeetsMissing:
                asio::co_spawn(**pool,
                               run_script(executor,
                                          "SHOW COLLECTION docs; SHOW COLLECTION missing; "
                                          "SHOW COLLECTION docs"),
                               outcomes->completion(run));
                expected_calls += 2;
                break;
            default:
                asio::co_spawn(**pool,
                               run_script(executor,
                                          "SHOW COLLECTION docs; SHOW COLLECTION docs; "
                                          "SHOW COLLECTION docs"),
                               outcomes->completion(run));
                expected_calls += 3;
        }
    }
    ASSERT_TRUE(fake.wait_held(before_close, wait_limit)) << "the first calls did not all arrive";

    std::vector<std::future<void>> stopped;
    for (std::size_t run = 0; run < before_close; run += 4) {
        stopped.push_back(asio::post(strands[run], asio::use_future([outcomes, run] {
                                         outcomes->stops[run].emit(asio::cancellation_type::terminal);
                                     })));
    }
    for (std::future<void>& stop : stopped) ASSERT_EQ(stop.wait_for(wait_limit), std::future_status::ready);
    auto closed = asio::co_spawn(**pool, close_executor(*executor), asio::use_future);
    ASSERT_EQ(closed.wait_for(wait_limit), std::future_status::ready);
    ASSERT_TRUE(closed.get().has_value());
    for (std::size_t run = before_close; run < before_close + after_close; ++run) {
        asio::co_spawn(**pool, run_script(executor, "SHOW COLLECTION docs"), outcomes->completion(run));
    }
    executor.reset();  // the runs under way hold the last references
    fake.release();

    ASSERT_TRUE(outcomes->wait_all(wait_limit)) << "some runs never ended";
    const std::string missing =
        "ZORV-BACKEND-COLLECTION-NOT-FOUND: collection_info: code: 'Some requested entity was not found', message: "
        "\"Collection missing not found\" (request id: zorv-";
    for (std::size_t run = 0; run < before_close + after_close; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        switch (kind_of(run, before_close)) {
            case Kind::Stopped: EXPECT_EQ(outcomes->ended(run), "ZORV-TRANSPORT-REQUEST: the run was stopped"); break;
            case Kind::Answered: EXPECT_EQ(outcomes->ended(run), "ok"); break;
            case Kind::MeetsMissing:
                EXPECT_TRUE(outcomes->ended(run).starts_with(missing)) << outcomes->ended(run);
                break;
            case Kind::AfterClose:
                EXPECT_EQ(outcomes->ended(run), "ZORV-CLIENT-CLOSED: cannot execute query on a closed executor");
        }
    }
    EXPECT_EQ(fake.received(), expected_calls);
}

TEST(GrpcPoolRuns, StoppedClosedAndAnsweredRunsAllEnd) {
    stopped_closed_and_answered_runs_all_end();
    wait_for_grpc_shutdown();
}

}  // namespace grpc_pool_runs_test
}  // namespace
}  // namespace zorv::runtime::rpc
