// A loopback gRPC server of the Points write calls that answers as each test scripts it and
// keeps every request it received, for replies a real server cannot be made to give.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qdrant/points.grpc.pb.h"
#include "runtime/grpc/locked_script.h"

namespace zorv::runtime::rpc::test {

// Serves the Points write calls through gRPC's callback API: each handler copies its request into
// received_ under mutex_, fills the reply from a script or a default, and finishes at once with an
// OK status, so a script can shape only the reply body, never fail the call.
class FakePoints final : public qdrant::Points::CallbackService {
public:
    // One recorded call; the request is kept as its base Message type so calls of different
    // request types share one vector, and last<Request>() casts it back.
    struct Received {
        std::string method;
        std::shared_ptr<google::protobuf::Message> request;
    };
    // Fills the reply of a single write; the default acknowledges as completed.
    using SingleScript = std::function<void(qdrant::PointsOperationResponse&)>;
    using BatchScript = std::function<void(qdrant::UpdateBatchResponse&)>;

    // Port 0 lets the system pick a free port, which BuildAndStart writes into port_; the server
    // then calls handlers on this object.
    FakePoints() {
        ::grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", ::grpc::InsecureServerCredentials(), &port_);
        builder.RegisterService(this);
        server_ = builder.BuildAndStart();
    }
    // Shutdown runs in the body, before any member is destroyed, so calls still in flight see live
    // scripts and vectors; calls not done within one second are cancelled.
    ~FakePoints() override { server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1)); }
    FakePoints(const FakePoints&) = delete;
    FakePoints& operator=(const FakePoints&) = delete;

    std::string url() const { return "grpc://127.0.0.1:" + std::to_string(port_); }
    // One script serves all eight single-write handlers; each call copies the script at its start,
    // so a replacement affects only later calls.
    void on_single(SingleScript script) { single_ = std::move(script); }
    void on_batch(BatchScript script) { batch_ = std::move(script); }

    // Returns a copy taken under the lock, so the caller can read it while server threads keep
    // appending.
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // Requires at least one recorded call whose request type is Request, since the cast is
    // unchecked; the reference survives later appends because it points at the shared heap copy,
    // not into the vector.
    template <class Request>
    const Request& last() const {
        std::lock_guard lock(mutex_);
        return static_cast<const Request&>(*received_.back().request);
    }

    ::grpc::ServerUnaryReactor* Upsert(::grpc::CallbackServerContext* c, const qdrant::UpsertPoints* r,
                                       qdrant::PointsOperationResponse* reply) override {
        // The single-write handlers differ only in the recorded name; OverwritePayload takes the
        // same SetPayloadPoints as SetPayload, so only that name tells the two apart in
        // received().
        return single(c, "Upsert", *r, *reply);
    }
    ::grpc::ServerUnaryReactor* Delete(::grpc::CallbackServerContext* c, const qdrant::DeletePoints* r,
                                       qdrant::PointsOperationResponse* reply) override {
        return single(c, "Delete", *r, *reply);
    }
    ::grpc::ServerUnaryReactor* UpdateVectors(::grpc::CallbackServerContext* c, const qdrant::UpdatePointVectors* r,
                                              qdrant::PointsOperationResponse* reply) override {
        return single(c, "UpdateVectors", *r, *reply);
    }
    ::grpc::ServerUnaryReactor* DeleteVectors(::grpc::CallbackServerContext* c, const qdrant::DeletePointVectors* r,
                                              qdrant::PointsOperationResponse* reply) override {
        return single(c, "DeleteVectors", *r, *reply);
    }
    ::grpc::ServerUnaryReactor* SetPayload(::grpc::CallbackServerContext* c, const qdrant::SetPayloadPoints* r,
                                           qdrant::PointsOperationResponse* reply) override {
        return single(c, "SetPayload", *r, *reply);
    }
    ::grpc::ServerUnaryReactor* OverwritePayload(::grpc::CallbackServerContext* c, const qdrant::SetPayloadPoints* r,
                                                 qdrant::PointsOperationResponse* reply) override {
        return single(c, "OverwritePayload", *r, *reply);
    }
    ::grpc::ServerUnaryReactor* DeletePayload(::grpc::CallbackServerContext* c, const qdrant::DeletePayloadPoints* r,
                                              qdrant::PointsOperationResponse* reply) override {
        return single(c, "DeletePayload", *r, *reply);
    }
    ::grpc::ServerUnaryReactor* ClearPayload(::grpc::CallbackServerContext* c, const qdrant::ClearPayloadPoints* r,
                                             qdrant::PointsOperationResponse* reply) override {
        return single(c, "ClearPayload", *r, *reply);
    }
    ::grpc::ServerUnaryReactor* UpdateBatch(::grpc::CallbackServerContext* c, const qdrant::UpdateBatchPoints* r,
                                            qdrant::UpdateBatchResponse* reply) override {
        // Unlike single(), an unscripted batch leaves the reply at its defaults rather than
        // marking a status.
        record("UpdateBatch", *r);
        if (const BatchScript script = batch_.get()) script(*reply);
        auto* reactor = c->DefaultReactor();
        reactor->Finish(::grpc::Status::OK);
        return reactor;
    }

private:
    // Copies the request into a new object of its concrete type, so the record does not depend on
    // the request object gRPC owns for the call.
    template <class Request>
    void record(std::string method, const Request& request) {
        std::lock_guard lock(mutex_);
        received_.push_back(Received{std::move(method), std::make_shared<Request>(request)});
    }

    template <class Request>
    ::grpc::ServerUnaryReactor* single(::grpc::CallbackServerContext* context, std::string method,
                                       const Request& request, qdrant::PointsOperationResponse& reply) {
        record(std::move(method), request);
        if (const SingleScript script = single_.get()) script(reply);
        else reply.mutable_result()->set_status(qdrant::UPDATE_STATUS_COMPLETED);
        // With the callback API the handler finishes the call through the default reactor and
        // returns it; the reply already holds what the script wrote.
        auto* reactor = context->DefaultReactor();
        reactor->Finish(::grpc::Status::OK);
        return reactor;
    }

    int port_ = 0;
    std::unique_ptr<::grpc::Server> server_;
    LockedScript<SingleScript> single_;
    LockedScript<BatchScript> batch_;
    // Guards received_ only; mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

}  // namespace zorv::runtime::rpc::test
