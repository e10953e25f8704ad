/*
 * Turns the JSON reply of a get-collection call into a CollectionSchema. Only the envelope's
 * status and segment count are required; everything else is read leniently, so a member that is
 * missing or of the wrong type is left absent instead of failing. decode_collection_info checks
 * the envelope. decode_collection_config then reads config.params for dense and sparse vectors and
 * sharding options, payload_schema for payload indexes, and config for the typed hnsw, optimizer
 * and quantization groups. Vector and index lists are sorted by name with repeats dropped, so the
 * result does not depend on the order in which the server wrote its keys.
 */
#include "runtime/rest/collection_info.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/diagnostics.h"
#include "protocol/settings_read.h"
#include "runtime/rest/json_copy.h"
#include "runtime/rest/json_view.h"

namespace zorv::runtime::rest {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// A non-object or a missing key both give nullopt, so callers may pass any element without
// checking its type first.
std::optional<element> member(element object, std::string_view key) {
    simdjson::dom::object members;
    if (object.get_object().get(members) != simdjson::SUCCESS) return std::nullopt;
    element value;
    if (members.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
    return value;
}

// A nullopt parent passes straight through. This lets decode_collection_config chain config into
// params without checking each level.
std::optional<element> object_member(std::optional<element> object, std::string_view key) {
    if (!object) return std::nullopt;
    auto value = member(*object, key);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// A non-negative integer written without fraction or exponent.
std::optional<std::uint64_t> unsigned_of(std::optional<element> value) {
    if (!value) return std::nullopt;
    // simdjson types an integer that fits int64 as INT64 and only larger ones as UINT64, so both
    // kinds are accepted. Negative values, doubles such as 3.0, and strings all read as absent.
    if (value->type() == element_type::UINT64) return value->get_uint64().value_unsafe();
    if (value->type() == element_type::INT64 && value->get_int64().value_unsafe() >= 0)
        return static_cast<std::uint64_t>(value->get_int64().value_unsafe());
    return std::nullopt;
}

std::optional<std::string> string_of(std::optional<element> value) {
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string().value_unsafe());
}

std::optional<bool> bool_of(std::optional<element> value) {
    if (!value || !value->is_bool()) return std::nullopt;
    return value->get_bool().value_unsafe();
}

std::optional<plan::JsonObject> object_copy(std::optional<element> value) {
    if (!value || !value->is_object()) return std::nullopt;
    // A copy that fails leaves the member absent, the same as a non-object.
    auto copy = copy_json_value(*value);
    if (!copy) return std::nullopt;
    return std::move(copy->as_object());
}

// The members named by `keys`, found in one pass over the object; a repeated key keeps its first value.
template <std::size_t N>
std::array<std::optional<element>, N> members_of(element object, const std::array<std::string_view, N>& keys) {
    // Every slot starts empty, so a key the object lacks stays nullopt.
    std::array<std::optional<element>, N> found{};
    for (auto [key, value] : simdjson::dom::object(object))
        for (std::size_t i = 0; i < N; ++i)
            if (!found[i] && key == keys[i]) {
                found[i] = value;
                break;
            }
    return found;
}

// Sorted by name, each name once (a reply that repeats a key keeps its first entry).
template <class T, class Name>
void sort_unique(std::vector<T>& items, Name name) {
    const auto in_order = [&](const T& a, const T& b) { return name(a) < name(b); };
    // Fast path: if every adjacent pair is strictly ascending, the list is already sorted and has
    // no repeats. For example, ["a","b"] returns here, while ["b","a"] and ["a","a"] go on to be
    // sorted.
    if (std::adjacent_find(items.begin(), items.end(), [&](const T& a, const T& b) { return !in_order(a, b); }) ==
        items.end())
        return;
    // A stable sort keeps equal names in reply order, so std::unique below keeps the first entry,
    // as the comment above promises.
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return name(a) < name(b); });
    items.erase(std::unique(items.begin(), items.end(), [&](const T& a, const T& b) { return name(a) == name(b); }),
                items.end());
}

// Words of the single-vector form, never taken for vector names.
bool is_reserved_vector_word(std::string_view key) {
    // Consulted only for the named form, where these keys belong to a single unnamed vector and
    // not to a vector called "size".
    static constexpr std::array<std::string_view, 7> words{
        "size", "on_disk", "distance", "datatype", "hnsw_config", "multivector_config", "quantization_config"};
    return std::find(words.begin(), words.end(), key) != words.end();
}

