#include "runtime/grpc/channel.h"

#include <grpcpp/completion_queue.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "net/process_id.h"
#include "net/remote_target.h"
#include "runtime/grpc/library_logs.h"
#include "runtime/grpc/reconnect.h"
#include "runtime/grpc/status_map.h"
#include "runtime/request_id.h"

namespace zorv::runtime::rpc {

namespace {

// A connection attempt outlives the default 30 s deadline and a statement timeout of up to 55 s.
constexpr std::chrono::milliseconds connect_attempt_limit{60'000};

// Debian's bundle first; the others are where other distributions keep theirs.
constexpr std::array<const char*, 4> system_ca_files = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

std::string system_roots() {
    for (const char* path : system_ca_files) {
        std::ifstream file(path, std::ios::binary);
        if (!file) continue;
        std::ostringstream text;
        text << file.rdbuf();
        if (!text.str().empty()) return text.str();
    }
    return {};  // gRPC's own roots then
}

// The process whose channel started gRPC's threads. A forked child has none of them, and gRPC
// (without its fork support) neither restarts them nor lets a new channel run without them: a
// call there would hang or crash, so it fails at once instead. gRPC's fork support
// (GRPC_ENABLE_FORK_SUPPORT and its prefork/postfork handlers) is no way out: a parent that keeps
// querying always has threads inside gRPC, and with them the prefork handler either waits for
// them and deadlocks or skips the handlers and the child hangs; where the handlers did run, the
// child's calls broke the parent's connection (the server closed it with GOAWAY PROTOCOL_ERROR).
std::atomic<pid_t> grpc_process{0};

std::optional<core::ZorvError> forked_after_start(const GrpcEndpoint& endpoint, std::string_view operation) {
    const pid_t started = grpc_process.load(std::memory_order_acquire);
    if (started == 0 || started == net::current_pid()) return std::nullopt;
    auto error = core::make_error(core::Diag::Transport,
                                  std::string(operation) +
                                      ": gRPC cannot run in a process forked after its parent made gRPC calls; "
                                      "fork before the first gRPC call, or use the REST transport in the child");
    error.add_field("url", endpoint.shown);
    error.add_field("operation", std::string(operation));
    return error;
}

std::shared_ptr<::grpc::Channel> make_channel(const GrpcEndpoint& endpoint, const GrpcSettings& settings) {
    pid_t none = 0;
    grpc_process.compare_exchange_strong(none, net::current_pid(), std::memory_order_acq_rel);
    ::grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(static_cast<int>(max_message_bytes));
    args.SetMaxSendMessageSize(static_cast<int>(max_message_bytes));
    // Calls here are short unary ones: no retry buffering and no bandwidth probing; the minimal
    // filter stack saves a fifth of a round trip on loopback (call_unary checks the reply size
    // that its message size filter would have).
    args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
    args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    args.SetInt(GRPC_ARG_MINIMAL_STACK, 1);
    // The minimal stack leaves a call's deadline to the server: one that stops answering, or
    // trickles its reply, would hold the call for as long as it likes.
    args.SetInt(GRPC_ARG_ENABLE_DEADLINE_CHECKS, 1);
    // gRPC's default backoff grows to 2 minutes between connection attempts: a client stayed failing
    // for long after a short outage. An attempt every half second at most costs next to nothing.
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 500);
    // The least time a connection attempt is given (despite the name). An attempt that neither fails
    // nor completes (a listener that never answers, a full backlog) is left to the deadlines of the
    // calls waiting for it, where gRPC's default failed them all with 14 after 20 s; it is still given
    // up in the end, so a connection stuck behind a dead relay is tried afresh.
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, static_cast<int>(connect_attempt_limit.count()));
    // Channels to one address share gRPC's connections (subchannels) unless told otherwise, and with
    // them the wait before the next attempt: a new client's first call to a refused address waited for
    // the attempt after other clients' failures, longer with every client. Each client keeps its own.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    std::shared_ptr<::grpc::ChannelCredentials> credentials;
    if (endpoint.tls) {
        ::grpc::SslCredentialsOptions options;
        options.pem_root_certs = settings.root_certificates ? *settings.root_certificates : system_roots();
        credentials = ::grpc::SslCredentials(options);
    } else {
        credentials = ::grpc::InsecureChannelCredentials();
    }
    return ::grpc::CreateCustomChannel(endpoint.target, credentials, args);
}

// A channel inherited through fork() is never destroyed in the child: its teardown signals
// the parent's gRPC threads, which the child does not have, and crashes.
void abandon(std::shared_ptr<::grpc::Channel> inherited) {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<::grpc::Channel>>;  // NOLINT(cppcoreguidelines-owning-memory)
    std::lock_guard lock(mutex);
    kept->push_back(std::move(inherited));
}

bool printable_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

core::ZorvError metadata_error(const GrpcEndpoint& endpoint, std::string_view operation, std::string_view what) {
    std::string message(operation);
    message += ": invalid ";
    message += what;
    message += ": gRPC metadata values must be printable ASCII (bytes 0x20 to 0x7E)";
    auto error = core::make_error(core::Diag::TransportRequest, std::move(message));
    error.add_field("url", endpoint.shown);
    error.add_field("operation", std::string(operation));
    return error;
}

std::string too_large(std::string_view direction, std::size_t found) {
    return "Error, " + std::string(direction) + " message length too large: found " + std::to_string(found) +
           " bytes, the limit is: " + std::to_string(max_message_bytes) + " bytes";
}

// gRPC reports an oversize reply as status 8 "Received message larger than max (N vs. L)"; it is
// status 11 with the decoded-size text here, as for an oversize request.
CallStatus call_status(const ::grpc::Status& status) {
    CallStatus out{.code = static_cast<int>(status.error_code()), .message = status.error_message()};
    constexpr std::string_view oversize = "Received message larger than max (";
    if (out.code == ::grpc::StatusCode::RESOURCE_EXHAUSTED && out.message.starts_with(oversize)) {
        std::size_t found = 0;
        std::istringstream(out.message.substr(oversize.size())) >> found;
        out = CallStatus{.code = ::grpc::StatusCode::OUT_OF_RANGE, .message = too_large("decoded", found)};
    }
    out.sent = lost_after_sending(out.code, out.message);
    return out;
}

bool decode_reply(::grpc::ByteBuffer& buffer, google::protobuf::Message& reply) {
    ::grpc::ProtoBufferReader reader(&buffer);
    google::protobuf::io::CodedInputStream input(&reader);
    input.SetRecursionLimit(decode_recursion_limit);
    return reply.ParseFromCodedStream(&input) && input.ConsumedEntireMessage();
}

// One varint of `bytes` before `end`, advancing `at`; false when it runs past `end` or 10 bytes.
bool read_varint(std::string_view bytes, std::size_t end, std::size_t& at, std::uint64_t& out) {
    out = 0;
    for (unsigned shift = 0; shift < 64 && at < end; shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        out |= static_cast<std::uint64_t>(byte & 0x7FU) << shift;
        if ((byte & 0x80U) == 0) return true;
    }
    return false;
}

// True when `bytes`, read as a `type` message, hold messages nested more than `limit` deep (a map
// entry counting as one, as the decoder counts it). Used once decoding failed, to tell a reply
// nested too deep from a broken one: the walk keeps its own stack, so any depth is safe to look
// at, and malformed bytes end it with false.
bool nests_past(std::string_view bytes, const google::protobuf::Descriptor* type, int limit) {
    using google::protobuf::FieldDescriptor;
    struct Open {
        const google::protobuf::Descriptor* type;
        std::size_t end;
    };
    std::vector<Open> open{{type, bytes.size()}};
    std::size_t at = 0;
    while (!open.empty()) {
        const Open frame = open.back();
        if (at == frame.end) {
            open.pop_back();
            continue;
        }
        std::uint64_t tag = 0;
        std::uint64_t length = 0;
        if (!read_varint(bytes, frame.end, at, tag)) return false;
        switch (tag & 7U) {
            case 0:
                if (!read_varint(bytes, frame.end, at, length)) return false;
                continue;
            case 1: length = 8; break;
            case 2:
                if (!read_varint(bytes, frame.end, at, length)) return false;
                break;
            case 5: length = 4; break;
            default: return false;  // groups: no message of the API has them
        }
        if (length > frame.end - at) return false;
        const FieldDescriptor* field = (tag & 7U) == 2 ? frame.type->FindFieldByNumber(static_cast<int>(tag >> 3U))
                                                       : nullptr;
        if (field == nullptr || field->type() != FieldDescriptor::TYPE_MESSAGE) {
            at += length;
            continue;
        }
        if (std::cmp_greater(open.size(), limit)) return true;
        open.push_back({field->message_type(), at + length});
    }
    return false;
}

bool reply_nests_too_deep(::grpc::ByteBuffer& buffer, const google::protobuf::Message& reply) {
    std::vector<::grpc::Slice> slices;
    if (!buffer.Dump(&slices).ok()) return false;
    std::string bytes;
    for (const ::grpc::Slice& slice : slices)
        bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());  // NOLINT(*-reinterpret-cast)
    return nests_past(bytes, reply.GetDescriptor(), decode_recursion_limit);
}

