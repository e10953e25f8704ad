/*
 * Builds and sends one HTTP exchange with the REST backend and turns whatever comes back into
 * either a response or a ZorvError. `build_rest_backend` and `optional_header_value` prepare the
 * shared per-client settings once. The request builders (`rest_call`, `update_batch_call`) turn a
 * plan into a `RestCall` with JSON body text. `send_request` fills in URL, timeout, headers and
 * body, awaits the client, and sorts failures into transport, read and status errors. `send_json`,
 * `send_and_decode` and `send_enveloped` stack parsing and envelope checks on top of
 * `send_request`. Each error carries the credential-free URL and the request id, which comes from
 * the reply's x-request-id when usable.
 */
#include "runtime/rest/transport.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/diagnostics.h"
#include "net/may_have_arrived.h"
#include "net/url_credentials.h"
#include "plan/json_write.h"
#include "plan/rest/batch_body.h"
#include "runtime/request_id.h"
#include "runtime/rest/http_failure.h"
#include "runtime/rest/reply_text.h"

namespace zorv::runtime::rest {

namespace {

using core::Diag;
using namespace std::chrono_literals;

// Starting reservation for a JSON body string; bodies longer than this still grow the string as
// usual.
constexpr std::size_t initial_body_capacity = 128;

// Letters, digits and the four marks `*`, `-`, `.`, `_` pass through unescaped; every other byte,
// including any byte at 0x80 or above, is escaped by the caller.
bool is_form_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

// application/x-www-form-urlencoded: space as '+', every other unsafe byte as %XX.
void append_form_encoded(std::string& out, std::string_view text) {
    // Indexed by a nibble, so each escaped byte becomes two uppercase digits, high nibble first.
    // For example '/' (0x2F) becomes "%2F" and byte 0xE9 becomes "%E9".
    constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        // The cast keeps bytes at 0x80 and above positive, so `c >> 4` stays within 0..15 as an
        // index into `hex`.
        auto c = static_cast<unsigned char>(ch);
        if (is_form_safe(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

std::string request_url(std::string_view base, std::string_view path, const plan::QueryParams& query) {
    std::string url;
    url.reserve(base.size() + path.size());
    url += base;
    url += path;
    char separator = '?';
    for (const auto& [name, value] : query) {
        url += separator;
        separator = '&';
        append_form_encoded(url, name);
        url += '=';
        append_form_encoded(url, value);
    }
    return url;
}

// Accepts tab and printable ASCII 0x20..0x7E and rejects control bytes and any byte with the high
// bit set. An empty value passes.
bool is_visible_ascii(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Compares header names case-insensitively against "x-request-id". The length check comes first
// because the three-iterator `std::equal` reads as many chars of the literal as the name has. The
// first match with a visible-ASCII value is returned; otherwise the id that was sent comes back,
// which `sent_id` holds by value so callers can move it in.
std::string reply_request_id(const net::Headers& headers, std::string sent_id) {
    for (const auto& [name, value] : headers) {
        if (name.size() != 12) continue;
        bool same = std::equal(name.begin(), name.end(), "x-request-id", [](char a, char b) {
            // Only the received name is lowercased, and only A–Z, because the literal is already
            // lowercase.
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        });
        if (same && is_visible_ascii(value)) return value;
    }
    return sent_id;
}

// Used for failures with no reply to read from: a missing client, or a send that failed before any
// body was read. `url` is the shown URL, and the message is passed through `without_credentials`
// with the full base URL before it is shown.
core::ZorvError transport_error(const RestBackend& backend, const std::string& url, const std::string& id,
                                const std::string& message) {
    auto error = core::make_error(Diag::TransportRequest,
                                  "HTTP request failed: " + net::without_credentials(message, backend.base_url) +
                                      " (request id: " + id + ")");
    error.add_field("url", url);
    error.add_field("request_id", id);
    return error;
}

core::ZorvError read_error(const RestBackend& backend, const std::string& url, const std::string& id,
                           const net::HttpError& failure) {
    // The reply had begun: the server had the request, and may have applied it.
    std::string detail = failure.kind == net::HttpErrorKind::TooLarge
                             ? "reply is larger than 64 MiB; ask for fewer points or leave vectors out" +
                                   std::string(net::may_have_arrived)
                             : net::without_credentials(failure.message, backend.base_url);
    // Both read failure kinds share the BackendRead code; only the detail text differs.
    auto error =
        core::make_error(Diag::BackendRead, "failed to read response body: " + detail + " (request id: " + id + ")");
    error.add_field("url", url);
    error.add_field("request_id", id);
    return error;
}

// Builds the error for a complete reply whose status is outside 200..299. The error code comes
// from `classify_http_error` on the status and a body excerpt, and that excerpt is also quoted in
// the message.
core::ZorvError status_error(const net::HttpResponse& reply, const std::string& body, const std::string& url,
                             const std::string& id) {
    std::string_view quoted = excerpt(body);
    // Clamped before narrowing so an out-of-range status saturates instead of wrapping: 70000
    // becomes 65535 and -1 becomes 0.
    const auto code16 = static_cast<std::uint16_t>(std::clamp<long>(reply.status, 0, 65535));
    // A head the connection cut short is no complete answer: the request may yet have been applied.
    const std::string_view cut = reply.cut_in_head ? net::may_have_arrived : std::string_view();
    core::ZorvError error(std::string(classify_http_error(code16, quoted)),
                          "Qdrant returned " + net::status_text(reply.status) + ": " + std::string(quoted) +
                              std::string(cut) + " (request id: " + id + ")",
                          core::ErrorKind::Backend);
    // `add_status_code_detail` takes the error by value and returns it, so the result is assigned
    // back.
    error = add_status_code_detail(std::move(error), code16);
    error.add_field("url", url);
    error.add_field("request_id", id);
    return error;
}

// A validated value wins. With only the raw value present (set but rejected by
// `optional_header_value`), the raw one is sent. With neither, the header is left out.
void add_header(net::HttpRequest& request, std::string_view name, const std::optional<std::string>& prepared,
                const std::optional<std::string>& raw) {
    if (prepared) {
        request.headers.emplace_back(name, *prepared);
    } else if (raw) {
        request.headers.emplace_back(name, *raw);  // invalid: the client refuses the request
    }
}

}  // namespace

net::HttpClientOptions rest_client_options() {
    return net::HttpClientOptions{.connect_timeout = 10s, .total_timeout = 30s, .max_in_flight = 64};
}

RestBackend build_rest_backend(std::string_view base_url, std::optional<std::string> api_key,
                               std::shared_ptr<net::HttpClient> client) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    RestBackend backend;
    backend.base_url = std::string(base_url);
    // Only the shown copy loses its userinfo; `base_url` keeps it for the actual request.
    backend.shown_base_url = net::strip_userinfo(base_url);
    // Must run before the next line, which moves `api_key` away. `route_affinity` and its header
    // are not set here and stay absent.
    backend.api_key_header = optional_header_value(api_key);
    backend.api_key = std::move(api_key);
    backend.client = std::move(client);
    return backend;
}

// Returns a copy only when the text exists and passes `is_valid_header_value`; a null or invalid
// input both give nullopt.
std::optional<std::string> optional_header_value(const std::optional<std::string>& text) {
    if (!text || !net::is_valid_header_value(*text)) return std::nullopt;
    return *text;
}

// Only the first "timeout" pair counts. A value `from_chars` cannot read fully (empty, signed,
// spaced, trailing text, or past uint64) stops the loop and keeps `base`. Example: base 30000 ms
// with timeout "60" gives 65000 ms; with "10" it gives 15000 ms, so base 30000 wins.
std::chrono::milliseconds request_limit(std::chrono::milliseconds base, const plan::QueryParams& query) {
    for (const auto& [name, value] : query) {
        if (name != "timeout") continue;
        std::uint64_t seconds = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (ec != std::errc{} || end != value.data() + value.size()) break;
        // The largest count a millisecond duration holds. `ms` never exceeds it, so the cast back
        // on the return line is in range.
        constexpr auto max_ms = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
        // Saturate rather than wrap: a huge server timeout means a long wait, never a short one.
        std::uint64_t ms = seconds > (max_ms - 5000) / 1000 ? max_ms : seconds * 1000 + 5000;
        return std::max(base, std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms)));
    }
    return base;
}

// When a configured key or affinity has no valid header form, the raw value is still added and
// x-request-id is left out of the request.
void apply_rest_headers(const RestBackend& backend, net::HttpRequest& request, std::string_view request_id) {
    add_header(request, "api-key", backend.api_key_header, backend.api_key);
    add_header(request, "X-Qdrant-Route-Affinity", backend.route_affinity_header, backend.route_affinity);
    const bool failed = (backend.api_key && !backend.api_key_header) ||
                        (backend.route_affinity && !backend.route_affinity_header);
    if (!failed) request.headers.emplace_back("x-request-id", request_id);
}

// Method, path and query are copied. JSON text is written only when the plan has a body; a
// bodyless call later gets no content-type header.
RestCall rest_call(const plan::RestRequest& request) {
    RestCall call{.method = request.method, .path = request.path, .query = request.query, .body = std::nullopt};
    if (request.body) {
        std::string text;
        text.reserve(initial_body_capacity);
        plan::write_json(text, *request.body);
        call.body = std::move(text);
    }
    return call;
}

// Always a POST with a body, written by `write_update_batch_body` from the operation records.
RestCall update_batch_call(std::string path, plan::QueryParams query,
                           const std::vector<plan::UpdateOperation>& operations) {
    std::string text;
    text.reserve(initial_body_capacity);
    plan::write_update_batch_body(text, operations);
    return RestCall{.method = plan::HttpMethod::Post,
                    .path = std::move(path),
                    .query = std::move(query),
                    .body = std::move(text)};
}

// Two URLs are built. `url` uses the shown base and no query, and is what errors and the response
// report. `request.url` uses the credential-bearing base plus the encoded query. The id is made
// before sending so that every outcome can name it.
AsyncResult<RestResponse> send_request(const RestBackend& backend, RestCall call) {
    std::string url = request_url(backend.shown_base_url, call.path, {});
    std::string id = make_request_id();
    net::HttpRequest request;
    request.method = std::string(plan::http_method_name(call.method));
    request.url = request_url(backend.base_url, call.path, call.query);
    request.timeout = request_limit(backend.request_timeout, call.query);
    request.max_body_bytes = net::max_reply_bytes;
    apply_rest_headers(backend, request, id);
    if (call.body) {
        request.headers.emplace_back("content-type", "application/json");
        request.body = std::move(*call.body);
    }
    // The missing-client check comes after the request is built. That request is then dropped, and
    // the error still reports the shown URL and the fresh id.
    if (!backend.client) co_return std::unexpected(transport_error(backend, url, id, "no HTTP client"));
    auto outcome = co_await backend.client->send(std::move(request));
    if (!outcome) {
        const auto kind = outcome.error().kind;
        // Only read-stage failures carry reply headers, so only these can take the server's
        // request id. Other failures report the id that was sent.
        if (kind == net::HttpErrorKind::Read || kind == net::HttpErrorKind::TooLarge) {
            const std::string read_id = reply_request_id(outcome.error().headers, std::move(id));
            co_return std::unexpected(read_error(backend, url, read_id, outcome.error()));
        }
        co_return std::unexpected(transport_error(backend, url, id, outcome.error().message));
    }
    std::string reply_id = reply_request_id(outcome->headers, std::move(id));
    // Repaired to valid UTF-8 before the status check, so both the error excerpt and the success
    // body hold valid text.
    std::string body = to_valid_utf8(std::move(outcome->body));
    // Only 200..299 count as success. A 204 returns whatever body arrived, and a 300 or above
    // becomes a status error.
    if (outcome->status < 200 || outcome->status > 299) {
        co_return std::unexpected(status_error(*outcome, body, url, reply_id));
    }
    co_return RestResponse{.url = std::move(url), .request_id = std::move(reply_id), .body = std::move(body)};
}

AsyncResult<RestResponse> send_update_batch(const RestBackend& backend, std::string path, plan::QueryParams query,
                                            const std::vector<plan::UpdateOperation>& operations) {
    RestCall call = update_batch_call(std::move(path), std::move(query), operations);
    // Thin wrapper: builds the batch call and forwards it to `send_request`.
    co_return co_await send_request(backend, std::move(call));
}

AsyncResult<JsonDocument> send_json(const RestBackend& backend, RestCall call) {
    // Copied before `call` is moved, since the envelope check needs the path to name the endpoint.
    std::string path = call.path;
    auto response = co_await send_request(backend, std::move(call));
    if (!response) co_return std::unexpected(std::move(response.error()));
    auto document = parse_reply_json(response->body, response->url, response->request_id);
    if (!document) co_return std::unexpected(std::move(document.error()));
    // Runs the envelope check on the whole document, and the whole document is returned, not only
    // its "result".
    auto checked = check_rest_envelope(document->root(), path);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    co_return std::move(*document);
}

AsyncResult<JsonDocument> send_and_decode(const RestBackend& backend, std::string path) {
    // A GET with no query and no body, so no content-type header is sent.
    RestCall call{.method = plan::HttpMethod::Get, .path = std::move(path), .query = {}, .body = std::nullopt};
    co_return co_await send_json(backend, std::move(call));
}

AsyncResult<Envelope> send_enveloped(const RestBackend& backend, RestCall call, EnvelopeReader reader) {
    std::string path = call.path;
    auto response = co_await send_request(backend, std::move(call));
    if (!response) co_return std::unexpected(std::move(response.error()));
    auto envelope = reader(response->body);
    // A reader failure flagged as `data` gets a second look. If the body parses as generic JSON
    // and the envelope check fails, that check's error is returned. In every other case the
    // reader's own message goes out through `reply_json_error`.
    if (!envelope) {
        if (envelope.error().data) {
            // Valid JSON of the wrong shape: the generic check names what is missing, when it can.
            if (auto value = parse_json_text(response->body)) {
                auto checked = check_rest_envelope(value->root(), path);
                if (!checked) co_return std::unexpected(std::move(checked.error()));
            }
        }
        co_return std::unexpected(
            reply_json_error(envelope.error().message,
                             ReplySource{.url = response->url, .request_id = response->request_id}));
    }
    // A reply that reads but whose status is not exactly "ok" fails with BackendEnvelope naming
    // only the path.
    if (envelope->status != "ok") co_return core::fail(Diag::BackendEnvelope, path + " response is missing status=ok");
    // The source is attached last, moving the URL and id out of the response that is no longer
    // used.
    envelope->source = ReplySource{.url = std::move(response->url), .request_id = std::move(response->request_id)};
    co_return std::move(*envelope);
}

}  // namespace zorv::runtime::rest
