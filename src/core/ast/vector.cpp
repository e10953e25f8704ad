/*
 * Turns parsed literals into vector values, named-vector sets and point ids, keeping every shape
 * rule in one place. literal_to_vector dispatches on the literal kind: flat lists and float arrays
 * become Dense, lists of rows become MultiDense, and dicts go to dict_to_vector. dict_to_vector
 * first tries the inference form (text, image or object), then the sparse {indices, values} form
 * or the flat multivector {data, dim} form. literal_to_vector_input adds the point-level layer,
 * where a dict that is neither one vector nor an inference input is read as name-to-vector pairs.
 * Literals are taken by value and their buffers moved out, so a caller's literal is spent after
 * the call.
 */
#include "core/ast/vector.h"
#include "core/diagnostics.h"
#include "core/text.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace zorv::core {
namespace {

// Doubles at or above this magnitude round to an infinite float.
constexpr double f32_overflow_bound = 0x1.ffffffp127;

// Most shape failures in this file use the ValidationVector code. A non-numeric element (to_f32)
// and a bad point id use their own codes.
std::unexpected<ZorvError> vector_error(const char* message, std::optional<Span> span) {
    return fail(Diag::ValidationVector, message, span);
}

// Only the key is lowered, so lower_name must already be lowercase. For example, key_is("Dim",
// "dim") is true, but key_is("dim", "Dim") is false.
bool key_is(std::string_view key, std::string_view lower_name) {
    if (key.size() != lower_name.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (ascii_lower(key[i]) != lower_name[i]) return false;
    }
    return true;
}

// Returns the first matching pair, unlike find_shape_keys, which keeps the last. The pointer aims
// into pairs and is valid only while pairs is unchanged.
const Literal* first_value(const LiteralDict& pairs, std::string_view lower_name) {
    for (const auto& [key, value] : pairs) {
        if (key_is(key, lower_name)) return &value;
    }
    return nullptr;
}

// A placeholder that already carries its own span keeps it; only a spanless one takes the caller's
// span.
Placeholder with_span(Placeholder param, std::optional<Span> span) {
    if (!param.span) param.span = span;
    return param;
}

// Int and UInt are widened to double before the range check, so a 64-bit integer such as 2^53+1 is
// rounded rather than refused. Any other kind is a BindTypeMismatch, not a vector validation
// error.
Result<float> to_f32(const Literal& element, std::optional<Span> span) {
    double wide = 0.0;
    switch (element.kind()) {
        case Literal::Kind::Float: wide = element.as_float(); break;
        case Literal::Kind::Int: wide = static_cast<double>(element.as_int()); break;
        case Literal::Kind::UInt: wide = static_cast<double>(element.as_uint()); break;
        default: return fail(Diag::BindTypeMismatch, "vector elements must be numeric", span);
    }
    // Checked before the cast: narrowing a double beyond the float range is undefined.
    if (!std::isfinite(wide) || std::fabs(wide) >= f32_overflow_bound) {
        return vector_error("vector elements must be finite f32 values", span);
    }
    return static_cast<float>(wide);
}

// The output is sized up front and filled by index. On a failing element the error is returned and
// the partial vector is dropped.
Result<std::vector<float>> to_f32_list(const LiteralList& elements, std::optional<Span> span) {
    std::vector<float> out(elements.size());
    for (std::size_t k = 0; k < elements.size(); ++k) {
        // Floats within the f32 range are the bulk of every vector; the rest take the full rule.
        const double* wide = std::get_if<double>(&elements[k].value);
        // NaN compares false here, so it also falls to to_f32 and is refused there. Every Int,
        // UInt or non-numeric element takes that path as well.
        if (wide != nullptr && std::fabs(*wide) < f32_overflow_bound) {
            out[k] = static_cast<float>(*wide);
        } else {
            out[k] = ZORV_TRY(to_f32(elements[k], span));
        }
    }
    return out;
}

// Accepts a UInt, or a non-negative Int, up to the uint32 maximum. For example, 4294967296 is out
// of range and -1 is refused as negative. Floats are refused even when integral, like 3.0.
Result<std::uint32_t> to_sparse_index(const Literal& element, std::optional<Span> span) {
    constexpr std::uint64_t max_index = std::numeric_limits<std::uint32_t>::max();
    if (element.is(Literal::Kind::UInt)) {
        if (element.as_uint() > max_index) return vector_error("sparse vector index is out of range", span);
        return static_cast<std::uint32_t>(element.as_uint());
    }
    if (element.is(Literal::Kind::Int)) {
        std::int64_t v = element.as_int();
        if (v < 0) return vector_error("sparse vector indices must be non-negative integers", span);
        if (static_cast<std::uint64_t>(v) > max_index) return vector_error("sparse vector index is out of range", span);
        return static_cast<std::uint32_t>(v);
    }
    return vector_error("sparse vector indices must be non-negative integers", span);
}

// An F32Array is taken as it is; a List goes through the float rule; anything else is refused
// with `wrong_shape`.
Result<std::vector<float>> take_float_buffer(Literal literal, const char* wrong_shape, std::optional<Span> span) {
    // An F32Array is moved out without per-element checks, and an empty one is returned as it is;
    // each caller checks the length itself.
    if (literal.is(Literal::Kind::F32Array)) return std::move(literal.as_f32_array());
    if (literal.is(Literal::Kind::List)) return to_f32_list(literal.as_list(), span);
    return vector_error(wrong_shape, span);
}

// Every element is scanned first: the list is multidense only when all elements are List or
// F32Array. In [[1], 2], one scalar makes it Dense, and to_f32_list then refuses [1] as
// non-numeric. An empty list counts as all rows, so it reaches the multidense emptiness error
// rather than becoming an empty Dense.
Result<VectorValue> list_to_vector(LiteralList elements, std::optional<Span> span) {
    bool all_rows = true;
    for (const Literal& element : elements) {
        if (!element.is(Literal::Kind::List) && !element.is(Literal::Kind::F32Array)) {
            all_rows = false;
            break;
        }
    }
    if (!all_rows) {
        std::vector<float> values = ZORV_TRY(to_f32_list(elements, span));
        return VectorValue{VectorValue::Dense{std::move(values)}};
    }
    if (elements.empty()) return vector_error("multidense vector cannot be empty", span);
    VectorValue::MultiDense multi;
    multi.rows.reserve(elements.size());
    // Iterates by non-const reference so that each F32Array row is moved out rather than copied.
    for (Literal& element : elements) {
        std::vector<float> row;
        if (element.is(Literal::Kind::F32Array)) {
            row = std::move(element.as_f32_array());
        } else {
            row = ZORV_TRY(to_f32_list(element.as_list(), span));
        }
        // Rows must be non-empty but may differ in length; [[1, 2], [3]] is accepted.
        if (row.empty()) return vector_error("multidense vector rows cannot be empty", span);
        multi.rows.push_back(std::move(row));
    }
    return VectorValue{std::move(multi)};
}

// The values of the shape keys of a vector object; a later pair replaces an earlier one.
struct ShapeKeys {
    Literal* indices = nullptr;
    Literal* values = nullptr;
    Literal* data = nullptr;
    Literal* dim = nullptr;
};

// Every pair is scanned, so a repeated key keeps its last value. Keys other than these four are
// not looked at.
ShapeKeys find_shape_keys(LiteralDict& pairs) {
    ShapeKeys keys;
    for (auto& [key, value] : pairs) {
        if (key_is(key, "indices")) keys.indices = &value;
        else if (key_is(key, "values")) keys.values = &value;
        else if (key_is(key, "data")) keys.data = &value;
        else if (key_is(key, "dim")) keys.dim = &value;
    }
    return keys;
}

// Indices must be a List; values may be a List or an F32Array. Indices convert before values, so a
// bad index is reported first. Lengths are compared only after both convert: indices [0, 5] with
// values [0.1] fails on length.
Result<VectorValue> sparse_from_keys(const ShapeKeys& keys, std::optional<Span> span) {
    if (keys.indices == nullptr || keys.values == nullptr) {
        return vector_error("sparse vectors require indices and values lists", span);
    }
    if (!keys.indices->is(Literal::Kind::List)) {
        return vector_error("sparse vector indices must be non-negative integers", span);
    }
    VectorValue::Sparse sparse;
    const LiteralList& raw_indices = keys.indices->as_list();
    sparse.indices.reserve(raw_indices.size());
    for (const Literal& element : raw_indices) sparse.indices.push_back(ZORV_TRY(to_sparse_index(element, span)));
    sparse.values =
        ZORV_TRY(take_float_buffer(std::move(*keys.values), "sparse vector values must be a list of numbers", span));
    if (sparse.indices.empty() || sparse.indices.size() != sparse.values.size()) {
        return vector_error("sparse vector indices and values must be non-empty and have equal length", span);
    }
    return VectorValue{std::move(sparse)};
}

// Both integer kinds count. Zero, negatives and every non-integer kind give nullopt.
std::optional<std::uint64_t> positive_dim(const Literal& dim) {
    if (dim.is(Literal::Kind::UInt) && dim.as_uint() > 0) return dim.as_uint();
    if (dim.is(Literal::Kind::Int) && dim.as_int() > 0) return static_cast<std::uint64_t>(dim.as_int());
    return std::nullopt;
}

// Reaching here means data or dim is present, so any indices or values key is refused as a mix of
// the two shapes. Data is cut into rows of dim: six numbers with dim 3 give two rows, while with
// dim 4 they fail.
Result<VectorValue> flat_multi_from_keys(const ShapeKeys& keys, std::optional<Span> span) {
    if (keys.indices != nullptr || keys.values != nullptr) {
        return vector_error(
            "vector object must be either flat multivector {data, dim} or sparse {indices, values}, not both", span);
    }
    if (keys.data == nullptr || keys.dim == nullptr) {
        return vector_error("flat multivector requires data and dim (e.g. {data: [...], dim: 128})", span);
    }
    std::optional<std::uint64_t> dim = positive_dim(*keys.dim);
    if (!dim) return vector_error("multivector dim must be a positive integer", span);
    std::vector<float> data =
        ZORV_TRY(take_float_buffer(std::move(*keys.data), "multivector data must be a flat list of numbers", span));
    // dim is positive here, so the modulo never divides by zero.
    if (data.empty() || data.size() % *dim != 0) {
        return vector_error("multivector data length must be a non-empty multiple of dim", span);
    }
    VectorValue::MultiDense multi;
    multi.rows.reserve(data.size() / *dim);
    // start steps by dim and the length is a multiple of dim, so start + dim never passes the end.
    for (std::size_t start = 0; start < data.size(); start += *dim) {
        multi.rows.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(start),
                                data.begin() + static_cast<std::ptrdiff_t>(start + *dim));
    }
    return VectorValue{std::move(multi)};
}

