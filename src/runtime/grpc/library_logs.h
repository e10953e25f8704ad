// gRPC and protobuf write their own log lines to stderr; every failure they log also reaches the
// caller as an error, so this library keeps them quiet.
#pragma once

namespace zorv::runtime::rpc {

// Installs log hooks that drop gRPC's and protobuf's messages, except the last words before they
// abort the process. With GRPC_VERBOSITY set (non-empty) in the environment the user asked for
// those logs: both libraries are left as they are. Runs once per process; safe from any thread.
void quiet_library_logs();

}  // namespace zorv::runtime::rpc
