/*
 * Converts Qdrant Points reply messages into protocol hit records: points with id, score, payload
 * and vectors, plus groups of points and nested payload values. The functions take mutable
 * messages and move strings out of them, so the converted fields of the source message are spent
 * afterwards. point_from_proto serves both scored and retrieved points, and the list converters
 * apply it to each element, stopping at the first failure. Payload values recurse with a depth
 * count; a payload nested too deep yields an empty optional, which point_from_proto turns into
 * reply_too_deep naming the reply source.
 */
#include "runtime/grpc_route/point_replies.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/diagnostics.h"
#include "core/nesting.h"

namespace zorv::runtime::rpc {

namespace {

using core::VectorValue;
using plan::JsonValue;

// Every structural fault in a reply becomes a BackendEnvelope failure carrying this message.
std::unexpected<core::ZorvError> envelope(std::string message) {
    return core::fail(core::Diag::BackendEnvelope, std::move(message));
}

// `has_id` is passed separately because the caller has already called mutable_id, which would
// create an empty id. A uuid string is moved out of the message rather than copied.
core::Result<plan::PlanPointId> point_id_from_proto(bool has_id, qdrant::PointId& id) {
    if (!has_id) return envelope("point is missing its id");
    switch (id.point_id_options_case()) {
        case qdrant::PointId::kNum: return plan::PlanPointId(id.num());
        case qdrant::PointId::kUuid: return plan::PlanPointId(std::move(*id.mutable_uuid()));
        default: return envelope("point id carries neither num nor uuid");
    }
}

// Copies the repeated floats into a new vector in order.
std::vector<float> floats(google::protobuf::RepeatedField<float>& values) {
    return std::vector<float>(values.begin(), values.end());
}

// The id first, then payload, then vectors: a point that fails keeps nothing.
template <class Point>
core::Result<protocol::ScoredPoint> point_from_proto(Point& point, double score, PayloadWanted payload,
                                                     const ReplySource& source) {
    protocol::ScoredPoint out;
    const bool has_id = point.has_id();  // before mutable_id(), which makes one
    out.id = ZORV_TRY(point_id_from_proto(has_id, *point.mutable_id()));
    out.score = score;
    if (payload == PayloadWanted::Yes) {
        // Payloads are read only when requested; otherwise out.payload keeps its default value,
        // which is how "not asked" stays distinct from an empty map.
        std::optional<protocol::HitPayload> read = payload_from_proto(*point.mutable_payload());
        if (!read) return std::unexpected(reply_too_deep(source));
        out.payload = std::move(read);
    }
    // A point without vectors passes nullptr and gets an empty optional rather than an error.
    out.vector = ZORV_TRY(vectors_output_from_proto(point.has_vectors() ? point.mutable_vectors() : nullptr));
    return out;
}

}  // namespace

core::Result<protocol::ScoredPoint> scored_point_from_proto(qdrant::ScoredPoint& point, PayloadWanted payload,
                                                            const ReplySource& source) {
    return point_from_proto(point, protocol::score_f64(point.score()), payload, source);
}

core::Result<protocol::ScoredPoint> retrieved_point_from_proto(qdrant::RetrievedPoint& point, PayloadWanted payload,
                                                               const ReplySource& source) {
    // Retrieved points carry no score, so every one is given 0.0.
    return point_from_proto(point, 0.0, payload, source);
}

core::Result<protocol::HitGroup> point_group_from_proto(qdrant::PointGroup& group, PayloadWanted payload,
                                                        const ReplySource& source) {
    // A missing group id, or an id with no value set, is an envelope error. The hits are converted
    // with the same payload wish and source as the group.
    if (!group.has_id()) return envelope("group is missing its id");
    protocol::HitGroup out;
    qdrant::GroupId& id = *group.mutable_id();
    switch (id.kind_case()) {
        case qdrant::GroupId::kUnsignedValue: out.id = id.unsigned_value(); break;
        case qdrant::GroupId::kIntegerValue: out.id = id.integer_value(); break;
        case qdrant::GroupId::kStringValue: out.id = std::move(*id.mutable_string_value()); break;
        default: return envelope("group id carries no value");
    }
    out.hits = ZORV_TRY(scored_points_from_proto(*group.mutable_hits(), payload, source));
    return out;
}

std::optional<protocol::HitPayload> payload_from_proto(google::protobuf::Map<std::string, qdrant::Value>& payload) {
    protocol::HitPayload out;
    // The payload's top-level values sit at depth 1; any one that nests too deep discards the
    // whole payload. Sorting by key makes the output independent of map iteration order: keys "b",
    // "a" come out as [a, b].
    out.reserve(payload.size());
    for (auto& [key, value] : payload) {
        // The payload map is level 1: its values sit inside one level.
        std::optional<JsonValue> converted = value_from_proto(value, 1);
        if (!converted) return std::nullopt;
        out.emplace_back(key, std::move(*converted));
    }
    std::ranges::sort(out, [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// A list or object at `depth` is itself on level depth + 1; the check bounds the recursion.
std::optional<JsonValue> value_from_proto(qdrant::Value& value, std::size_t depth) {  // NOLINT(misc-no-recursion)
    // Scalars are never rejected, whatever the depth. A list directly in the payload is checked at
    // depth 1, a list inside it at depth 2, and so on; a list or object is refused once its depth
    // reaches core::max_nesting_depth.
    switch (value.kind_case()) {
        case qdrant::Value::kDoubleValue: {
            const double x = value.double_value();
            // JSON has no literal for NaN or infinity, so such values are written as null.
            return std::isfinite(x) ? JsonValue(x) : JsonValue(nullptr);
        }
        case qdrant::Value::kIntegerValue: {
            const std::int64_t n = value.integer_value();
            // For example 5 becomes uint64 5, while -5 stays int64 -5.
            return n >= 0 ? JsonValue(static_cast<std::uint64_t>(n)) : JsonValue(n);
        }
        case qdrant::Value::kStringValue: return JsonValue(std::move(*value.mutable_string_value()));
        case qdrant::Value::kBoolValue: return JsonValue(value.bool_value());
        case qdrant::Value::kStructValue: {
            if (depth >= core::max_nesting_depth) return std::nullopt;
            auto& fields = *value.mutable_struct_value()->mutable_fields();
            std::vector<plan::JsonObject::value_type> entries;
            entries.reserve(fields.size());
            for (auto& [key, item] : fields) {
                std::optional<JsonValue> converted = value_from_proto(item, depth + 1);
                if (!converted) return std::nullopt;
                entries.emplace_back(key, std::move(*converted));
            }
            return JsonValue(plan::JsonObject::from_entries(entries));
        }
        case qdrant::Value::kListValue: {
            if (depth >= core::max_nesting_depth) return std::nullopt;
            auto& items = *value.mutable_list_value()->mutable_values();
            plan::JsonArray out;
            out.reserve(static_cast<std::size_t>(items.size()));
            for (qdrant::Value& item : items) {
                std::optional<JsonValue> converted = value_from_proto(item, depth + 1);
                if (!converted) return std::nullopt;
                out.push_back(std::move(*converted));
            }
            return JsonValue(std::move(out));
        }
        // An explicit null and an unset kind both read as JSON null.
        default: return JsonValue(nullptr);
    }
}

core::Result<std::optional<protocol::HitVectors>> vectors_output_from_proto(qdrant::VectorsOutput* vectors) {
    // No vectors is a success with an empty optional; only a message with no option set is an
    // error.
    if (vectors == nullptr) return std::optional<protocol::HitVectors>();
    switch (vectors->vectors_options_case()) {
        case qdrant::VectorsOutput::kVector: {
            VectorValue single = ZORV_TRY(vector_output_from_proto(*vectors->mutable_vector()));
            return std::optional<protocol::HitVectors>(protocol::HitVectors(std::move(single)));
        }
        case qdrant::VectorsOutput::kVectors: {
            protocol::NamedHitVectors named;
            // Names come from a map, so each is inserted once; any vector that fails to convert
            // fails the whole output.
            for (auto& [name, vector] : *vectors->mutable_vectors()->mutable_vectors()) {
                VectorValue converted = ZORV_TRY(vector_output_from_proto(vector));
                named.insert_or_assign(name, std::move(converted));
            }
            return std::optional<protocol::HitVectors>(protocol::HitVectors(std::move(named)));
        }
        default: return envelope("vectors output carries no vector options");
    }
}

core::Result<VectorValue> vector_output_from_proto(qdrant::VectorOutput& vector) {
    switch (vector.vector_case()) {
        case qdrant::VectorOutput::kDense:
            // Dense, sparse and multi-dense data are all copied out element by element; sparse
            // indices and values keep their paired order.
            return VectorValue{VectorValue::Dense{floats(*vector.mutable_dense()->mutable_data())}};
        case qdrant::VectorOutput::kSparse: {
            qdrant::SparseVector& sparse = *vector.mutable_sparse();
            std::vector<std::uint32_t> indices(sparse.indices().begin(), sparse.indices().end());
            return VectorValue{VectorValue::Sparse{std::move(indices), floats(*sparse.mutable_values())}};
        }
        case qdrant::VectorOutput::kMultiDense: {
            std::vector<std::vector<float>> rows;
            rows.reserve(static_cast<std::size_t>(vector.multi_dense().vectors_size()));
            for (qdrant::DenseVector& row : *vector.mutable_multi_dense()->mutable_vectors()) {
                rows.push_back(floats(*row.mutable_data()));
            }
            return VectorValue{VectorValue::MultiDense{std::move(rows)}};
        }
        // A VectorOutput with no variant set is an envelope error.
        default: return envelope("vector output carries no vector");
    }
}

core::Result<std::vector<protocol::ScoredPoint>> scored_points_from_proto(
    google::protobuf::RepeatedPtrField<qdrant::ScoredPoint>& points, PayloadWanted payload, const ReplySource& source) {
    std::vector<protocol::ScoredPoint> out;
    out.reserve(static_cast<std::size_t>(points.size()));
    // Each point is converted in order, and ZORV_TRY returns the first failure, discarding the
    // points already converted.
    for (qdrant::ScoredPoint& point : points) out.push_back(ZORV_TRY(scored_point_from_proto(point, payload, source)));
    return out;
}

core::Result<std::vector<protocol::ScoredPoint>> retrieved_points_from_proto(
    google::protobuf::RepeatedPtrField<qdrant::RetrievedPoint>& points, PayloadWanted payload,
    const ReplySource& source) {
    std::vector<protocol::ScoredPoint> out;
    out.reserve(static_cast<std::size_t>(points.size()));
    // Same as the scored list, except every point gets score 0.
    for (qdrant::RetrievedPoint& point : points)
        out.push_back(ZORV_TRY(retrieved_point_from_proto(point, payload, source)));
    return out;
}

}  // namespace zorv::runtime::rpc
