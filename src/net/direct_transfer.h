// Transfers carried out on their caller's own thread. A blocking caller waits for one call at a
// time and runs nothing else meanwhile, so handing its request to the transfer thread and its
// reply back costs two thread wake-ups for nothing: instead the caller drives libcurl itself.
// Internal to the HTTP client.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "net/http_client.h"
#include "net/transfer.h"

namespace zorv::net::detail {

class TransferDriver;

// Whether a request awaited on this thread may run here: inside a DirectTransferScope, with no
// other direct transfer of this thread under way.
bool direct_transfer_allowed();

// Runs the transfer on the awaiting thread, holding a slot of its client that the caller claimed
// from `driver` (given back here). The same outcomes as the transfer thread gives, a closed
// client's included; the caller's thread is kept at most 50 ms at a time and given back once the
// transfer ends, so that it can look for signals in between however quick the replies. Cancelling
// the awaiting operation ends the transfer at its next look (Cancelled).
boost::asio::awaitable<HttpOutcome> run_direct(std::unique_ptr<Transfer> t, TransferDriver* driver);

// Direct transfers begun in this process so far.
std::uint64_t direct_transfers_started();

}  // namespace zorv::net::detail
