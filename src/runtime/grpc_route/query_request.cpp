/*
 * Builds Qdrant Query API messages (QueryPoints, QueryPointGroups, PrefetchQuery and their parts)
 * from plan query requests for the gRPC path. fill_search writes the fields that plain and grouped
 * requests share, and the two builders then add paging or grouping fields. fill_query dispatches
 * on the query kind to a per-kind converter. Prefetch stages recurse through prefetch_to_proto and
 * query_to_proto, and so can nest. Values the proto cannot hold, such as an unknown fusion method,
 * an rrf k above uint32, a weight beyond the float range or an unknown recommend strategy, are
 * refused with their own diagnostic instead of being narrowed.
 */
#include "runtime/grpc_route/query_request.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "embed/message_format.h"
#include "runtime/grpc_route/filters.h"
#include "runtime/grpc_route/formula_proto.h"
#include "runtime/grpc_route/read_requests.h"
#include "runtime/grpc_route/values.h"

namespace zorv::runtime::rpc {

namespace {

using embed::format_message;
using plan::PlanQuery;
using Kind = PlanQuery::Kind;

std::string shortest_text(double value) {
    // to_chars without a format gives the shortest text that reads back as the same double, and 64
    // bytes is more than any double needs; for example 1e39 prints as "1e+39".
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), written.ptr);
}

// On failure `out` is left untouched; on success it is replaced by the converted input.
core::Result<void> add_input(const plan::PlanQueryInput& input, qdrant::VectorInput& out) {
    auto converted = to_vector_input(input);
    if (!converted) return std::unexpected(std::move(converted).error());
    out = std::move(*converted);
    return {};
}

core::Result<void> add_inputs(const std::vector<plan::PlanQueryInput>& inputs,
                              google::protobuf::RepeatedPtrField<qdrant::VectorInput>& out) {
    // One VectorInput is appended per plan input, in order; a failure returns with the earlier
    // entries still in `out`, and callers drop the message with the error.
    out.Reserve(static_cast<int>(inputs.size()));
    for (const plan::PlanQueryInput& input : inputs) ZORV_CHECK(add_input(input, *out.Add()));
    return {};
}

core::Result<void> add_pairs(const std::vector<plan::PlanContextPair>& pairs, qdrant::ContextInput& out) {
    out.mutable_pairs()->Reserve(static_cast<int>(pairs.size()));
    for (const plan::PlanContextPair& pair : pairs) {
        // Each pair's positive is converted before its negative, and the first failure stops the
        // loop.
        qdrant::ContextInputPair* entry = out.add_pairs();
        ZORV_CHECK(add_input(pair.positive, *entry->mutable_positive()));
        ZORV_CHECK(add_input(pair.negative, *entry->mutable_negative()));
    }
    return {};
}

core::Result<void> nearest_to_proto(const PlanQuery::Nearest& nearest, qdrant::Query& out) {
    if (!nearest.mmr) return add_input(nearest.input, *out.mutable_nearest());
    // MMR reranks on the server: a plain nearest query would silently drop it.
    qdrant::NearestInputWithMmr* with_mmr = out.mutable_nearest_with_mmr();
    ZORV_CHECK(add_input(nearest.input, *with_mmr->mutable_nearest()));
    // Diversity is narrowed to the proto's float and candidates_limit to its uint32 field.
    with_mmr->mutable_mmr()->set_diversity(static_cast<float>(nearest.mmr->diversity));
    with_mmr->mutable_mmr()->set_candidates_limit(static_cast<std::uint32_t>(nearest.mmr->candidates_limit));
    return {};
}

core::Result<void> recommend_to_proto(const PlanQuery::Recommend& recommend, qdrant::Query& out) {
    qdrant::RecommendInput* input = out.mutable_recommend();
    // The positives are added before the negatives; an unknown strategy fails only after both
    // lists are written.
    ZORV_CHECK(add_inputs(recommend.positive, *input->mutable_positive()));
    ZORV_CHECK(add_inputs(recommend.negative, *input->mutable_negative()));
    if (recommend.strategy) input->set_strategy(ZORV_TRY(recommend_strategy_to_proto(*recommend.strategy)));
    return {};
}

core::Result<void> fusion_to_proto(const PlanQuery::Fusion& fusion, qdrant::Query& out) {
    // Matching is exact and case-sensitive, so "RRF" or "Dbsf" is refused with GrpcFusion.
    if (fusion.method == "rrf") {
        out.set_fusion(qdrant::FUSION_RRF);
    } else if (fusion.method == "dbsf") {
        out.set_fusion(qdrant::FUSION_DBSF);
    } else {
        return core::fail(core::Diag::GrpcFusion,
                          format_message("unsupported fusion method '{}' on the gRPC path", fusion.method));
    }
    return {};
}

