"""An http.server handler class served on 127.0.0.1 from a thread of its own, for the stand-in services."""

import http.server
import threading


class LoopbackHttp:
    """`url` is "http://127.0.0.1:PORT". With `wait_for_handlers`, close() waits for the requests being handled."""

    def __init__(self, handler, wait_for_handlers=False):
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self._server.daemon_threads = not wait_for_handlers
        self.url = f"http://127.0.0.1:{self._server.server_port}"
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout=10)


def send_json(handler, data):
    """Answers the request `handler` serves with 200 and `data`, JSON already encoded as bytes."""
    handler.send_response(200)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.wfile.write(data)
