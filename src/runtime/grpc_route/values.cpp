/*
 * Converts plan and core values into Qdrant protobuf messages: literals, payload maps, point ids,
 * vectors, inference inputs and whole points. Private helpers write into a message the caller
 * supplies and return a Result. The public functions create the message, call a helper and return
 * the message. value_into and dict_into call each other to handle nested dictionaries and lists.
 * An unbound parameter that reaches a vector conversion becomes an error naming the conversion.
 * The first failure stops a conversion, so entries already written into the caller's message
 * remain there.
 */
#include "runtime/grpc_route/values.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/diagnostics.h"
#include "plan/values.h"

namespace zorv::runtime::rpc {

namespace {

// The unsigned bound for literals sent as int64. For example, 9223372036854775807 passes, while
// 9223372036854775808 is refused.
constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Builds the error that reports an unsigned literal too large for the int64 that carries integers.
core::ZorvError value_int_error(std::uint64_t n) {
    return core::make_error(core::Diag::GrpcValueInt,
                            "integer " + std::to_string(n) +
                                " cannot be represented on the gRPC path: the bundled Qdrant proto stores integers as "
                                "int64 (max 9223372036854775807)");
}

// `where` names the conversion that met the placeholder.
core::ZorvError placeholder_error(const core::Placeholder& placeholder, std::string_view where) {
    // Named placeholders are reported by name. Positional ones use a zero-based index, so index 0
    // is reported as '?1'.
    if (placeholder.is_named())
        return core::make_error(core::Diag::BindUnboundParam, "unbound named parameter ':" + placeholder.name +
                                                                  "' reached gRPC " + std::string(where) +
                                                                  " (bind parameters before dispatch)");
    return core::make_error(core::Diag::BindMissingPositional,
                            "missing positional parameter '?" + std::to_string(placeholder.index + 1) +
                                "' reached gRPC " + std::string(where) + " (bind parameters before dispatch)");
}

// Declared ahead because dict_into, defined before it, calls value_into for each entry.
core::Result<void> value_into(const core::Literal& value, qdrant::Value& out);

// Converts each entry into a map keyed by the same name. Assigning through `out[key]` replaces any
// entry already in `out` under that key.
core::Result<void> dict_into(const core::LiteralDict& entries, ProtoPayload& out) {
    for (const auto& [key, entry] : entries) {
        qdrant::Value converted;
        ZORV_CHECK(value_into(entry, converted));
        out[key] = std::move(converted);
    }
    return {};
}

// Sets exactly one kind on `out`, except for Null, which leaves it unset.
core::Result<void> value_into(const core::Literal& value, qdrant::Value& out) {
    using Kind = core::Literal::Kind;
    switch (value.kind()) {
        case Kind::Str: out.set_string_value(value.as_str()); return {};
        case Kind::Int: out.set_integer_value(value.as_int()); return {};
        case Kind::UInt:
            // Unsigned values above kInt64Max are refused rather than wrapped into negative
            // int64s.
            if (value.as_uint() > kInt64Max) return std::unexpected(value_int_error(value.as_uint()));
            out.set_integer_value(static_cast<std::int64_t>(value.as_uint()));
            return {};
        case Kind::Float: out.set_double_value(value.as_float()); return {};
        case Kind::Bool: out.set_bool_value(value.as_bool()); return {};
        case Kind::Null: return {};  // no kind: the reply side reads it back as null
        case Kind::Dict: {
            // Dictionary entries go into the struct's field map, converted recursively.
            auto& fields = *out.mutable_struct_value()->mutable_fields();
            return dict_into(value.as_dict(), fields);
        }
        case Kind::List: {
            auto& values = *out.mutable_list_value()->mutable_values();
            values.Reserve(static_cast<int>(value.as_list().size()));
            // A failing element stops the list; the elements added before it stay in `out`.
            for (const core::Literal& element : value.as_list()) ZORV_CHECK(value_into(element, *values.Add()));
            return {};
        }
        case Kind::F32Array: {
            auto& values = *out.mutable_list_value()->mutable_values();
            values.Reserve(static_cast<int>(value.as_f32_array().size()));
            // Each float is widened to double, so an f32 array goes out as a list of double
            // values.
            for (float x : value.as_f32_array()) values.Add()->set_double_value(static_cast<double>(x));
            return {};
        }
        case Kind::Param:
        case Kind::PositionalParam: plan::unbound_placeholder(value.as_placeholder(), "gRPC value conversion");
    }
    return {};
}

void dense_into(const std::vector<float>& values, qdrant::DenseVector& out) {
    // Assign replaces whatever `out` already held.
    out.mutable_data()->Assign(values.begin(), values.end());
}

void sparse_into(const core::VectorValue::Sparse& sparse, qdrant::SparseVector& out) {
    // Indices and values are copied as two separate arrays, matched by position.
    out.mutable_indices()->Assign(sparse.indices.begin(), sparse.indices.end());
    out.mutable_values()->Assign(sparse.values.begin(), sparse.values.end());
}

void multi_into(const core::VectorValue::MultiDense& multi, qdrant::MultiDenseVector& out) {
    out.mutable_vectors()->Reserve(static_cast<int>(multi.rows.size()));
    // Each row becomes its own dense vector, in the same order.
    for (const auto& row : multi.rows) dense_into(row, *out.add_vectors());
}

core::Result<void> document_into(const core::VectorValue::Document& document, qdrant::Document& out) {
    out.set_text(document.text);
    // An absent model is sent as an empty string.
    out.set_model(document.model.value_or(""));
    return options_to_proto(document.options, *out.mutable_options());
}

core::Result<void> image_into(const core::VectorValue::Image& image, qdrant::Image& out) {
    // The image source is sent as a string value.
    out.mutable_image()->set_string_value(image.source);
    out.set_model(image.model.value_or(""));
    return options_to_proto(image.options, *out.mutable_options());
}

core::Result<void> object_into(const core::VectorValue::Object& object, qdrant::InferenceObject& out) {
    // The object literal goes through the general value conversion, so it can fail on unsigned
    // overflow.
    ZORV_CHECK(value_into(*object.object, *out.mutable_object()));
    out.set_model(object.model.value_or(""));
    return options_to_proto(object.options, *out.mutable_options());
}

// Vector and VectorInput name their alternatives alike; `where` names the caller for placeholders.
template <class Message>
core::Result<void> vector_into(const core::VectorValue& vector, Message& out, std::string_view where) {
    using Kind = core::VectorValue::Kind;
    const auto& v = vector.value;
    // Dense, sparse and multi-dense conversions cannot fail. Document, image and object can pass
    // on errors from their options or object literal.
    switch (vector.kind()) {
        case Kind::Dense: dense_into(std::get<core::VectorValue::Dense>(v).values, *out.mutable_dense()); return {};
        case Kind::Sparse: sparse_into(std::get<core::VectorValue::Sparse>(v), *out.mutable_sparse()); return {};
        case Kind::MultiDense:
            multi_into(std::get<core::VectorValue::MultiDense>(v), *out.mutable_multi_dense());
            return {};
        case Kind::Document: return document_into(std::get<core::VectorValue::Document>(v), *out.mutable_document());
        case Kind::Image: return image_into(std::get<core::VectorValue::Image>(v), *out.mutable_image());
        case Kind::Object: return object_into(std::get<core::VectorValue::Object>(v), *out.mutable_object());
        case Kind::Param:
        case Kind::PositionalParam: return std::unexpected(placeholder_error(std::get<core::Placeholder>(v), where));
    }
    return {};
}

// Writes either one unnamed vector or a map of named vectors into `out`.
core::Result<void> vectors_into(const plan::PlanPointVectors& vectors, qdrant::Vectors& out) {
    using Kind = core::PointVectors::Kind;
    switch (vectors.kind()) {
        case Kind::Unnamed:
            return vector_into(std::get<core::VectorValue>(vectors.value), *out.mutable_vector(),
                               "plan_vector_to_proto");
        case Kind::Named: {
            // Creating the named map first means an empty NamedVectors still sends a present,
            // empty map.
            auto& named = *out.mutable_vectors()->mutable_vectors();
            for (const auto& [name, vector] : std::get<core::NamedVectors>(vectors.value)) {
                qdrant::Vector converted;
                ZORV_CHECK(vector_into(vector, converted, "plan_vector_to_proto"));
                named[name] = std::move(converted);
            }
            return {};
        }
        case Kind::Param:
        case Kind::PositionalParam:
            // A placeholder standing for the whole vectors value is reported under "to_vectors".
            return std::unexpected(placeholder_error(std::get<core::Placeholder>(vectors.value), "to_vectors"));
    }
    return {};
}

}  // namespace

// Returns a fresh Value built from the literal, or the first conversion error.
core::Result<qdrant::Value> value_to_proto(const core::Literal& value) {
    qdrant::Value out;
    ZORV_CHECK(value_into(value, out));
    return out;
}

// Payload keys keep their names, and each value goes through the same literal conversion.
core::Result<void> payload_to_proto(const core::LiteralDict& entries, ProtoPayload& out) {
    return dict_into(entries, out);
}

// A numeric id goes as `num`; otherwise the id's string goes as `uuid`.
qdrant::PointId point_id_to_proto(const plan::PlanPointId& id) {
    qdrant::PointId out;
    if (const auto* num = std::get_if<std::uint64_t>(&id)) out.set_num(*num);
    else out.set_uuid(std::get<std::string>(id));
    return out;
}

// Failures are reported under the name "plan_vector_to_proto".
core::Result<qdrant::Vector> plan_vector_to_proto(const core::VectorValue& vector) {
    qdrant::Vector out;
    ZORV_CHECK(vector_into(vector, out, "plan_vector_to_proto"));
    return out;
}

// A point reference becomes an id input and needs no conversion that could fail. Any other input
// is converted as a vector.
core::Result<qdrant::VectorInput> to_vector_input(const plan::PlanQueryInput& input) {
    qdrant::VectorInput out;
    if (input.kind() == plan::PlanQueryInput::Kind::Point) {
        *out.mutable_id() = point_id_to_proto(input.point());
        return out;
    }
    ZORV_CHECK(vector_into(input.vector(), out, "to_vector_input"));
    return out;
}

// Options use the same map conversion as payloads.
core::Result<void> options_to_proto(const core::LiteralDict& options,
                                    google::protobuf::Map<std::string, qdrant::Value>& out) {
    return dict_into(options, out);
}

// Wraps vectors_into and returns a new Vectors message.
core::Result<qdrant::Vectors> to_vectors(const plan::PlanPointVectors& vectors) {
    qdrant::Vectors out;
    ZORV_CHECK(vectors_into(vectors, out));
    return out;
}

core::Result<qdrant::PointStruct> point_to_proto(const plan::PlanPoint& point) {
    qdrant::PointStruct out;
    *out.mutable_id() = point_id_to_proto(point.id);
    // A row without vectors goes as empty named vectors (REST's "vector": {}): the server refuses
    // a point whose vectors are missing.
    if (point.vector) ZORV_CHECK(vectors_into(*point.vector, *out.mutable_vectors()));
    else out.mutable_vectors()->mutable_vectors();
    // Without a payload, the point is sent with no payload fields.
    if (point.payload) ZORV_CHECK(dict_into(*point.payload, *out.mutable_payload()));
    return out;
}

// Unlike a whole point, this row's vectors are always converted.
core::Result<qdrant::PointVectors> point_vectors_to_proto(const plan::PlanPointVectorsUpdate& row) {
    qdrant::PointVectors out;
    *out.mutable_id() = point_id_to_proto(row.id);
    ZORV_CHECK(vectors_into(row.vector, *out.mutable_vectors()));
    return out;
}

}  // namespace zorv::runtime::rpc
