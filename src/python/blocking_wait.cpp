#include "python/blocking_wait.h"

#include <unistd.h>

#include <thread>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "net/http_client.h"
#include "net/process_id.h"
#include "python/py_ref.h"
#include "python/shutdown_gate.h"

namespace zorv::python {
namespace {

constexpr std::chrono::milliseconds kSignalTick{50};

[[noreturn]] void park_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Takes the GIL back. A daemon thread that does so while the interpreter finalises is ended with
// pthread_exit, and that forced unwind aborts the process at the first noexcept C++ frame it
// meets. Such a thread stays here instead (inside the handler, so the unwind is never resumed)
// until the process is gone. PyEval_RestoreThread throws nothing else, and the handler names no
// type: the forced unwind has no C++ object for a reference to bind to. The thread that finalises
// takes the GIL back as ever: it is running a finaliser (a close() in __del__) and must go on.
void restore_thread(PyThreadState* state) {
    if (interpreter_finalizing() && !on_exit_thread()) park_forever();
    try {
        PyEval_RestoreThread(state);
    } catch (...) {
        park_forever();
    }
}

// The GIL released for a scope and taken back by restore_thread, also when the scope throws.
class GilReleased {
public:
    GilReleased() : state_(PyEval_SaveThread()) {}
    GilReleased(const GilReleased&) = delete;
    GilReleased& operator=(const GilReleased&) = delete;
    ~GilReleased() { restore_thread(state_); }

private:
    PyThreadState* state_;
};

// Leaks what another process made, or what a thread leaves mid-run (a daemon thread ended by the
// interpreter's exit): transfers still in flight complete into it later.
void abandon(std::shared_ptr<boost::asio::io_context> context) {
    new std::shared_ptr<boost::asio::io_context>(std::move(context));  // NOLINT: leaked on purpose
}

struct CallerContext {
    std::shared_ptr<boost::asio::io_context> context;
    pid_t pid = 0;

    CallerContext() = default;
    CallerContext(std::shared_ptr<boost::asio::io_context> made, pid_t made_in)
        : context(std::move(made)), pid(made_in) {}
    CallerContext(const CallerContext&) = delete;
    CallerContext& operator=(const CallerContext&) = delete;
    CallerContext(CallerContext&&) = default;
    CallerContext& operator=(CallerContext&&) = default;
    ~CallerContext() {
        if (context && (pid != net::current_pid() || !context->stopped())) abandon(std::move(context));
    }
};

thread_local CallerContext caller;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// A stopped run that its caller left goes on on the pool until the requests in flight have ended,
// a slice at a time, so that the pool's stop at exit never waits for more than one slice. `stop`
// goes with it: the run's wait operations hold its slot until they complete.
void wind_down(std::shared_ptr<boost::asio::io_context> context, std::shared_ptr<boost::asio::cancellation_signal> stop,
               boost::asio::thread_pool& pool) {
    boost::asio::post(pool, [context = std::move(context), stop = std::move(stop), &pool]() mutable {
        context->run_for(kSignalTick);
        if (!context->stopped()) wind_down(std::move(context), std::move(stop), pool);
    });
}

}  // namespace

std::shared_ptr<boost::asio::io_context> caller_context() {
    const pid_t pid = net::current_pid();
    // Inherited across fork: destroying it would deregister descriptors the parent still uses.
    if (caller.context && caller.pid != pid) abandon(std::move(caller.context));
    if (!caller.context) caller = CallerContext(std::make_shared<boost::asio::io_context>(), pid);
    caller.context->restart();
    return caller.context;
}

bool run_interruptibly(const std::shared_ptr<boost::asio::io_context>& context,
                       const std::shared_ptr<boost::asio::cancellation_signal>& stop, boost::asio::thread_pool& pool) {
    for (;;) {
        {
            const GilReleased released;
            // Counted by the gate, so that the exit waits for the slice before destroying what it uses.
            const GateEntry gate;
            if (!gate.entered()) park_forever();
            // This thread runs this one call and nothing else: its requests may run here.
            const net::DirectTransferScope direct;
            context->run_for(kSignalTick);
        }
        if (context->stopped()) return true;
        if (PyErr_CheckSignals() < 0) {
            if (caller.context == context) caller.context.reset();
            // Nothing runs the context now, so the signal may be emitted from here.
            stop->emit(boost::asio::cancellation_type::terminal);
            wind_down(context, stop, pool);
            return false;
        }
    }
}

bool wait_interruptibly(const std::function<bool(std::chrono::milliseconds)>& ready) {
    for (;;) {
        bool done = false;
        {
            const GilReleased released;
            done = ready(kSignalTick);
        }
        if (done) return true;
        if (PyErr_CheckSignals() < 0) return false;
    }
}

}  // namespace zorv::python