// Lives until gRPC's completion has run; the coroutine may have been abandoned by then.
struct CallState {
    // Declared first, so released last: the context holds a reference of its own, released inside
    // gRPC's library. Were that one the channel's last, the channel would go from code whose
    // reference count updates ThreadSanitizer does not see, and every other call's release of it
    // would look unordered with that delete.
    std::shared_ptr<::grpc::Channel> channel;
    ::grpc::ClientContext context;
    ::grpc::ByteBuffer request;
    ::grpc::ByteBuffer reply;
};

// What a call's completion takes over from the thread that started the call. The tracked
// executor, the handler and the call's state ride on inside the posted handler: gRPC runs the
// completion on a thread of its own, where the last work count would touch a context that may be
// gone, and the last reference to the channel would destroy it on the thread of gRPC's shared
// callback queue, which cannot then join that thread.
template <class Handler, class Executor>
struct Completion {
    Handler handler;
    Executor work;
    std::shared_ptr<CallState> state;
    net::RemoteTarget target;
    // gRPC passes the completion between threads through code that ThreadSanitizer does not see:
    // this flag, set before the call starts and read first by the completion, is a hand-over that
    // it does see, so that a race in the completion is still reported.
    std::atomic<bool> handed_over{false};
};

template <class Handler, class Executor>
void complete(Completion<Handler, Executor>* raw, ::grpc::Status status) {
    std::unique_ptr<Completion<Handler, Executor>> taken(raw);
    static_cast<void>(taken->handed_over.load(std::memory_order_acquire));
    taken->target.post([handler = std::move(taken->handler), work = std::move(taken->work),
                        state = std::move(taken->state),
                        status = std::move(status)]() mutable { handler(std::move(status)); });
}