core::Result<void> rrf_to_proto(const PlanQuery::Rrf& rrf, qdrant::Query& out) {
    qdrant::Rrf* message = out.mutable_rrf();
    // k is optional and is sent only when set; any k above max_u32, the uint32 ceiling, fails with
    // GrpcRrfK rather than being truncated.
    if (rrf.k) {
        if (*rrf.k > max_u32) {
            return core::fail(core::Diag::GrpcRrfK,
                              format_message("rrf_k = {} cannot be represented on the gRPC path: the bundled Qdrant "
                                             "proto stores k as uint32 (max {})",
                                             std::to_string(*rrf.k), std::to_string(max_u32)));
        }
        message->set_k(static_cast<std::uint32_t>(*rrf.k));
    }
    if (!rrf.weights) return {};
    // Qdrant keeps these weights as 32-bit floats on both APIs, so the nearest one is what REST uses too.
    // From half a step past the largest float on, the nearest is infinity.
    const double beyond_float = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
    for (const double weight : *rrf.weights) {
        // Written as !(x < y) so that NaN, for which every comparison is false, is refused as
        // well.
        if (!(std::fabs(weight) < beyond_float)) {
            return core::fail(core::Diag::GrpcRrfWeight,
                              format_message("rrf_weights value {} is beyond the 32-bit float range the gRPC message "
                                             "holds weights in; use a weight of at most 3.4028235e38",
                                             shortest_text(weight)));
        }
        // Weights keep their order and are stored as the nearest float; 0.1, for example, becomes
        // the float closest to 0.1.
        message->add_weights(static_cast<float>(weight));
    }
    return {};
}

core::Result<void> formula_to_proto(const PlanQuery::Formula& formula, qdrant::Query& out) {
    // The expression is converted first; an error there leaves the formula field unset.
    auto expression = expression_to_proto(formula.formula);
    if (!expression) return std::unexpected(std::move(expression).error());
    qdrant::Formula* message = out.mutable_formula();
    *message->mutable_expression() = std::move(*expression);
    if (!formula.defaults) return {};
    auto& defaults = *message->mutable_defaults();
    // Each default is converted recursively; the plan map's keys are copied as they are.
    for (const auto& [key, value] : *formula.defaults) defaults[key] = formula_defaults_to_proto(value);
    return {};
}

core::Result<void> feedback_to_proto(const PlanQuery::RelevanceFeedback& feedback, qdrant::Query& out) {
    qdrant::RelevanceFeedbackInput* input = out.mutable_relevance_feedback();
    input->mutable_feedback()->Reserve(static_cast<int>(feedback.feedback.size()));
    // Each example is converted before its score is narrowed to float, and the target follows all
    // examples.
    for (const plan::PlanFeedback& item : feedback.feedback) {
        qdrant::FeedbackItem* entry = input->add_feedback();
        ZORV_CHECK(add_input(item.example, *entry->mutable_example()));
        entry->set_score(static_cast<float>(item.score));
    }
    ZORV_CHECK(add_input(feedback.target, *input->mutable_target()));
    // The strategy is always the naive one, with a, b and c narrowed to float.
    qdrant::NaiveFeedbackStrategy* naive = input->mutable_strategy()->mutable_naive();
    naive->set_a(static_cast<float>(feedback.a));
    naive->set_b(static_cast<float>(feedback.b));
    naive->set_c(static_cast<float>(feedback.c));
    return {};
}

core::Result<void> fill_query(const PlanQuery& query, qdrant::Query& out) {
    switch (query.kind()) {
        case Kind::Nearest: return nearest_to_proto(query.get<Kind::Nearest>(), out);
        case Kind::Recommend: return recommend_to_proto(query.get<Kind::Recommend>(), out);
        case Kind::Context: return add_pairs(query.get<Kind::Context>().pairs, *out.mutable_context());
        case Kind::Discover: {
            const auto& discover = query.get<Kind::Discover>();
            qdrant::DiscoverInput* input = out.mutable_discover();
            ZORV_CHECK(add_input(discover.target, *input->mutable_target()));
            return add_pairs(discover.context, *input->mutable_context());
        }
        case Kind::OrderBy: {
            const auto& order_by = query.get<Kind::OrderBy>();
            *out.mutable_order_by() =
                ZORV_TRY(order_by_to_proto(order_by.key, order_by.direction, order_by.start_from));
            return {};
        }
        // Sample carries no data of its own and always asks for random sampling.
        case Kind::Sample: out.set_sample(qdrant::SAMPLE_RANDOM); return {};
        case Kind::Fusion: return fusion_to_proto(query.get<Kind::Fusion>(), out);
        case Kind::Rrf: return rrf_to_proto(query.get<Kind::Rrf>(), out);
        case Kind::Formula: return formula_to_proto(query.get<Kind::Formula>(), out);
        case Kind::RelevanceFeedback: return feedback_to_proto(query.get<Kind::RelevanceFeedback>(), out);
    }
    // Reached only for a kind outside the enumerators; it reports success with no query set in
    // `out`.
    return {};
}

