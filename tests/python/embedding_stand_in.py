"""A local embedding service for tests: it embeds a text as the counts of three words plus a constant, and
records every text it was sent."""

import http.server
import json

from loopback_http import LoopbackHttp, send_json

WORDS = ["red", "shoes", "hat"]


def embed(text):
    words = text.lower().split()
    return [float(words.count(word)) for word in WORDS] + [1.0]


class EmbeddingService:
    """Serves `embed` at `url`; `texts` holds every text it was sent, in order."""

    def __init__(self):
        self.texts = []
        texts = self.texts

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                texts.extend(body["input"])
                reply = {"data": [{"index": i, "embedding": embed(text)} for i, text in enumerate(body["input"])]}
                send_json(self, json.dumps(reply).encode())

            def log_message(self, *args):
                pass

        self._server = LoopbackHttp(Handler)
        self.url = self._server.url + "/embed"

    def embedder(self):
        """The Client's embedder settings for this service: 4 dimensions."""
        return {"endpoint": self.url, "model": "words", "dimension": 4}

    def close(self):
        self._server.close()