// Starts the call; its completion runs on a gRPC thread and is handed to the awaiting
// coroutine's executor. gRPC copies the callback it is given: it carries one pointer, and what it
// points to is read by the completion alone.
auto start_call(std::shared_ptr<CallState> state, std::string path) {
    auto initiate = [state = std::move(state), path = std::move(path)](auto handler) mutable {
        // The call may complete, and the awaiting coroutine go on and free this initiation, before
        // UnaryCall returns, so nothing that gRPC reads here lives in it: the path is moved to this
        // thread's stack, and the call's state is held here until UnaryCall returns, so that its
        // reads of the state come, as ThreadSanitizer sees it too, before the state's end.
        const std::shared_ptr<CallState> held = std::move(state);
        const std::string method = std::move(path);
        auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                            boost::asio::execution::outstanding_work.tracked);
        using Owned = Completion<decltype(handler), decltype(executor)>;
        ::grpc::GenericStub stub(held->channel);
        const net::RemoteTarget target(executor);
        auto owned = std::make_unique<Owned>(std::move(handler), std::move(executor), held, target);
        owned->handed_over.store(true, std::memory_order_release);
        stub.UnaryCall(&held->context, method, ::grpc::StubOptions(), &held->request, &held->reply,
                       [completion = owned.release()](::grpc::Status status) {
                           complete(completion, std::move(status));
                       });
    };
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(::grpc::Status)>(
        std::move(initiate), boost::asio::use_awaitable);
}

