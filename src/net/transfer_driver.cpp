/*
 * Runs the process's queued HTTP transfers on one detached thread that owns a libcurl multi
 * handle. Other threads touch only the shared lists under mutex_, through submit, cancel, close,
 * claim_slot and release_slot, and then wake that thread. Each round of run takes everything at
 * once with take_work, hands new transfers to libcurl, ends cancelled and closing ones, performs,
 * reaps, and then sleeps in curl_multi_poll. A client's slots are counted in active whether its
 * transfer runs here or on a caller's thread. Each driver belongs to the process id that made it,
 * so a forked child makes its own and leaves inherited requests alone.
 */
#include "net/transfer_driver.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "net/process_id.h"

namespace zorv::net::detail {

namespace {

std::mutex driver_mutex;                     // serialises the making of a driver
// Read without the lock on the fast path of current; the acquire load pairs with the release store
// made only after the driver's thread has started.
std::atomic<TransferDriver*> driver_cell{};  // the driver of the process that made it

// Requests inherited from another process belong to coroutines that do not exist here: dropping
// them would run their handlers' destructors against the parent's executors, so they are leaked.
void abandon(std::deque<std::unique_ptr<Transfer>>& waiting) {
    // release gives up ownership, so clear frees no Transfer and runs no handler destructor.
    for (auto& t : waiting) static_cast<void>(t.release());
    waiting.clear();
}

}  // namespace

std::expected<TransferDriver*, std::string> TransferDriver::current() {
    const pid_t pid = current_pid();
    TransferDriver* driver = driver_cell.load(std::memory_order_acquire);
    // A driver whose pid differs was inherited through fork. The check is repeated under the lock
    // so that two first callers make only one driver.
    if (driver != nullptr && driver->pid_ == pid) return driver;
    std::lock_guard lock(driver_mutex);
    driver = driver_cell.load(std::memory_order_acquire);
    if (driver != nullptr && driver->pid_ == pid) return driver;
    // Deliberately leaked: its thread runs until the process ends, and a forked child's copy has
    // no thread at all.
    auto* made = new TransferDriver();
    made->pid_ = pid;
    // The parent's driver stays reachable through the child's.
    made->previous_ = driver;
    made->multi_ = curl_multi_init();
    if (made->multi_ == nullptr) {
        delete made;
        return std::unexpected("curl_multi_init failed");
    }
    try {
        std::thread([made] { made->run(); }).detach();
    } catch (const std::exception& e) {
        // No other thread has seen this driver, so freeing it and its multi handle here is the
        // whole undo.
        curl_multi_cleanup(made->multi_);
        delete made;
        return std::unexpected(std::string(e.what()));
    }
    driver_cell.store(made, std::memory_order_release);
    return made;
}

HttpError TransferDriver::cancelled_error() { return HttpError{HttpErrorKind::Cancelled, "request cancelled"}; }
HttpError TransferDriver::closed_error() { return HttpError{HttpErrorKind::Other, "HTTP client closed"}; }

void TransferDriver::close(const std::shared_ptr<ClientQueue>& client) {
    client->closed.store(true, std::memory_order_release);
    const pid_t pid = current_pid();
    TransferDriver* driver = driver_cell.load(std::memory_order_acquire);
    if (driver == nullptr || driver->pid_ != pid) {
        // No driver here: whatever the client holds came from another process.
        if (client->owner != 0) abandon(client->waiting);
        return;
    }
    std::deque<std::unique_ptr<Transfer>> waiting;
    {
        std::lock_guard lock(driver->mutex_);
        // owner is read under the lock because submit or claim_slot may adopt the client at the
        // same time.
        if (client->owner != pid) {
            if (client->owner != 0) abandon(client->waiting);
            return;
        }
        waiting.swap(client->waiting);
        driver->closing_.push_back(client);
        driver->wake();
    }
    // The waiting transfers are completed after the lock is released, so a completion never runs
    // while mutex_ is held.
    for (auto& t : waiting) t->complete(std::unexpected(closed_error()));
}

void TransferDriver::wake() {
    // Many wakes between two rounds cost a single curl_multi_wakeup; take_work clears the flag.
    if (woken_) return;
    woken_ = true;
    curl_multi_wakeup(multi_);
}

void TransferDriver::adopt(ClientQueue& client) {
    // The counts and queue were left by another process's driver and mean nothing here.
    abandon(client.waiting);
    client.active = 0;
    client.listed = false;
    client.owner = pid_;
}

void TransferDriver::submit(std::unique_ptr<Transfer> t) {
    std::shared_ptr<ClientQueue> client = t->client;
    std::lock_guard lock(mutex_);
    if (client->owner != pid_) adopt(*client);
    client->waiting.push_back(std::move(t));
    if (!client->listed) {
        client->listed = true;
        ready_.push_back(std::move(client));
    }
    wake();
}

bool TransferDriver::claim_slot(const std::shared_ptr<ClientQueue>& client) {
    std::lock_guard lock(mutex_);
    if (client->owner != pid_) adopt(*client);
    // For example, with a cap of 2, active at 1 and nothing waiting, the slot is taken and active
    // becomes 2; the next claim returns false.
    if (!client->waiting.empty() || client->active >= client->max_in_flight) return false;
    ++client->active;
    return true;
}

void TransferDriver::release_slot(const std::shared_ptr<ClientQueue>& client) {
    std::lock_guard lock(mutex_);
    if (client->owner != pid_) return;
    --client->active;
    // A request may be waiting for just this slot.
    if (client->waiting.empty()) return;
    // Only clients with waiting requests are put on ready_, and listed keeps each of them there
    // once.
    if (!client->listed) {
        client->listed = true;
        ready_.push_back(client);
    }
    wake();
}

void TransferDriver::cancel(const std::shared_ptr<ClientQueue>& client, std::uint64_t id) {
    std::unique_ptr<Transfer> waiting;
    {
        std::lock_guard lock(mutex_);
        if (client->owner != pid_) return;
        auto& queue = client->waiting;
        auto it = std::find_if(queue.begin(), queue.end(), [id](const auto& t) { return t->id == id; });
        if (it != queue.end()) {
            waiting = std::move(*it);
            queue.erase(it);
        } else {
            // A transfer that is not waiting is either with libcurl or already finished;
            // end_in_flight ignores an id it no longer holds.
            cancelled_.push_back(id);
            wake();
        }
    }
    if (waiting) waiting->complete(std::unexpected(cancelled_error()));
}

TransferDriver::Work TransferDriver::take_work() {
    Work work;
    std::lock_guard lock(mutex_);
    woken_ = false;
    // Cleared here so that run's check sees only the slots given back in the round that follows.
    freed_.clear();
    work.cancelled.swap(cancelled_);
    work.closing.swap(closing_);
    auto still_waiting = [&work](const std::shared_ptr<ClientQueue>& client) {
        auto& c = *client;
        // For example, with a cap of 3, active at 1 and four waiting, two start, active becomes 3,
        // and two stay with the client still listed.
        while (!c.waiting.empty() && c.active < c.max_in_flight) {
            work.starting.push_back(std::move(c.waiting.front()));
            c.waiting.pop_front();
            ++c.active;
        }
        c.listed = !c.waiting.empty();
        return c.listed;
    };
    std::erase_if(ready_, [&](const auto& client) { return !still_waiting(client); });
    return work;
}

void TransferDriver::ended(const Transfer& t) {
    {
        // Given back before the reply is handed on, so that the caller's next request finds it free.
        std::lock_guard lock(mutex_);
        --t.client->active;
    }
    // freed_ tells run to go round again at once instead of polling.
    freed_.push_back(t.client);
}

CURL* TransferDriver::take_easy() {
    if (spare_easy_.empty()) return curl_easy_init();
    CURL* easy = spare_easy_.back();
    spare_easy_.pop_back();
    return easy;
}

void TransferDriver::recycle(Transfer& t) {
    constexpr std::size_t kMaxSpare = 64;
    CURL* easy = std::exchange(t.easy, nullptr);
    if (easy == nullptr) return;
    // Past 64 spares the handle is freed instead of kept.
    if (spare_easy_.size() >= kMaxSpare) {
        curl_easy_cleanup(easy);
        return;
    }
    curl_easy_reset(easy);
    spare_easy_.push_back(easy);
}

void TransferDriver::start(std::vector<std::unique_ptr<Transfer>>& starting) {
    for (auto& t : starting) {
        const char* failure = nullptr;
        // take_easy may return null when curl_easy_init fails, and prepare then returns false. A
        // handle left in t is freed by the Transfer's destructor when starting is dropped.
        if (!prepare(*t, take_easy())) {
            failure = "could not set up the request";
        } else if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
            failure = "could not start the request";
        }
        if (failure != nullptr) {
            ended(*t);
            t->complete(std::unexpected(HttpError{HttpErrorKind::Other, failure}));
            continue;
        }
        const std::uint64_t id = t->id;
        in_flight_.emplace(id, std::move(t));
    }
}

