#include "runtime/grpc/reconnect.h"

#include <grpcpp/channel.h>
#include <grpcpp/completion_queue.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace zorv::runtime::rpc {

namespace {

// How long one watch lasts before the follower looks again whether its channel is still wanted.
constexpr std::chrono::seconds watch_slice{1};

bool reconnecting(grpc_connectivity_state state) {
    return state == GRPC_CHANNEL_CONNECTING || state == GRPC_CHANNEL_TRANSIENT_FAILURE;
}

// One thread, inside gRPC only while some channel is followed: a thread waiting in gRPC takes part
// in reading every connection of the process, which is the callers' work otherwise.
class Follower {
public:
    void follow(const std::shared_ptr<::grpc::Channel>& channel) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            try {
                std::thread([this] { run(); }).detach();
            } catch (const std::system_error&) {
                return;  // no thread: gRPC's backup poller still gets there, only later
            }
            started_ = true;
        }
        Watch weak = channel;
        if (!followed_.insert(weak).second) return;
        arm(*channel, std::make_unique<Watch>(std::move(weak)));
        wake_.notify_one();
    }

private:
    using Watch = std::weak_ptr<::grpc::Channel>;

    // Under the lock. The watch comes back through the queue when the state changes or the slice ends.
    void arm(::grpc::Channel& channel, std::unique_ptr<Watch> watch) {
        channel.NotifyOnStateChange(channel.GetState(false), std::chrono::system_clock::now() + watch_slice, &queue_,
                                    watch.release());
        ++armed_;
    }

    [[noreturn]] void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return armed_ > 0; });
            }
            void* tag = nullptr;
            bool changed = false;
            while (queue_.Next(&tag, &changed) && carry_on(std::unique_ptr<Watch>(static_cast<Watch*>(tag)))) {
            }
        }
    }

    // Re-arms the watch while its channel is reconnecting; false once no watch is left.
    bool carry_on(std::unique_ptr<Watch> watch) {
        std::shared_ptr<::grpc::Channel> channel;  // a channel whose client is gone goes after the lock
        // The watch came through gRPC's queue, which orders nothing that ThreadSanitizer can see:
        // the lock does, so the watch is read under it.
        std::lock_guard lock(mutex_);
        channel = watch->lock();
        --armed_;
        if (channel && reconnecting(channel->GetState(false))) {
            arm(*channel, std::move(watch));
        } else {
            followed_.erase(*watch);
        }
        return armed_ > 0;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<Watch, std::owner_less<Watch>> followed_;
    int armed_ = 0;
    bool started_ = false;
    ::grpc::CompletionQueue queue_;
};

}  // namespace

void follow_reconnection(const std::shared_ptr<::grpc::Channel>& channel) {
    // Never destroyed: its thread runs until the process ends.
    static auto* follower = new Follower;  // NOLINT(cppcoreguidelines-owning-memory)
    follower->follow(channel);
}

}  // namespace zorv::runtime::rpc
