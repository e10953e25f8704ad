// The REST transport: one client's connection settings, and one exchange with the server per
// call. Every request carries a fresh request id and the client's headers; every failure on the
// way is a ZorvError naming the URL (never its credentials) and the request id.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "plan/batch.h"
#include "plan/rest/route.h"
#include "runtime/backend.h"
#include "runtime/rest/envelope.h"
#include "runtime/rest/reply_json.h"

namespace zorv::runtime::rest {

// The limits of every REST client: 30 s per request (sending, waiting, reading the whole body)
// and 10 s to connect.
net::HttpClientOptions rest_client_options();

// Built once per client; read by every request without a lock.
struct RestBackend {
    std::string base_url;        // as given, trailing '/' removed; credentials kept, libcurl sends them
    std::string shown_base_url;  // base_url without its userinfo: what errors show
    std::optional<std::string> api_key;
    std::optional<std::string> route_affinity;
    std::optional<std::string> api_key_header;  // absent when the key is not a valid header value
    std::optional<std::string> route_affinity_header;
    std::shared_ptr<net::HttpClient> client;
    // Per request; a request carrying ("timeout", t) gets t + 5 s when that is longer. Tests shorten it.
    std::chrono::milliseconds request_timeout{30'000};
};

RestBackend build_rest_backend(std::string_view base_url, std::optional<std::string> api_key,
                               std::shared_ptr<net::HttpClient> client);

// A copy of the text when it is a valid header value; absent otherwise (no error).
std::optional<std::string> optional_header_value(const std::optional<std::string>& text);

// The request's total limit: the base, or ("timeout", t) + 5 s when that is longer, saturating.
std::chrono::milliseconds request_limit(std::chrono::milliseconds base, const plan::QueryParams& query);

// "api-key", "X-Qdrant-Route-Affinity", "x-request-id", in that order. A configured key or
// affinity that is not a valid header value still goes in, so that the client refuses the request.
void apply_rest_headers(const RestBackend& backend, net::HttpRequest& request, std::string_view request_id);

// One request below the base URL; the body is compact JSON text.
struct RestCall {
    plan::HttpMethod method = plan::HttpMethod::Get;
    std::string path;
    plan::QueryParams query;
    std::optional<std::string> body;
};

// The routed request with its body written as text.
RestCall rest_call(const plan::RestRequest& request);
// POST {path} with {"operations": [...]} written straight from the records.
RestCall update_batch_call(std::string path, plan::QueryParams query,
                           const std::vector<plan::UpdateOperation>& operations);

struct RestResponse {
    std::string url;         // shown base URL + path, no query
    std::string request_id;  // the server's x-request-id when it sent a usable one
    std::string body;        // valid UTF-8
};

// A 2xx reply, or the classified failure. `backend` must outlive the call.
AsyncResult<RestResponse> send_request(const RestBackend& backend, RestCall call);
AsyncResult<RestResponse> send_update_batch(const RestBackend& backend, std::string path, plan::QueryParams query,
                                            const std::vector<plan::UpdateOperation>& operations);
// The reply parsed and checked as an envelope; the whole value, not only its "result".
AsyncResult<JsonDocument> send_json(const RestBackend& backend, RestCall call);
// send_json of a plain GET.
AsyncResult<JsonDocument> send_and_decode(const RestBackend& backend, std::string path);
// The reply read by a typed envelope reader; a reading that fails on shape is explained by the
// envelope check where it can be.
AsyncResult<Envelope> send_enveloped(const RestBackend& backend, RestCall call, EnvelopeReader reader);

}  // namespace zorv::runtime::rest