// The inference form is tried first, so {text, indices} is judged as an inference vector and then
// refused for the extra key. A dict with neither data nor dim goes to sparse, so an empty dict
// fails with the sparse message.
Result<VectorValue> dict_to_vector(LiteralDict pairs, std::optional<Span> span) {
    std::optional<VectorValue> inference = ZORV_TRY(inference_vector_from_dict(pairs, span));
    if (inference) return std::move(*inference);
    ShapeKeys keys = find_shape_keys(pairs);
    if (keys.data == nullptr && keys.dim == nullptr) return sparse_from_keys(keys, span);
    return flat_multi_from_keys(keys, span);
}

// Only values or indices mark a single vector. A point-level {data, dim} object is therefore read
// as named vectors.
bool marks_single_vector(const LiteralDict& pairs) {
    for (const auto& [key, value] : pairs) {
        if (key_is(key, "values") || key_is(key, "indices")) return true;
    }
    return false;
}

// The one inference kind a dict carries, by the first pair of each key with the right value kind.
struct InferenceKinds {
    const Literal* text = nullptr;
    const Literal* image = nullptr;
    const Literal* object = nullptr;
    // inference_vector_from_dict accepts exactly one kind; zero means "not inference" and more
    // than one is an error.
    int count() const { return (text != nullptr) + (image != nullptr) + (object != nullptr); }
};

