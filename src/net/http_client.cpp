/*
 * Sends HTTP requests for a client and maps status codes to text. `send` turns down a run that is
 * already cancelled, checks every header value, takes the process's transfer driver and builds a
 * Transfer with its timeouts and id. It then either runs the transfer on the caller's own thread
 * through `run_direct`, or submits it to the driver and resumes when its completion is posted back
 * to the awaiting executor. `queue_` is shared by the client and its transfers in flight, and the
 * destructor closes it.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <string>
#include <utility>

#include "net/direct_transfer.h"
#include "net/remote_target.h"
#include "net/transfer.h"
#include "net/transfer_driver.h"

namespace zorv::net {

namespace asio = boost::asio;

namespace {

// An io_context's executor, with or without its work counted (coroutines launched by co_spawn
// run on the counted kind).
bool on_io_context(const asio::any_io_executor& executor) {
    using Plain = asio::io_context::executor_type;
    using Counted = decltype(asio::prefer(std::declval<Plain>(), asio::execution::outstanding_work.tracked));
    // `target<T>()` is non-null only when the executor holds exactly that type, so a strand, a
    // thread_pool executor or any other wrapper fails both checks and the request goes through the
    // transfer thread.
    return executor.target<Plain>() != nullptr || executor.target<Counted>() != nullptr;
}

bool init_curl_once() {
    // A function-local static is initialised once, even with concurrent callers. A failed init is
    // remembered, so every later `create` fails without trying again.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

}  // namespace

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(const HttpClientOptions& options) {
    if (!init_curl_once()) return std::unexpected("curl_global_init failed");
    // Built with `new` rather than `make_shared`, because `make_shared` cannot reach the private
    // constructor.
    return std::shared_ptr<HttpClient>(new HttpClient(options));
}

HttpClient::HttpClient(const HttpClientOptions& options)
    : options_(options), queue_(std::make_shared<detail::ClientQueue>(options.max_in_flight)) {}

HttpClient::~HttpClient() { detail::TransferDriver::close(queue_); }

asio::awaitable<HttpOutcome> HttpClient::send(HttpRequest request) {
    // A run already cancelled sends nothing more.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
        co_return std::unexpected(detail::TransferDriver::cancelled_error());
    }
    // Every header is checked before the driver is fetched or an id is taken, so a bad header
    // costs no transfer and no slot.
    for (const auto& [name, value] : request.headers) {
        // Names the header, never its value: the value may be a secret.
        if (!is_valid_header_value(value)) {
            co_return std::unexpected(
                HttpError{HttpErrorKind::Other, "header '" + name + "' has a value with a control character"});
        }
    }
    // Gives the process's driver, or the reason it could not be had; its text ends up in the error
    // message.
    auto driver = detail::TransferDriver::current();
    if (!driver) {
        co_return std::unexpected(
            HttpError{HttpErrorKind::Other, "could not start the transfer thread: " + driver.error()});
    }
    auto transfer = std::make_unique<detail::Transfer>();
    transfer->request = std::move(request);
    transfer->client = queue_;
    transfer->connect_timeout = options_.connect_timeout;
    // A per-request timeout replaces the client's for this transfer alone: a request with 5000 ms
    // gets 5000 ms even though the options say 60000.
    transfer->total_timeout = transfer->request.timeout.value_or(options_.total_timeout);
    transfer->id = (*driver)->next_id();
    if (detail::direct_transfer_allowed()) {
        // On the caller's own context only: a pool's threads are shared by every caller.
        const auto executor = co_await asio::this_coro::executor;
        // The executor check comes first, so a slot is claimed only when it will be used;
        // `run_direct` gives it back. A failed claim (cap reached or requests queued) falls
        // through to the transfer thread.
        if (on_io_context(executor) && (*driver)->claim_slot(queue_)) {
            co_return co_await detail::run_direct(std::move(transfer), *driver);
        }
    }
    // Nothing captured: g++ 12 mis-destroys a smart pointer captured by an initiation lambda
    // inside a co_await expression, so everything travels as an argument.
    auto initiate = [](auto handler, std::unique_ptr<detail::Transfer> t, detail::TransferDriver* driver) {
        // Tracked, so the awaiting context does not run out of work while the transfer runs.
        auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        // Read before `handler` is moved into `complete` below, after which it could no longer be
        // asked.
        auto slot = asio::get_associated_cancellation_slot(handler);
        // Made here, on the awaiting context's thread, where the context is surely alive. The
        // tracked executor rides inside the posted handler, so the work count drops on the
        // awaiting context's own thread: dropped on the transfer thread, it could reach zero and
        // stop a context that its owner is already destroying.
        const RemoteTarget target(executor);
        // May run on any thread. It only posts, so the handler itself always runs on the awaiting
        // context.
        t->complete = [handler = std::move(handler), executor, target](HttpOutcome outcome) mutable {
            target.post(
                [handler = std::move(handler), work = std::move(executor), outcome = std::move(outcome)]() mutable {
                    // The handler's cancellation slot is cleared before resuming, so a later
                    // cancellation no longer reaches `driver->cancel` for a transfer that has
                    // ended.
                    auto done_slot = asio::get_associated_cancellation_slot(handler);
                    if (done_slot.is_connected()) done_slot.clear();
                    std::move(handler)(std::move(outcome));
                });
        };
        if (slot.is_connected()) {
            slot.assign(
                [driver, client = std::weak_ptr<detail::ClientQueue>(t->client), id = t->id](asio::cancellation_type) {
                    if (auto c = client.lock()) driver->cancel(c, id);
                });
        }
        // Last step, because `t` is moved away here; `complete` and the cancellation handler must
        // be in place before the driver can finish the transfer.
        driver->submit(std::move(t));
    };
    detail::TransferDriver* target = *driver;
    HttpOutcome outcome =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpOutcome)>(initiate, asio::use_awaitable,
                                                                                         std::move(transfer), target);
    co_return outcome;
}

bool is_valid_header_value(std::string_view value) {
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        // Rejects CR, LF and the other C0 controls and DEL, and keeps TAB: "a\r\nb" fails at 0x0d,
        // while "a\tb" passes. Bytes from 0x80 upward pass, so UTF-8 values are accepted.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
    }
    return true;
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        // Statuses without a standard phrase, such as 425 or 599, give an empty view, which
        // callers test with `empty()`.
        default: return {};
    }
}

std::string status_text(long status) {
    std::string_view phrase = reason_phrase(status);
    // For example 404 gives "404 Not Found", and 425, absent from the table, gives "425 <unknown
    // status code>".
    return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

}  // namespace zorv::net
