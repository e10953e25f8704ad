// One HTTP exchange on its way through libcurl: the request, the reply as it arrives, the easy
// handle and everything libcurl points into. Internal to the HTTP client and its driver.
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "net/http_client.h"

namespace zorv::net::detail {

struct ClientQueue;

using Completion = std::move_only_function<void(HttpOutcome)>;

struct Transfer {
    HttpRequest request;
    HttpResponse response;
    Completion complete;
    // The client that sent it: its cap on requests in flight holds this transfer's slot.
    std::shared_ptr<ClientQueue> client;
    std::chrono::milliseconds connect_timeout{0};
    std::chrono::milliseconds total_timeout{0};
    std::uint64_t id = 0;
    long head_status = 0;         // status of the last status line seen
    bool head_done = false;       // the head of the last status line, one of 200 or more, has ended
    bool too_large = false;       // the body passed the request's cap
    int sends = 0;                // times libcurl went to write the request; past 1, refused
    bool resend_refused = false;  // libcurl tried to send the request again after a dead connection
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::array<char, CURL_ERROR_SIZE> error_text{};

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer();
};

// libcurl's header callback: keeps the reply head's status and headers, the final head's only, and
// marks the head done at the blank line that ends a head of status 200 or more.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);

// libcurl's call just before it writes the request, once connected (through a proxy's tunnel
// too): counts the sends, refuses a second one, and forgets any head seen before.
int on_before_send(void* user, char* remote_ip, char* local_ip, int remote_port, int local_port);

// Sets up `easy` (fresh or reset) for the transfer, which owns it from here on; false when
// libcurl refuses.
bool prepare(Transfer& t, CURL* easy);

// Completes the transfer with libcurl's result.
void finish(Transfer& t, CURLcode code);

// `error`, ending a transfer that libcurl did not end (the client closed, a failed wait), with the
// words that the request may have reached the server once it went out.
HttpError ended_early(const Transfer& t, HttpError error);

}  // namespace zorv::net::detail
