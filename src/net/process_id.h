// The id of the running process without a system call per look: the library checks it on every
// request to notice that it now runs in a forked child.
#pragma once

#include <sys/types.h>

namespace zorv::net {

// Equal to getpid(); refreshed in the child of every fork that runs the fork handlers (os.fork,
// multiprocessing and fork(3) all do).
pid_t current_pid();

}  // namespace zorv::net