void TransferDriver::end_in_flight(std::uint64_t id, const HttpError& error) {
    auto it = in_flight_.find(id);
    if (it == in_flight_.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    in_flight_.erase(it);
    // The handle leaves the multi handle before recycle resets it; the slot is given back before
    // the completion runs.
    curl_multi_remove_handle(multi_, t->easy);
    ended(*t);
    HttpError ended = ended_early(*t, error);
    recycle(*t);
    t->complete(std::unexpected(std::move(ended)));
}

void TransferDriver::end_client(const std::shared_ptr<ClientQueue>& client) {
    // The ids are gathered first because end_in_flight erases from in_flight_, which would break
    // iteration over it.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, t] : in_flight_) {
        if (t->client == client) ids.push_back(id);
    }
    const HttpError closed = closed_error();
    for (std::uint64_t id : ids) end_in_flight(id, closed);
}

void TransferDriver::reap() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        const CURLcode code = msg->data.result;
        void* owner = nullptr;
        // prepare stored the Transfer's address as the handle's private pointer.
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
        curl_multi_remove_handle(multi_, msg->easy_handle);
        auto it = in_flight_.find(static_cast<Transfer*>(owner)->id);
        std::unique_ptr<Transfer> t = std::move(it->second);
        in_flight_.erase(it);
        ended(*t);
        // finish reads the response code from the easy handle, so it has to run before recycle
        // resets it.
        finish(*t, code);
        recycle(*t);
    }
}

void TransferDriver::run() {
    for (;;) {
        Work work = take_work();
        start(work.starting);
        for (std::uint64_t id : work.cancelled) end_in_flight(id, cancelled_error());
        // After start: a closing client's requests taken this round are with libcurl by now.
        for (const auto& client : work.closing) end_client(client);
        int running = 0;
        curl_multi_perform(multi_, &running);
        reap();
        // A slot given back may let a waiting request start: go round again without sleeping.
        if (!freed_.empty()) continue;
        // The poll returns on socket activity, on curl_multi_wakeup, or after 1000 ms.
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

}  // namespace zorv::net::detail
