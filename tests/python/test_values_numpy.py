"""NumPy arrays and scalars as parameter values (skipped without numpy)."""

import pytest

import pyzorv

np = pytest.importorskip("numpy", reason="numpy is not installed")


def bound_value(value):
    return pyzorv.bind("a = :v", {"v": value})[len("a = "):]


def test_float_arrays_bind_as_vectors():
    assert bound_value(np.array([0.5, 1.5], dtype=np.float32)) == "[0.5, 1.5]"
    assert bound_value(np.array([0.5, 1.5], dtype=np.float64)) == "[0.5, 1.5]"
    # A strided view reads every other item.
    assert bound_value(np.arange(6, dtype=np.float64)[::2]) == "[0.0, 2.0, 4.0]"


def test_two_dimensional_arrays_bind_row_by_row():
    assert bound_value(np.array([[1.5, 2.5], [3.5, 4.5]])) == "[[1.5, 2.5], [3.5, 4.5]]"


def test_int_arrays_and_scalars():
    assert bound_value(np.array([1, 2], dtype=np.int64)) == "[1, 2]"
    assert bound_value(np.bool_(True)) == "true"
    assert bound_value(np.float32(0.5)) == "0.5"


def test_non_finite_float64_items_are_refused():
    with pytest.raises(ValueError, match="^cannot bind non-finite float value 'inf'$"):
        bound_value(np.array([1.0, np.inf]))


def test_float32_nan_reaches_the_binders_which_refuse_it():
    value = np.array([1.0, np.nan], dtype=np.float32)
    with pytest.raises(pyzorv.ZorvValidationError) as info:
        bound_value(value)
    assert info.value.code == "ZORV-BIND-TYPE-MISMATCH"
    (stmt,) = pyzorv.parse("QUERY :v FROM c")
    with pytest.raises(pyzorv.ZorvValidationError, match="cannot bind non-finite float value 'NaN'"):
        stmt.bind({"v": value})


def test_a_768_dimension_vector_binds_into_a_stmt():
    (stmt,) = pyzorv.parse("QUERY :v FROM c LIMIT 5")
    bound = stmt.bind({"v": np.linspace(0, 1, 768, dtype=np.float32)})
    assert "(768 dims)" in repr(bound)


class Index:
    """An integer index and nothing else, as numpy's integer scalars provide it."""

    def __init__(self, number):
        self.number = number

    def __index__(self):
        return self.number


# numpy's integer scalars are no int subclasses; they index as ints and must bind as ints, exact
# beyond 2**53, while float scalars and bools keep their own kinds.
@pytest.mark.parametrize("value, text", [
    (np.int64(5), "5"),
    (np.int8(-3), "-3"),
    (np.int64(2**60 + 1), "1152921504606846977"),
    (np.int64(-2**63), "-9223372036854775808"),
    (np.uint64(2**64 - 1), "18446744073709551615"),
    (np.array(7), "7"),
    (Index(2**63), "9223372036854775808"),
    (np.float32(0.5), "0.5"),
    (np.bool_(False), "false"),
])
def test_integer_scalars_bind_as_ints_in_both_converters(value, text):
    assert bound_value(value) == text
    (stmt,) = pyzorv.parse("COUNT FROM c WHERE a = :v")
    assert str(stmt.bind({"v": value})) == f"COUNT FROM c WHERE a = {text}"
    assert str(pyzorv.inject_filter("COUNT FROM c", "a", "=", value)) == f"COUNT FROM c WHERE a = {text}"


class FailingIndex:
    def __index__(self):
        raise KeyboardInterrupt


@pytest.mark.parametrize("convert", [
    bound_value,
    lambda value: pyzorv.inject_filter("COUNT FROM c", "a", "=", value),
])
def test_an_index_beyond_64_bits_is_refused_as_an_int_is_and_a_failing_one_is_not_swallowed(convert):
    with pytest.raises(OverflowError, match=r"^integer parameter out of range: ZORV binds integers that fit in i64 or u64$"):
        convert(Index(2**64))
    with pytest.raises(KeyboardInterrupt):
        convert(FailingIndex())


@pytest.fixture(params=[False, True], ids=["rest", "grpc"])
def client(request, qdrant_url, qdrant_grpc_url):
    return pyzorv.Client(qdrant_grpc_url if request.param else qdrant_url, use_grpc=request.param)


def typed(payload):
    return {key: (type(value).__name__, value) for key, value in payload.items()}


def test_numpy_integers_reach_the_server_as_ints(client, vector_collection):
    name = vector_collection
    rows = [
        {"id": np.int64(7), "vector": {"v": [1.0, 0.0]}, "k": np.int64(5), "big": np.int64(2**60 + 1)},
        {"id": np.uint64(2**63 + 5), "vector": {"v": [0.0, 1.0]}, "k": np.int16(-6)},
    ]
    assert client.upsert_many(name, rows).ok
    # upsert_many does not wait; the server applies a collection's writes in order.
    client.execute(f"UPSERT INTO {name} VALUES {{id: 1, vector: {{v: [0.5, 0.5]}}}} WAIT true")
    points = client.execute(f"SCROLL FROM {name} WITH PAYLOAD true LIMIT 10").points()
    assert {point.id: typed(point.payload) for point in points} == {
        1: {},
        7: {"k": ("int", 5), "big": ("int", 2**60 + 1)},
        2**63 + 5: {"k": ("int", -6)},
    }
    count = f"COUNT FROM {name} WHERE k = 5 AND big = :big"
    assert client.execute(count, params={"big": np.int64(2**60 + 1)}).count() == 1
    (stmt,) = pyzorv.parse(f"COUNT FROM {name}")
    stmt.inject_filter("k", "=", np.int16(-6))
    assert client.execute(stmt).count() == 1
    query = f"QUERY [1.0, 0.0] FROM {name} USING v LIMIT :n"
    assert [hit.id for hit in client.execute(query, params={"n": np.int64(1)}).hits()] == [7]