// Only the first pair of each name is looked at. A wrong kind there, such as text: 5, makes that
// kind absent with no fallback to later pairs, so {text: 5} is not an inference input at all.
InferenceKinds find_inference_kinds(const LiteralDict& pairs) {
    InferenceKinds kinds;
    const Literal* text = first_value(pairs, "text");
    const Literal* image = first_value(pairs, "image");
    const Literal* object = first_value(pairs, "object");
    if (text != nullptr && text->is(Literal::Kind::Str)) kinds.text = text;
    if (image != nullptr && image->is(Literal::Kind::Str)) kinds.image = image;
    if (object != nullptr && object->is(Literal::Kind::Dict)) kinds.object = object;
    return kinds;
}

// Keys are checked by name only. An image: 5 beside text: 'a' passes this check and is then
// ignored.
bool is_inference_key(std::string_view key) {
    return key_is(key, "text") || key_is(key, "image") || key_is(key, "object") || key_is(key, "model") ||
           key_is(key, "options");
}

}  // namespace

// The kind comes from find_inference_kinds; then every key is checked; then model and options are
// read from their first pairs. The text, model and options are copied into the result, since pairs
// is only read.
Result<std::optional<VectorValue>> inference_vector_from_dict(const LiteralDict& pairs, std::optional<Span> span) {
    InferenceKinds kinds = find_inference_kinds(pairs);
    if (kinds.count() == 0) return std::optional<VectorValue>{};
    if (kinds.count() > 1) return vector_error("inference vector carries more than one of text, image, object", span);
    for (const auto& [key, value] : pairs) {
        if (!is_inference_key(key)) {
            return vector_error("inference vector must only carry text/image/object, model, and options", span);
        }
    }
    std::optional<std::string> model;
    if (const Literal* m = first_value(pairs, "model")) {
        if (!m->is(Literal::Kind::Str)) return vector_error("inference vector model must be a string", span);
        model = m->as_str();
    }
    LiteralDict options;
    if (const Literal* o = first_value(pairs, "options")) {
        if (!o->is(Literal::Kind::Dict)) return vector_error("inference vector options must be an object", span);
        options = o->as_dict();
    }
    // Exactly one kind is set at this point, so the branches try text, then image, and the final
    // return takes the object dict into a Box.
    if (kinds.text != nullptr) {
        return std::optional<VectorValue>(
            VectorValue{VectorValue::Document{kinds.text->as_str(), std::move(model), std::move(options)}});
    }
    if (kinds.image != nullptr) {
        return std::optional<VectorValue>(
            VectorValue{VectorValue::Image{kinds.image->as_str(), std::move(model), std::move(options)}});
    }
    return std::optional<VectorValue>(
        VectorValue{VectorValue::Object{Box<Literal>(*kinds.object), std::move(model), std::move(options)}});
}