// A call whose waiter polls its own completion queue: the reply is read by the thread that waits
// for it, with no hand-over between threads.
struct PolledCall {
    std::shared_ptr<CallState> state;
    ::grpc::CompletionQueue queue;
    std::unique_ptr<::grpc::GenericClientAsyncResponseReader> reader;
    ::grpc::Status status;
    bool finished = false;

    // The queue is drained before it goes, as gRPC requires; a call still under way (its waiter
    // gone) is cancelled first, so that the drain does not wait for its deadline.
    ~PolledCall() {
        if (reader && !finished) state->context.TryCancel();
        queue.Shutdown();
        void* tag = nullptr;
        bool ok = false;
        while (queue.Next(&tag, &ok)) {
        }
    }
};

// The longest a caller's thread waits for a reply at a time: between such slices its io_context
// runs its other work, and a blocking call's thread looks for signals.
constexpr std::chrono::milliseconds caller_poll_slice{20};

void start_polled(PolledCall& call, const std::string& path) {
    ::grpc::GenericStub stub(call.state->channel);
    call.reader = stub.PrepareUnaryCall(&call.state->context, path, call.state->request, &call.queue);
    call.reader->StartCall();
    call.reader->Finish(&call.state->reply, &call.status, &call);
}

// True once the call's one event came within `slice`.
bool poll_for(PolledCall& call, std::chrono::milliseconds slice) {
    void* tag = nullptr;
    bool ok = false;
    const auto until = std::chrono::system_clock::now() + slice;
    call.finished = call.queue.AsyncNext(&tag, &ok, until) == ::grpc::CompletionQueue::GOT_EVENT;
    return call.finished;
}

// The status of a call run on a caller's own context (a blocking call, one thread running it).
// The caller's thread waits for the reply itself, a slice at a time, however long the call
// takes: no thread of the shared pool waits for it. A run that was stopped meanwhile (its
// context now winding down on the pool) cancels the call, whose event then comes at once.
boost::asio::awaitable<::grpc::Status> run_polled(std::shared_ptr<CallState> state, const std::string& path) {
    PolledCall call;
    call.state = std::move(state);
    const auto executor = co_await boost::asio::this_coro::executor;
    start_polled(call, path);
    bool cancelled = false;
    while (!poll_for(call, caller_poll_slice)) {
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
        if (!cancelled &&
            (co_await boost::asio::this_coro::cancellation_state).cancelled() != boost::asio::cancellation_type::none) {
            call.state->context.TryCancel();
            cancelled = true;
        }
    }
    // The caller's context gets its turn after every call, so that a run of quick replies still
    // lets its thread look for signals between slices.
    co_await boost::asio::post(executor, boost::asio::use_awaitable);
    co_return call.status;
}

}  // namespace

GrpcChannel::GrpcChannel(GrpcEndpoint endpoint, GrpcSettings settings)
    : endpoint_(std::move(endpoint)), settings_(std::move(settings)) {
    quiet_library_logs();  // also for C++ users, who never import the module
}

GrpcChannel::~GrpcChannel() {
    if (channel_ && owner_pid_ != net::current_pid()) abandon(std::move(channel_));
}

// A forked child never gets here once its parent made a channel (call_unary refuses first).
std::shared_ptr<::grpc::Channel> GrpcChannel::channel() const {
    std::lock_guard lock(mutex_);
    if (!channel_) {
        channel_ = make_channel(endpoint_, settings_);
        owner_pid_ = net::current_pid();
    }
    return channel_;
}

core::Result<void> check_metadata(const GrpcEndpoint& endpoint, const GrpcSettings& settings,
                                  std::string_view operation) {
    if (settings.api_key && !printable_ascii(*settings.api_key)) {
        return std::unexpected(metadata_error(endpoint, operation, "api key"));
    }
    if (settings.route_affinity && !printable_ascii(*settings.route_affinity)) {
        return std::unexpected(metadata_error(endpoint, operation, "route affinity"));
    }
    return {};
}

