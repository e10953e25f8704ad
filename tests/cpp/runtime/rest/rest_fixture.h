// Shared pieces of the REST transport tests: a backend on a fresh client, and a runner.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/diagnostics.h"
#include "net/run_awaitable.h"
#include "runtime/rest/transport.h"

namespace zorv::runtime::rest::test {

// Creates a client with the given options; EXPECT_TRUE only records a failed creation, and a null
// client is then passed on, so the test continues with the failure already noted.
inline RestBackend make_backend(const std::string& base, std::optional<std::string> key = std::nullopt,
                                net::HttpClientOptions options = rest_client_options()) {
    auto client = net::HttpClient::create(options);
    EXPECT_TRUE(client);
    return build_rest_backend(base, std::move(key), client ? *client : nullptr);
}

// Optional, because the runner needs a value type with a default.
template <class T>
boost::asio::awaitable<std::optional<core::Result<T>>> optional_of(AsyncResult<T> work) {
    co_return co_await std::move(work);
}

// Drives the work to its end within `limit`, 20 s by default. An empty outer optional, or an empty
// inner one, becomes a BackendHttp "did not finish" error, so a hung call fails like any other
// error.
template <class T>
core::Result<T> run(AsyncResult<T> work, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto out = zorv::test_support::run_awaitable(optional_of(std::move(work)), limit);
    if (!out || !*out) return core::fail(core::Diag::BackendHttp, "did not finish");
    return std::move(**out);
}

// A GET carries no query and no body, which is why the tests can expect it to have no content-type
// header.
inline RestCall get(std::string path) {
    return RestCall{.method = plan::HttpMethod::Get, .path = std::move(path), .query = {}, .body = std::nullopt};
}

// A POST always carries its body; the query parameters are optional and default to none.
inline RestCall post(std::string path, std::string body, plan::QueryParams query = {}) {
    return RestCall{.method = plan::HttpMethod::Post,
                    .path = std::move(path),
                    .query = std::move(query),
                    .body = std::move(body)};
}

}  // namespace zorv::runtime::rest::test