void read_dense_vectors(element vectors, protocol::CollectionSettings& settings) {
    // The single-vector form is recognised only when both size and distance are present. Its entry
    // gets no name. If its params do not decode, nothing is added. An object with size but no
    // distance is read as named vectors, and the reserved-word check skips "size".
    if (member(vectors, "size") && member(vectors, "distance")) {
        if (auto vector = decode_vector_params(std::nullopt, vectors)) settings.vectors.push_back(std::move(*vector));
        return;
    }
    for (auto [key, value] : simdjson::dom::object(vectors)) {
        if (is_reserved_vector_word(key)) continue;
        // The name is listed even when its params do not decode. dense_vectors can therefore name
        // a vector that has no entry in vectors.
        settings.dense_vectors.emplace_back(key);
        if (auto vector = decode_vector_params(std::string(key), value)) settings.vectors.push_back(std::move(*vector));
    }
    // The two lists are sorted and deduplicated independently, each by its own name.
    sort_unique(settings.dense_vectors, [](const std::string& name) -> const std::string& { return name; });
    sort_unique(settings.vectors,
                [](const protocol::DenseVectorInfo& v) -> const std::optional<std::string>& { return v.name; });
}

void read_sparse_vectors(element sparse, protocol::CollectionSettings& settings) {
    for (auto [key, value] : simdjson::dom::object(sparse))
        settings.sparse_vectors.push_back(
            {std::string(key), object_copy(member(value, "index")), string_of(member(value, "modifier"))});
    sort_unique(settings.sparse_vectors,
                [](const protocol::SparseVectorInfo& v) -> const std::string& { return v.name; });
}

protocol::SchemaParams read_params(element params) {
    protocol::SchemaParams out;
    // Each option is set only when it has the expected JSON type. For the counts, that means a
    // non-negative integer.
    out.shard_number = unsigned_of(member(params, "shard_number"));
    out.sharding_method = string_of(member(params, "sharding_method"));
    out.on_disk_payload = bool_of(member(params, "on_disk_payload"));
    out.replication_factor = unsigned_of(member(params, "replication_factor"));
    // payload_memory is read only when params.payload is an object; otherwise it stays absent.
    if (auto payload = object_member(params, "payload")) out.payload_memory = string_of(member(*payload, "memory"));
    return out;
}

protocol::PayloadIndexInfo read_payload_index(std::string_view field, element entry) {
    // The data type starts as "keyword". It stays "keyword" when the entry is not an object, or
    // when neither data_type nor type holds a string.
    protocol::PayloadIndexInfo index{std::string(field), "keyword", {}, std::nullopt};
    if (!entry.is_object()) return index;
    static constexpr std::array<std::string_view, 4> keys{"data_type", "type", "params", "is_tenant"};
    const auto [data_type, type, params, is_tenant] = members_of(entry, keys);
    // data_type wins. type is read only when data_type is missing or is not a string.
    if (auto text = string_of(data_type)) index.data_type = std::move(*text);
    else if (auto old_text = string_of(type)) index.data_type = std::move(*old_text);
    // ASCII letters are lowered, so "Keyword" and "KEYWORD" both become "keyword".
    for (char& c : index.data_type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (auto copied = object_copy(params)) {
        // The type key inside params is dropped so it is not repeated among the index options.
        copied->erase("type");
        // An option left unset is absent, as over gRPC: Qdrant writes some of them as null.
        for (auto& [key, value] : *copied) {
            if (!value.is(plan::JsonValue::Kind::Null)) index.params.insert_or_assign(key, std::move(value));
        }
    }
    index.is_tenant = bool_of(is_tenant);
    // A boolean is_tenant on the entry itself wins. The one inside params is used only when that
    // is missing or not a boolean, and only if it survived the null filter above.
    if (!index.is_tenant) {
        auto inner = index.params.find("is_tenant");
        if (inner != index.params.end() && inner->second.is(plan::JsonValue::Kind::Bool))
            index.is_tenant = inner->second.as_bool();
    }
    return index;
}

void read_payload_indexes(element schema, protocol::CollectionSettings& settings) {
    for (auto [key, value] : simdjson::dom::object(schema))
        settings.payload_indexes.push_back(read_payload_index(key, value));
    sort_unique(settings.payload_indexes,
                [](const protocol::PayloadIndexInfo& index) -> const std::string& { return index.field; });
}

// A settings group that does not read is left absent.
template <class T>
std::optional<T> kept(protocol::ReadResult<T> read) {
    if (!read) return std::nullopt;
    return std::move(*read);
}

void read_typed_settings(element config, protocol::CollectionSettings& settings) {
    // Each group is set only when its key is present. A present group that fails to read becomes
    // nullopt through kept.
    if (auto hnsw = member(config, "hnsw_config")) settings.hnsw = kept(protocol::read_hnsw_config(JsonView(*hnsw)));
    // The first key hides the second even when it does not read.
    if (auto optimizers = member(config, "optimizer_config"))
        settings.optimizers = kept(protocol::read_optimizers_config(JsonView(*optimizers)));
    else if (auto legacy = member(config, "optimizers_config"))
        settings.optimizers = kept(protocol::read_optimizers_config(JsonView(*legacy)));
    if (auto quantization = member(config, "quantization_config"))
        settings.quantization = kept(protocol::deserialize_quantization_config(JsonView(*quantization)));
}

}  // namespace

