// Keeps a failed channel's connection attempts moving while no call waits on them.
#pragma once

#include <memory>

namespace grpc {
class Channel;
}  // namespace grpc

namespace zorv::runtime::rpc {

// gRPC learns how a connection attempt went only when some thread polls for it. A channel that
// failed fails every call at once without polling, which leaves its next attempts to gRPC's backup
// poller (every 5 s): the channel stayed failing that long after the server was back. From here
// until the channel is ready again (or idle, or gone) a thread of this library polls for it.
void follow_reconnection(const std::shared_ptr<::grpc::Channel>& channel);

}  // namespace zorv::runtime::rpc
