"""Shared fixtures of the Python tests."""

import os
import signal
import uuid
import urllib.error
import urllib.request

import pytest

QDRANT_URL_VARIABLE = "ZORV_TEST_QDRANT_URL"


def pytest_configure():
    """The Ctrl-C tests need the handler an interactive user has. An interpreter that starts with SIGINT
    ignored (a background job of some shells) installs none, and its children would inherit the ignore."""
    if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)


@pytest.fixture(scope="session")
def qdrant_url():
    """Base URL of a live Qdrant server, or a skip saying how to provide one."""
    url = os.environ.get(QDRANT_URL_VARIABLE, "").rstrip("/")
    if not url:
        pytest.skip(
            f"no Qdrant server: run the tests through scripts/test (it starts ../shared/qdrant/start when "
            f"that folder exists) or set {QDRANT_URL_VARIABLE} to a running server's URL"
        )
    try:
        with urllib.request.urlopen(url + "/readyz", timeout=10) as reply:
            reply.read()
    except (urllib.error.URLError, OSError) as error:
        pytest.fail(f"{QDRANT_URL_VARIABLE}={url} does not answer: {error}")
    return url


def _address(variable, what):
    url = os.environ.get(variable, "").rstrip("/")
    if not url:
        pytest.skip(f"no {what}: run the tests through scripts/test or set {variable}")
    return url


@pytest.fixture(scope="session")
def qdrant_grpc_url(qdrant_url):
    """The gRPC address of the server behind `qdrant_url`."""
    return _address("ZORV_TEST_QDRANT_GRPC_URL", "Qdrant gRPC address")


@pytest.fixture(scope="session")
def qdrant_auth_grpc_url():
    """The gRPC address of a server that requires the api key "secret"."""
    return _address("ZORV_TEST_QDRANT_AUTH_GRPC_URL", "Qdrant server with an api key")


@pytest.fixture
def vector_collection(qdrant_url):
    """A fresh collection with one unnamed 2-d DOT vector, dropped afterwards."""
    import pyzorv

    name = "vectors_" + uuid.uuid4().hex[:12]
    rest = pyzorv.Client(qdrant_url)
    rest.execute(f"CREATE COLLECTION {name} (v VECTOR(2, DOT))")
    try:
        yield name
    finally:
        rest.execute(f"DROP COLLECTION {name}")


@pytest.fixture(scope="module")
def embedding_service():
    """A local embedding service (embedding_stand_in.py), closed after the module's tests."""
    from embedding_stand_in import EmbeddingService

    running = EmbeddingService()
    yield running
    running.close()