// Reads one dense vector's parameters. It gives nullopt when params is not an object or when size
// is not a non-negative integer; every other member is optional.
std::optional<protocol::DenseVectorInfo> decode_vector_params(std::optional<std::string> name, element params) {
    if (!params.is_object()) return std::nullopt;
    static constexpr std::array<std::string_view, 8> keys{
        "size",    "distance", "hnsw_config", "quantization_config", "multivector_config",
        "on_disk", "datatype", "memory"};
    const auto [size, distance, hnsw, quantization, multivector, on_disk, datatype, memory] = members_of(params, keys);
    auto dimensions = unsigned_of(size);
    // A missing, negative or fractional size drops the whole vector, so no entry exists without
    // dimensions.
    if (!dimensions) return std::nullopt;
    protocol::DenseVectorInfo info;
    info.name = std::move(name);
    info.size = *dimensions;
    // distance is set only from a string; otherwise it keeps DenseVectorInfo's own initial value.
    if (auto text = string_of(distance)) info.distance = std::move(*text);
    info.hnsw = object_copy(hnsw);
    // quantization is copied whatever its JSON type. hnsw and multivector, by contrast, are kept
    // only when they are objects.
    if (quantization) info.quantization = copy_json_value(*quantization);
    info.multivector = object_copy(multivector);
    info.on_disk = bool_of(on_disk);
    info.datatype = string_of(datatype);
    info.memory = string_of(memory);
    return info;
}

protocol::CollectionSettings decode_collection_config(element result) {
    protocol::CollectionSettings settings;
    // A missing config or params simply skips everything that lives under it.
    const auto config = object_member(result, "config");
    const auto params = object_member(config, "params");
    if (auto vectors = object_member(params, "vectors")) read_dense_vectors(*vectors, settings);
    if (auto sparse = object_member(params, "sparse_vectors")) read_sparse_vectors(*sparse, settings);
    if (params) settings.params = read_params(*params);
    // payload_schema sits on result itself, beside config rather than inside it.
    if (auto schema = object_member(result, "payload_schema")) read_payload_indexes(*schema, settings);
    if (config) read_typed_settings(*config, settings);
    return settings;
}

core::Result<protocol::CollectionSchema> decode_collection_info(element reply) {
    const auto result = object_member(reply, "result");
    // A missing or non-object result is the one envelope failure before any field is read.
    if (!result) return core::fail(core::Diag::BackendEnvelope, "get collection response is missing a result object");
    protocol::CollectionSchema schema;
    // status and segments_count are both checked before either is stored, so a failure leaves no
    // half-filled schema.
    auto status = string_of(member(*result, "status"));
    if (!status) return core::fail(core::Diag::BackendEnvelope, "collection info is missing a string status");
    auto segments = unsigned_of(member(*result, "segments_count"));
    if (!segments)
        return core::fail(core::Diag::BackendEnvelope, "collection info is missing an unsigned segments_count");
    schema.status = std::move(*status);
    schema.segments_count = *segments;
    // A missing or unreadable points_count reads as 0. indexed_vectors_count, by contrast, stays
    // absent.
    schema.points_count = unsigned_of(member(*result, "points_count")).value_or(0);
    schema.indexed_vectors_count = unsigned_of(member(*result, "indexed_vectors_count"));
    schema.schema = decode_collection_config(*result);
    return schema;
}

}  // namespace zorv::runtime::rest
