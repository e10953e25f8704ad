// A loopback gRPC server of the read calls of the Points service that answers as each test
// scripts it and records each call's deadline, for replies a real server never sends.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qdrant/points.grpc.pb.h"
#include "runtime/grpc/locked_script.h"

namespace zorv::runtime::rpc::test {

// Each read handler ignores its request, logs the time left until the call's deadline, and
// finishes with whatever Status its own script returns, or UNIMPLEMENTED when that method has no
// script.
class FakeReadPoints final : public qdrant::Points::CallbackService {
public:
    // The script fills the reply in place and returns the call's status, so a test can script a
    // failure as easily as a reply.
    template <class Reply>
    using Script = std::function<::grpc::Status(Reply&)>;

    // Port 0 picks a free port, which BuildAndStart stores in port_.
    FakeReadPoints() {
        ::grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", ::grpc::InsecureServerCredentials(), &port_);
        builder.RegisterService(this);
        server_ = builder.BuildAndStart();
    }
    // Shutdown happens before members are destroyed; calls still pending after one second are
    // cancelled.
    ~FakeReadPoints() override { server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1)); }
    FakeReadPoints(const FakeReadPoints&) = delete;
    FakeReadPoints& operator=(const FakeReadPoints&) = delete;

    std::string url() const { return "grpc://127.0.0.1:" + std::to_string(port_); }

    // Public so tests set each method's script directly; one slot per read method, unlike the
    // write fake's single shared script.
    LockedScript<Script<qdrant::QueryResponse>> query;
    LockedScript<Script<qdrant::QueryBatchResponse>> query_batch;
    LockedScript<Script<qdrant::QueryGroupsResponse>> query_groups;
    LockedScript<Script<qdrant::CountResponse>> count;
    LockedScript<Script<qdrant::FacetResponse>> facet;
    LockedScript<Script<qdrant::ScrollResponse>> scroll;

    // How long the client gave each call, as the server saw it on arrival.
    std::vector<std::chrono::milliseconds> deadlines() const {
        std::lock_guard lock(mutex_);
        return deadlines_;
    }

    ::grpc::ServerUnaryReactor* Query(::grpc::CallbackServerContext* context, const qdrant::QueryPoints*,
                                      qdrant::QueryResponse* reply) override {
        // Only the reply type selects the script; the request itself is never inspected or stored.
        return answer(context, query, *reply);
    }
    ::grpc::ServerUnaryReactor* QueryBatch(::grpc::CallbackServerContext* context, const qdrant::QueryBatchPoints*,
                                           qdrant::QueryBatchResponse* reply) override {
        return answer(context, query_batch, *reply);
    }
    ::grpc::ServerUnaryReactor* QueryGroups(::grpc::CallbackServerContext* context, const qdrant::QueryPointGroups*,
                                            qdrant::QueryGroupsResponse* reply) override {
        return answer(context, query_groups, *reply);
    }
    ::grpc::ServerUnaryReactor* Count(::grpc::CallbackServerContext* context, const qdrant::CountPoints*,
                                      qdrant::CountResponse* reply) override {
        return answer(context, count, *reply);
    }
    ::grpc::ServerUnaryReactor* Facet(::grpc::CallbackServerContext* context, const qdrant::FacetCounts*,
                                      qdrant::FacetResponse* reply) override {
        return answer(context, facet, *reply);
    }
    ::grpc::ServerUnaryReactor* Scroll(::grpc::CallbackServerContext* context, const qdrant::ScrollPoints*,
                                       qdrant::ScrollResponse* reply) override {
        return answer(context, scroll, *reply);
    }

private:
    template <class Reply>
    ::grpc::ServerUnaryReactor* answer(::grpc::CallbackServerContext* context,
                                       const LockedScript<Script<Reply>>& scripted, Reply& reply) {
        // Copied out first, so the script runs outside mutex_ and a later replacement cannot
        // change this call.
        const Script<Reply> script = scripted.get();
        {
            std::lock_guard lock(mutex_);
            // Remaining time, truncated to whole milliseconds: a client that set two seconds and
            // arrives after 3.4 ms records 1996 ms.
            deadlines_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                context->deadline() - std::chrono::system_clock::now()));
        }
        auto* reactor = context->DefaultReactor();
        // A non-OK status, scripted or the default, reaches the client without the reply message.
        reactor->Finish(script ? script(reply) : ::grpc::Status(::grpc::StatusCode::UNIMPLEMENTED, "no script"));
        return reactor;
    }

    int port_ = 0;
    std::unique_ptr<::grpc::Server> server_;
    // Guards deadlines_ only, since handlers may run on several server threads.
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> deadlines_;
};

}  // namespace zorv::runtime::rpc::test
