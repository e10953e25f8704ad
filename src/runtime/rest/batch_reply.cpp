/*
 * Decodes the result arrays of the REST batch calls into one BackendReply per member, in array
 * order, and stops at the first member that fails. A query member brings its own telemetry and
 * decoded points. An update member becomes a bare mutation once its status reads as acknowledged
 * or completed. A get-collection reply is checked only for the shape that shows the collection
 * exists.
 */
#include "runtime/rest/batch_reply.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/diagnostics.h"
#include "runtime/rest/point_record.h"
#include "runtime/rest/usage_decode.h"

namespace zorv::runtime::rest {

using protocol::BackendReply;
using protocol::ExecData;
using simdjson::dom::element_type;

core::Result<BackendReply> decode_query_batch_item(JsonElement item, const ReplySource& source) {
    // Telemetry comes from the item itself, so each search in the batch keeps its own time and
    // usage.
    std::optional<protocol::Telemetry> telemetry = decode_telemetry(item);
    const std::optional<JsonElement> points = member(item, "points");
    simdjson::dom::array array;
    // A points member that is present but is not an array fails the same way as a missing one.
    if (!points || points->get(array) != simdjson::SUCCESS) {
        return envelope_error("query batch item is missing points as an array");
    }
    auto hits = ZORV_TRY(decode_point_list(array, source));
    return BackendReply{std::move(telemetry), ExecData{ExecData::Hits{std::move(hits)}}};
}

core::Result<std::vector<BackendReply>> decode_query_batch_reply(JsonElement result, const ReplySource& source) {
    simdjson::dom::array array;
    if (result.get(array) != simdjson::SUCCESS)
        return envelope_error("query batch response is missing result as an array");
    std::vector<BackendReply> replies;
    // Each member of the array gives exactly one reply, so the reserve matches the final size.
    replies.reserve(array.size());
    for (JsonElement item : array) {
        // ZORV_TRY returns the first failing member's error, and the whole batch fails with it.
        // Replies already decoded are dropped.
        auto reply = ZORV_TRY(decode_query_batch_item(item, source));
        replies.push_back(std::move(reply));
    }
    return replies;
}

core::Result<BackendReply> check_rest_update_status(JsonElement item) {
    // A member that is not an object fails before its status is looked up.
    if (item.type() != element_type::OBJECT) return envelope_error("update batch item is not an object");
    const std::optional<JsonElement> status = member(item, "status");
    if (!status || status->type() != element_type::STRING) {
        return envelope_error("update batch item is missing a string status");
    }
    // The type was checked as STRING just above, so the unchecked read cannot fail here.
    const std::string_view text = status->get_string().value_unsafe();
    if (text == "acknowledged" || text == "completed") {
        return BackendReply{std::nullopt, ExecData{ExecData::Mutation{}}};
    }
    // The status is well-formed but the write went unconfirmed. It is therefore a batch failure
    // rather than an envelope error.
    if (text == "wait_timeout") {
        return core::fail(core::Diag::BackendBatch,
                          "update batch item was not confirmed before the server wait timeout (status: wait_timeout)");
    }
    // Any other string, for example "pending", fails as an envelope error that quotes the text and
    // the three accepted values.
    return envelope_error(
        format_message("update batch item status '{}' is not a valid UpdateStatus "
                       "(acknowledged|completed|wait_timeout)",
                       text));
}

core::Result<std::vector<BackendReply>> decode_update_batch_reply(JsonElement result) {
    simdjson::dom::array array;
    if (result.get(array) != simdjson::SUCCESS) {
        return envelope_error("update batch response is missing result as an array");
    }
    std::vector<BackendReply> replies;
    replies.reserve(array.size());
    for (JsonElement item : array) {
        auto reply = ZORV_TRY(check_rest_update_status(item));
        replies.push_back(std::move(reply));
    }
    return replies;
}

// Only the shape is checked. The status text is never compared, so any string status yields true,
// and this function never returns false itself.
core::Result<bool> decode_collection_exists(JsonElement reply) {
    const std::optional<JsonElement> result = member(reply, "result");
    if (!result || result->type() != element_type::OBJECT) {
        return envelope_error("get collection response is missing a result object with a string status");
    }
    const std::optional<JsonElement> status = member(*result, "status");
    if (!status || status->type() != element_type::STRING) {
        return envelope_error("collection info is missing a string status");
    }
    return true;
}

}  // namespace zorv::runtime::rest
