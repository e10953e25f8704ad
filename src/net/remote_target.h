// Posting a completion to an executor from a thread that does not run it.
//
// Asio's post unlocks the scheduler before it wakes a waiting thread, and the handler it queues may
// carry the context's last work: the thread running the context can pick it up on a time slice of
// its own, run out of work and destroy the context while the post is still signalling it. A
// RemoteTarget, made where the context is surely alive (on a thread that runs it), ties a gate to
// the context: the context's destruction waits for a post under way, and a post that comes after
// the destruction leaves the dead context alone.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <memory>
#include <utility>

namespace zorv::net {

namespace detail {

class PostGate;

// The gate of the context, made with it on first use and closed by its destruction.
std::shared_ptr<PostGate> post_gate(boost::asio::execution_context& context);

// Keeps a handler owed to a destroyed context, reachable, for the life of the process.
void keep_forever(void* handler);

// Holds the gate open for one post; false when the context is gone.
class GatePass {
public:
    explicit GatePass(PostGate& gate);
    ~GatePass();
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
    explicit operator bool() const { return open_; }

private:
    PostGate& gate_;
    bool open_;
};

}  // namespace detail

class RemoteTarget {
public:
    // Kept without a work count: it is dropped wherever the RemoteTarget is. A posted handler
    // carries any work count it needs, which then drops on the context's own thread.
    explicit RemoteTarget(const boost::asio::any_io_executor& executor)
        : executor_(boost::asio::prefer(executor, boost::asio::execution::outstanding_work.untracked)),
          gate_(detail::post_gate(boost::asio::query(executor_, boost::asio::execution::context))) {}

    template <class Handler>
    void post(Handler handler) const {
        const detail::GatePass pass(*gate_);
        if (!pass) {
            // A context destroyed with this completion still owed. The handler holds what belonged
            // to that context (work counts, coroutine frames): destroying it would touch freed
            // memory, so it is left alone, never destroyed.
            detail::keep_forever(new Handler(std::move(handler)));  // NOLINT: never destroyed on purpose
            return;
        }
        boost::asio::post(executor_, std::move(handler));
    }

private:
    boost::asio::any_io_executor executor_;
    std::shared_ptr<detail::PostGate> gate_;
};

}  // namespace zorv::net
