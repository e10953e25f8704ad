// The library's HTTP client: libcurl's multi interface behind an Asio awaitable. Every client of the
// process hands its transfers to one driver thread and one pool of keep-alive connections; a client
// holds only its own settings and its cap on requests in flight. It knows nothing of what it
// carries, so the embedder and the REST backend share it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorv::net {

namespace detail {
struct ClientQueue;
}  // namespace detail

using Headers = std::vector<std::pair<std::string, std::string>>;

// The cap on the replies the library reads, Qdrant's and the embedding services' alike: a longer
// body ends its transfer (TooLarge) rather than fill memory.
inline constexpr std::size_t max_reply_bytes = std::size_t{64} << 20;

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    Headers headers;
    std::string body;
    // Replaces the client's total timeout for this request alone.
    std::optional<std::chrono::milliseconds> timeout;
    // A reply body past this many bytes ends the transfer (TooLarge); 0 reads any size.
    std::size_t max_body_bytes = 0;
};

struct HttpResponse {
    long status = 0;
    Headers headers;  // names as the server wrote them, in order
    std::string body;
    // The connection closed inside the reply head: libcurl takes what came as the whole reply, so
    // the status and headers may be all there is of it.
    bool cut_in_head = false;
};

enum class HttpErrorKind : std::uint8_t {
    // The connection could not be established (name resolution, refusal, a timeout): nothing was sent.
    Connect,
    // Anything else before the reply head: a malformed URL or header, the total timeout, a reset.
    Other,
    // The reply head arrived, then the body broke off or the total timeout struck.
    Read,
    // The reply body grew past the request's cap. Its message does not carry may_have_arrived: the
    // caller says where it broke.
    TooLarge,
    // The awaiting operation was cancelled; the transfer is gone.
    Cancelled,
};

// Any failure after the request went out, Other and Read alike, ends its message with
// may_have_arrived: the server may have read and applied the request.
struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Other;
    std::string message;
    Headers headers;  // the reply head's, when it arrived (Read, TooLarge)
};

using HttpOutcome = std::expected<HttpResponse, HttpError>;

struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    // Per request, from the moment it is handed to libcurl.
    std::chrono::milliseconds total_timeout{60'000};
    // Requests beyond this wait in a queue before libcurl sees them: libcurl would count the
    // wait for a free connection against the total timeout.
    std::size_t max_in_flight = 64;
};

class HttpClient {
public:
    // Fails only when libcurl cannot be set up. Starts no thread: the process's transfer thread
    // starts with the first request of any client.
    static std::expected<std::shared_ptr<HttpClient>, std::string> create(const HttpClientOptions& options = {});

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    // Fails this client's requests still pending; other clients' requests go on.
    ~HttpClient();

    // Resumes on the awaiting coroutine's executor. Any number may be in flight at once. A request
    // is written once at most: one whose connection dies unanswered fails and never goes out again.
    // Cancelling the awaiting operation (a deadline, say) removes the transfer at once and completes
    // with Cancelled; a request awaited once the operation is cancelled is not sent at all. No
    // error text carries a header value. A client inherited by a forked child works there on
    // connections of the child's own.
    boost::asio::awaitable<HttpOutcome> send(HttpRequest request);

private:
    explicit HttpClient(const HttpClientOptions& options);
    HttpClientOptions options_;
    // Shared with the transfers in flight, which hold their slot under its cap until they end.
    std::shared_ptr<detail::ClientQueue> queue_;
};

// While one is alive on a thread, requests awaited on an io_context run by that thread are carried
// out on the thread itself, with no hand-over to the transfer thread and back. For a thread that
// waits for one call at a time and runs nothing else meanwhile: a direct transfer keeps the thread
// for up to 50 ms at a stretch. Requests of other threads, and a second one of this thread while
// the first runs, go through the transfer thread as before; so do requests when the client's cap
// is reached or requests of it are queued.
class DirectTransferScope {
public:
    DirectTransferScope();
    ~DirectTransferScope();
    DirectTransferScope(const DirectTransferScope&) = delete;
    DirectTransferScope& operator=(const DirectTransferScope&) = delete;
};

// "OK", "Unauthorized", ...; empty for a status without a standard phrase.
std::string_view reason_phrase(long status);
// "401 Unauthorized"; "599 <unknown status code>" without a standard phrase.
std::string status_text(long status);

// A header value with a control character other than TAB could split the header block.
bool is_valid_header_value(std::string_view value);

}  // namespace zorv::net
