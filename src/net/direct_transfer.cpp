#include "net/direct_transfer.h"

#include <curl/curl.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "net/process_id.h"
#include "net/transfer_driver.h"

namespace zorv::net {
namespace {

thread_local int direct_scopes = 0;        // DirectTransferScopes alive on this thread
thread_local bool direct_running = false;  // a direct transfer is under way on this thread

std::atomic<std::uint64_t> started{0};

}  // namespace

DirectTransferScope::DirectTransferScope() { ++direct_scopes; }
DirectTransferScope::~DirectTransferScope() { --direct_scopes; }

namespace detail {
namespace {

constexpr int wait_slice_ms = 50;
constexpr std::size_t max_idle_handles = 16;

// A multi handle with its cache of kept-alive connections, and an easy handle to run on it. One
// transfer uses a pair at a time; idle pairs wait in the process's pool for the next.
struct Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

struct IdleHandles {
    std::mutex mutex;
    std::vector<Handles> idle;       // guarded by mutex
    std::vector<Handles> inherited;  // a parent process's, kept but never used; guarded by mutex
    pid_t owner = 0;                 // the process that made `idle`; guarded by mutex
};

IdleHandles& idle_handles() {
    static auto* pool = new IdleHandles();  // never destroyed: transfers may end during exit
    return *pool;
}

// Handles inherited across fork share their connections with the parent: they are set aside
// unused, never cleaned up (that could write to the parent's connections).
void forget_inherited(IdleHandles& pool, pid_t pid) {
    if (pool.owner == pid) return;
    pool.inherited.insert(pool.inherited.end(), pool.idle.begin(), pool.idle.end());
    pool.idle.clear();
    pool.owner = pid;
}

std::optional<Handles> take_handles() {
    IdleHandles& pool = idle_handles();
    {
        std::lock_guard lock(pool.mutex);
        forget_inherited(pool, current_pid());
        if (!pool.idle.empty()) {
            Handles h = pool.idle.back();
            pool.idle.pop_back();
            return h;
        }
    }
    Handles h{curl_multi_init(), curl_easy_init()};
    if (h.multi != nullptr && h.easy != nullptr) return h;
    if (h.easy != nullptr) curl_easy_cleanup(h.easy);
    if (h.multi != nullptr) curl_multi_cleanup(h.multi);
    return std::nullopt;
}

void give_back(Handles h, pid_t taken_in) {
    curl_easy_reset(h.easy);
    IdleHandles& pool = idle_handles();
    {
        std::lock_guard lock(pool.mutex);
        if (taken_in != current_pid()) return;  // a forked child's copy: dropped unused
        forget_inherited(pool, taken_in);
        if (pool.idle.size() < max_idle_handles) {
            pool.idle.push_back(h);
            return;
        }
    }
    curl_easy_cleanup(h.easy);
    curl_multi_cleanup(h.multi);
}

// The result of the transfer when libcurl has finished it.
std::optional<CURLcode> finished(CURLM* multi) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) return msg->data.result;
    }
    return std::nullopt;
}

}  // namespace

bool direct_transfer_allowed() { return direct_scopes > 0 && !direct_running; }

std::uint64_t direct_transfers_started() { return started.load(std::memory_order_relaxed); }

boost::asio::awaitable<HttpOutcome> run_direct(std::unique_ptr<Transfer> t, TransferDriver* driver) {
    const auto executor = co_await boost::asio::this_coro::executor;
    // A cancellation is looked at between waits and ends the transfer like the transfer thread's;
    // the awaiting run throws again on cancellation once this transfer is over.
    const bool throw_if_cancelled = co_await boost::asio::this_coro::throw_if_cancelled();
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    std::optional<HttpOutcome> outcome;
    t->complete = [&outcome](HttpOutcome o) { outcome = std::move(o); };
    const pid_t pid = current_pid();
    std::optional<Handles> handles = take_handles();
    if (!handles || !prepare(*t, handles->easy)) {
        t->complete(std::unexpected(HttpError{HttpErrorKind::Other, "could not set up the request"}));
    } else if (curl_multi_add_handle(handles->multi, t->easy) != CURLM_OK) {
        t->complete(std::unexpected(HttpError{HttpErrorKind::Other, "could not start the request"}));
    } else {
        started.fetch_add(1, std::memory_order_relaxed);
        direct_running = true;
        const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
        for (;;) {
            int running = 0;
            curl_multi_perform(handles->multi, &running);
            if (std::optional<CURLcode> code = finished(handles->multi)) {
                finish(*t, *code);
                break;
            }
            if (t->client->closed.load(std::memory_order_acquire)) {
                t->complete(std::unexpected(ended_early(*t, TransferDriver::closed_error())));
                break;
            }
            if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
                t->complete(std::unexpected(TransferDriver::cancelled_error()));
                break;
            }
            int ready = 0;
            if (curl_multi_poll(handles->multi, nullptr, 0, wait_slice_ms, &ready) != CURLM_OK) {
                t->complete(
                    std::unexpected(ended_early(*t, HttpError{HttpErrorKind::Other, "could not wait for the reply"})));
                break;
            }
            if (ready == 0) {
                // A quiet slice: the caller gets its turn (signals, a close) before the next.
                direct_running = false;
                co_await boost::asio::post(executor, boost::asio::use_awaitable);
                direct_running = true;
            }
        }
        direct_running = false;
        curl_multi_remove_handle(handles->multi, t->easy);
    }
    // The easy handle goes back with its multi handle, not with the transfer.
    if (handles) {
        t->easy = nullptr;
        give_back(*handles, pid);
    }
    driver->release_slot(t->client);
    // The caller's context gets its turn after every transfer, so that a run of replies that each
    // came within one wait still lets its thread look for signals about every 50 ms.
    co_await boost::asio::post(executor, boost::asio::use_awaitable);
    co_await boost::asio::this_coro::throw_if_cancelled(throw_if_cancelled);
    if (!outcome) co_return std::unexpected(HttpError{HttpErrorKind::Other, "the request ended without an outcome"});
    co_return std::move(*outcome);
}

}  // namespace detail
}  // namespace zorv::net
