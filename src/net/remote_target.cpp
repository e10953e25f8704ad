#include "net/remote_target.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zorv::net::detail {

class PostGate {
public:
    bool enter() {
        const std::lock_guard lock(mutex_);
        if (closed_) return false;
        ++posting_;
        return true;
    }

    void leave() {
        const std::lock_guard lock(mutex_);
        if (--posting_ == 0) idle_.notify_all();
    }

    // Waits out the posts under way; later ones find the gate closed.
    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        idle_.wait(lock, [this] { return posting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int posting_ = 0;      // guarded by mutex_
    bool closed_ = false;  // guarded by mutex_
};

namespace {

// A context shuts its services down newest first, so this one (added after the scheduler that a
// context makes at birth) closes the gate while the scheduler is still whole.
class GateService : public boost::asio::execution_context::service {
public:
    using key_type = GateService;  // looked up by type

    explicit GateService(boost::asio::execution_context& context)
        : boost::asio::execution_context::service(context), gate(std::make_shared<PostGate>()) {}

    std::shared_ptr<PostGate> gate;

private:
    void shutdown() override { gate->close(); }
};

}  // namespace

void keep_forever(void* handler) {
    struct Kept {
        std::mutex mutex;
        std::vector<void*> handlers;  // guarded by mutex
    };
    // Never destroyed (a completion may come during exit); reachable, so no leak checker counts it.
    static auto* kept = new Kept();
    const std::lock_guard lock(kept->mutex);
    kept->handlers.push_back(handler);
}

std::shared_ptr<PostGate> post_gate(boost::asio::execution_context& context) {
    return boost::asio::use_service<GateService>(context).gate;
}

GatePass::GatePass(PostGate& gate) : gate_(gate), open_(gate.enter()) {}

GatePass::~GatePass() {
    if (open_) gate_.leave();
}

}  // namespace zorv::net::detail