std::chrono::milliseconds call_deadline(std::chrono::milliseconds base, std::optional<std::uint64_t> timeout_s) {
    if (!timeout_s) return base;
    // Past a day the deadline is as good as none; the cap keeps the arithmetic in range.
    constexpr std::uint64_t cap_s = 86'400;
    const auto asked = std::chrono::milliseconds((std::min(*timeout_s, cap_s) + 5) * 1000);
    return std::max(base, asked);
}

AsyncResult<ReplySource> call_unary(const GrpcChannel& channel, UnaryCall call,
                                    const google::protobuf::Message& request, google::protobuf::Message& reply) {
    auto checked = check_metadata(channel.endpoint(), channel.settings(), call.operation);
    if (!checked) co_return std::unexpected(std::move(checked).error());
    if (auto forked = forked_after_start(channel.endpoint(), call.operation)) co_return std::unexpected(*forked);

    std::string bytes;
    if (!request.SerializeToString(&bytes)) {
        co_return std::unexpected(
            map_grpc_status(call.operation, CallStatus{.code = 13, .message = "failed to encode the request"}, ""));
    }
    if (bytes.size() > max_message_bytes) {
        co_return std::unexpected(
            map_grpc_status(call.operation, CallStatus{.code = 11, .message = too_large("encoded", bytes.size())}, ""));
    }

    auto state = std::make_shared<CallState>();
    const GrpcSettings& settings = channel.settings();
    const std::string request_id = make_request_id();
    if (settings.api_key) state->context.AddMetadata("api-key", *settings.api_key);
    if (settings.route_affinity) state->context.AddMetadata("x-qdrant-route-affinity", *settings.route_affinity);
    state->context.AddMetadata("x-request-id", request_id);
    state->context.set_deadline(std::chrono::system_clock::now() +
                                call_deadline(settings.call_deadline, call.timeout_s));
    ::grpc::Slice slice(bytes);
    state->request = ::grpc::ByteBuffer(&slice, 1);
    state->channel = channel.channel();

    // A run already cancelled sends nothing more.
    if ((co_await boost::asio::this_coro::cancellation_state).cancelled() != boost::asio::cancellation_type::none) {
        co_return std::unexpected(
            map_grpc_status(call.operation,
                            CallStatus{.code = ::grpc::StatusCode::CANCELLED, .message = "the run was stopped"},
                            request_id));
    }
    // A blocking call runs on its caller's own io_context and waits for this call alone: it reads
    // the reply itself. Calls on the shared pool get theirs from gRPC's threads.
    const auto executor = co_await boost::asio::this_coro::executor;
    ::grpc::Status status;
    if (executor.target<boost::asio::io_context::executor_type>() != nullptr) {
        status = co_await run_polled(state, call.path);
    } else {
        status = co_await start_call(state, call.path);
    }
    if (!status.ok()) {
        if (status.error_code() == ::grpc::StatusCode::UNAVAILABLE) follow_reconnection(state->channel);
        co_return std::unexpected(map_grpc_status(call.operation, call_status(status), request_id));
    }
    // The minimal stack has no message size filter: the reply limit is checked here.
    if (const std::size_t size = state->reply.Length(); size > max_message_bytes) {
        co_return std::unexpected(
            map_grpc_status(call.operation,
                            CallStatus{.code = ::grpc::StatusCode::OUT_OF_RANGE, .message = too_large("decoded", size)},
                            request_id));
    }
    ReplySource source{.url = channel.endpoint().shown, .request_id = request_id};
    if (!decode_reply(state->reply, reply)) {
        if (reply_nests_too_deep(state->reply, reply)) co_return std::unexpected(reply_too_deep(source));
        co_return std::unexpected(
            map_grpc_status(call.operation, CallStatus{.code = 13, .message = "failed to decode the reply message"},
                            request_id));
    }
    co_return source;
}

}  // namespace zorv::runtime::rpc