core::Result<void> add_prefetches(const std::vector<plan::PlanPrefetch>& stages,
                                  google::protobuf::RepeatedPtrField<qdrant::PrefetchQuery>& out) {
    // Each stage goes through prefetch_to_proto, which can call back here for nested stages.
    out.Reserve(static_cast<int>(stages.size()));
    for (const plan::PlanPrefetch& stage : stages) *out.Add() = ZORV_TRY(prefetch_to_proto(stage));
    return {};
}

// The fields a top-level request shares with its groups form, in field order.
template <class Message>
core::Result<void> fill_search(const plan::PlanQueryRequest& request, std::string_view collection, Message& out) {
    // Every optional field is written only when the plan sets it. A failing prefetch, query,
    // filter or params conversion returns early with `out` partly filled, which callers discard.
    out.set_collection_name(std::string(collection));
    ZORV_CHECK(add_prefetches(request.prefetch, *out.mutable_prefetch()));
    *out.mutable_query() = ZORV_TRY(query_to_proto(request.query));
    if (request.using_) out.set_using_(*request.using_);
    if (request.filter) *out.mutable_filter() = ZORV_TRY(filter_to_proto(*request.filter));
    if (request.params) *out.mutable_params() = ZORV_TRY(search_params_to_proto(*request.params));
    if (request.score_threshold) out.set_score_threshold(static_cast<float>(*request.score_threshold));
    if (request.with_vector) *out.mutable_with_vectors() = vector_selector_to_proto(*request.with_vector);
    if (request.with_payload) *out.mutable_with_payload() = payload_selector_to_proto(*request.with_payload);
    if (request.shard_key) *out.mutable_shard_key_selector() = shard_key_selector_to_proto(*request.shard_key);
    // REST sends it too: the ids of the inputs are looked up in that collection.
    if (request.lookup_from) *out.mutable_lookup_from() = lookup_location_to_proto(*request.lookup_from);
    return {};
}

}  // namespace

core::Result<qdrant::QueryPoints> build_query_points(const plan::PlanQueryRequest& request,
                                                     std::string_view collection) {
    qdrant::QueryPoints out;
    ZORV_CHECK(fill_search(request, collection, out));
    // Limit and offset exist only on the plain form; the grouped form has its own limit.
    if (request.limit) out.set_limit(*request.limit);
    if (request.offset) out.set_offset(*request.offset);
    return out;
}

core::Result<qdrant::QueryPointGroups> build_query_point_groups(const plan::QueryGroupsOp& op) {
    qdrant::QueryPointGroups out;
    ZORV_CHECK(fill_search(op.request, op.collection, out));
    // group_by, limit and group_size are always written; lookup, read consistency and timeout only
    // when given.
    out.set_group_by(op.group_by);
    if (op.with_lookup) *out.mutable_with_lookup() = with_lookup_to_proto(*op.with_lookup);
    if (op.consistency) *out.mutable_read_consistency() = read_consistency_to_proto(*op.consistency);
    if (op.timeout) out.set_timeout(*op.timeout);
    out.set_limit(op.limit);
    out.set_group_size(op.group_size);
    return out;
}

core::Result<qdrant::PrefetchQuery> prefetch_to_proto(
    const plan::PlanPrefetch& prefetch) {  // NOLINT(misc-no-recursion)
    qdrant::PrefetchQuery out;
    // Nested prefetches are converted first, so the recursion is as deep as the plan's prefetch
    // nesting.
    if (prefetch.prefetch) ZORV_CHECK(add_prefetches(*prefetch.prefetch, *out.mutable_prefetch()));
    if (prefetch.query) *out.mutable_query() = ZORV_TRY(query_to_proto(*prefetch.query));
    if (prefetch.using_) out.set_using_(*prefetch.using_);
    if (prefetch.filter) *out.mutable_filter() = ZORV_TRY(filter_to_proto(*prefetch.filter));
    if (prefetch.params) *out.mutable_params() = ZORV_TRY(search_params_to_proto(*prefetch.params));
    if (prefetch.score_threshold) out.set_score_threshold(static_cast<float>(*prefetch.score_threshold));
    if (prefetch.limit) out.set_limit(*prefetch.limit);
    if (prefetch.lookup_from) *out.mutable_lookup_from() = lookup_location_to_proto(*prefetch.lookup_from);
    return out;
}

core::Result<qdrant::Query> query_to_proto(const plan::PlanQuery& query) {
    qdrant::Query out;
    ZORV_CHECK(fill_query(query, out));
    return out;
}

