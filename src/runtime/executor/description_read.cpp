#include "runtime/executor/description_read.h"

#include <algorithm>
#include <utility>

#include "core/diagnostics.h"
#include "net/may_have_arrived.h"

namespace zorv::runtime {

bool read_was_answered(const core::ZorvError& error) {
    // Backend errors come from a reply, except a reply cut short and gRPC's own time-out and
    // unreachable server.
    if (error.kind != core::ErrorKind::Backend || error.code == core::diag_code(core::Diag::BackendRead)) return false;
    for (const auto& [key, value] : error.fields) {
        if (key == "grpc_code") return value != "4" && value != "14";
    }
    return true;
}

bool read_found_no_collection(const core::ZorvError& error) {
    return std::ranges::any_of(error.fields, [](const auto& field) {
        const auto& [key, value] = field;
        return (key == "status_code" && value == "404") || (key == "grpc_code" && value == "5");
    });
}

core::ZorvError statement_not_sent(core::ZorvError read, std::string_view collection, std::string_view operation) {
    std::string message = "the description of collection '";
    message += collection;
    message += "' could not be read, so the ";
    message += operation;
    message += " was not sent: ";
    message += net::without_may_have_arrived(std::move(read.message));
    read.message = std::move(message);
    return read;
}

core::ZorvError read_answer(core::ZorvError read) {
    read.message = net::without_may_have_arrived(std::move(read.message));
    return read;
}

core::ZorvError failed_unrefined(core::ZorvError error, const UnreadDescription& unread) {
    // The read's words that it may have reached the server are of no use here: it changed nothing.
    error.message += "; the description of collection '" + unread.collection + "' could not be read before it: [" +
                     unread.error.code + "] " + net::without_may_have_arrived(unread.error.message);
    return error;
}

}  // namespace zorv::runtime
