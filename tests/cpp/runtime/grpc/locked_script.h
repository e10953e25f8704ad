// A fake server's scripted answer: set on the test's thread, run on a gRPC thread. The call reaches
// the handler through gRPC core, whose locks the sanitizer cannot see, so the script (and what it
// captured) passes between the two under a lock of its own.
#pragma once

#include <mutex>
#include <utility>

namespace zorv::runtime::rpc::test {

template <class Script>
class LockedScript {
public:
    LockedScript& operator=(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
        return *this;
    }
    Script get() const {
        std::lock_guard lock(mutex_);
        return script_;
    }

private:
    mutable std::mutex mutex_;
    Script script_;
};

}  // namespace zorv::runtime::rpc::test