// A bare F32Array must be non-empty because Dense never holds an empty buffer; the List and Dict
// shapes apply their own rules.
Result<VectorValue> literal_to_vector(Literal literal, std::optional<Span> span) {
    switch (literal.kind()) {
        case Literal::Kind::F32Array:
            if (literal.as_f32_array().empty()) return vector_error("dense vector cannot be empty", span);
            return VectorValue{VectorValue::Dense{std::move(literal.as_f32_array())}};
        case Literal::Kind::List: return list_to_vector(std::move(literal.as_list()), span);
        case Literal::Kind::Dict: return dict_to_vector(std::move(literal.as_dict()), span);
        case Literal::Kind::Param:
        case Literal::Kind::PositionalParam: return VectorValue{with_span(std::move(literal.as_placeholder()), span)};
        default: return vector_error("vector must be a dense list, sparse object, or list of dense lists", span);
    }
}

// A placeholder stands for the whole row, and any non-dict literal becomes the unnamed vector.
Result<PointVectors> literal_to_vector_input(Literal literal, std::optional<Span> span,
                                             std::span<const Span> entry_spans) {
    switch (literal.kind()) {
        case Literal::Kind::Param:
        case Literal::Kind::PositionalParam: return PointVectors{with_span(std::move(literal.as_placeholder()), span)};
        case Literal::Kind::Dict: break;
        default: {
            VectorValue vector = ZORV_TRY(literal_to_vector(std::move(literal), span));
            return PointVectors{std::move(vector)};
        }
    }
    LiteralDict& pairs = literal.as_dict();
    // This runs before the inference check, so a dict with values is taken as one vector even if
    // it also has text. literal_to_vector then refuses it through the inference key check.
    if (marks_single_vector(pairs)) {
        VectorValue vector = ZORV_TRY(literal_to_vector(std::move(literal), span));
        return PointVectors{std::move(vector)};
    }
    // Runs while pairs is still intact; the named loop below moves its values out.
    std::optional<VectorValue> inference = ZORV_TRY(inference_vector_from_dict(pairs, span));
    if (inference) return PointVectors{std::move(*inference)};
    NamedVectors named;
    named.reserve(pairs.size());
    // entry_spans are used only when their count equals the number of pairs; otherwise every error
    // points at the object's span. An empty dict yields an empty Named set.
    const bool spanned = entry_spans.size() == pairs.size();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto& [key, value] = pairs[i];
        // Each value is moved out of pairs, which is spent after the loop.
        VectorValue vector = ZORV_TRY(literal_to_vector(std::move(value), spanned ? entry_spans[i] : span));
        named.emplace_back(std::move(key), std::move(vector));
    }
    return PointVectors{std::move(named)};
}

// A negative Int breaks out to the shared error. Strings are taken as written, with no format
// check.
Result<PointId> literal_to_point_id(Literal literal, Span span) {
    switch (literal.kind()) {
        case Literal::Kind::Str: return PointId{std::move(std::get<std::string>(literal.value))};
        case Literal::Kind::Int:
            if (literal.as_int() >= 0) return PointId{static_cast<std::uint64_t>(literal.as_int())};
            break;
        case Literal::Kind::UInt: return PointId{literal.as_uint()};
        case Literal::Kind::Param:
        case Literal::Kind::PositionalParam: return PointId{with_span(std::move(literal.as_placeholder()), span)};
        default: break;
    }
    return fail(Diag::ValidationPointId, "point IDs must be unsigned integers or strings", span);
}

VectorValue::VectorValue() = default;
VectorValue::VectorValue(Value value) : value(std::move(value)) {}
VectorValue::VectorValue(const VectorValue& other) = default;
VectorValue::VectorValue(VectorValue&& other) noexcept = default;
VectorValue& VectorValue::operator=(const VectorValue& other) = default;
VectorValue& VectorValue::operator=(VectorValue&& other) noexcept = default;
VectorValue::~VectorValue() = default;
bool operator==(const VectorValue&, const VectorValue&) = default;

}  // namespace zorv::core