core::Result<qdrant::SearchParams> search_params_to_proto(const plan::PlanSearchParams& params) {
    qdrant::SearchParams out;
    if (params.hnsw_ef) out.set_hnsw_ef(*params.hnsw_ef);
    if (params.exact) out.set_exact(*params.exact);
    // A quantization block that is present is always sent, even when all three inner settings are
    // unset, and then goes out as an empty message.
    if (params.quantization) {
        qdrant::QuantizationSearchParams* quantization = out.mutable_quantization();
        if (params.quantization->ignore) quantization->set_ignore(*params.quantization->ignore);
        if (params.quantization->rescore) quantization->set_rescore(*params.quantization->rescore);
        if (params.quantization->oversampling) quantization->set_oversampling(*params.quantization->oversampling);
    }
    if (params.indexed_only) out.set_indexed_only(*params.indexed_only);
    // `enable` is always copied from a present acorn block; max_selectivity only when set.
    if (params.acorn) {
        qdrant::AcornSearchParams* acorn = out.mutable_acorn();
        acorn->set_enable(params.acorn->enable);
        if (params.acorn->max_selectivity) acorn->set_max_selectivity(*params.acorn->max_selectivity);
    }
    if (params.idf) {
        // A present idf block is sent even without a corpus, as an empty IdfParams.
        qdrant::IdfParams* idf = out.mutable_idf();
        // Falling back to the global corpus would score against other points than asked.
        if (params.idf->corpus) *idf->mutable_corpus() = ZORV_TRY(filter_to_proto(*params.idf->corpus));
    }
    return out;
}

qdrant::LookupLocation lookup_location_to_proto(const plan::PlanLookupLocation& lookup) {
    qdrant::LookupLocation out;
    out.set_collection_name(lookup.collection);
    if (lookup.vector) out.set_vector_name(*lookup.vector);
    // The vector name and shard key are optional; the collection name is always set.
    if (lookup.shard_key) *out.mutable_shard_key_selector() = shard_key_selector_to_proto(*lookup.shard_key);
    return out;
}

qdrant::WithLookup with_lookup_to_proto(const plan::PlanWithLookup& with_lookup) {
    qdrant::WithLookup out;
    out.set_collection(with_lookup.collection);
    // Payload and vector selectors are each sent only when the plan sets them.
    if (with_lookup.with_payload) *out.mutable_with_payload() = payload_selector_to_proto(*with_lookup.with_payload);
    if (with_lookup.with_vectors) *out.mutable_with_vectors() = vector_selector_to_proto(*with_lookup.with_vectors);
    return out;
}

qdrant::Value formula_defaults_to_proto(const plan::PlanDefaultValue& value) {  // NOLINT(misc-no-recursion)
    using DefaultKind = plan::PlanDefaultValue::Kind;
    qdrant::Value out;
    switch (value.kind()) {
        // Null leaves the Value with no kind set, which a Value with no kind at all expresses.
        case DefaultKind::Null: break;
        case DefaultKind::Bool: out.set_bool_value(std::get<bool>(value.value)); break;
        case DefaultKind::Integer: out.set_integer_value(std::get<std::int64_t>(value.value)); break;
        case DefaultKind::Float: out.set_double_value(std::get<double>(value.value)); break;
        case DefaultKind::String: out.set_string_value(std::get<std::string>(value.value)); break;
        case DefaultKind::List: {
            qdrant::ListValue* list = out.mutable_list_value();
            // Lists and objects recurse item by item, preserving list order.
            for (const plan::PlanDefaultValue& item : std::get<plan::PlanDefaultList>(value.value)) {
                *list->add_values() = formula_defaults_to_proto(item);
            }
            break;
        }
        case DefaultKind::Object: {
            auto& fields = *out.mutable_struct_value()->mutable_fields();
            for (const auto& [key, item] : std::get<plan::PlanDefaultObject>(value.value)) {
                fields[key] = formula_defaults_to_proto(item);
            }
            break;
        }
    }
    return out;
}

core::Result<qdrant::RecommendStrategy> recommend_strategy_to_proto(std::string_view strategy) {
    // Only these three exact spellings are accepted; anything else, in any case, fails with
    // GrpcStrategy.
    if (strategy == "average_vector") return qdrant::RECOMMEND_AVERAGE_VECTOR;
    if (strategy == "best_score") return qdrant::RECOMMEND_BEST_SCORE;
    if (strategy == "sum_scores") return qdrant::RECOMMEND_SUM_SCORES;
    return std::unexpected(unsupported_strategy_error(strategy));
}

core::ZorvError unsupported_strategy_error(std::string_view strategy) {
    // The message names the rejected strategy and lists the three accepted ones.
    return core::make_error(core::Diag::GrpcStrategy,
                            format_message("unsupported recommend strategy '{}' on the gRPC path; use average_vector, "
                                           "best_score, or sum_scores",
                                           std::string(strategy)));
}

}  // namespace zorv::runtime::rpc
