"""A gRPC server in front of a real Qdrant that fails the calls a test names and passes every other call on."""

import threading
from concurrent import futures

import grpc


class GrpcStandIn:
    """Answers the description read (Collections/Get, or `method`) with `fault`: a status code, "garbled" for a
    reply that does not decode, or None to pass it on too. `faults` adds {method: fault} for other calls, where a
    fault may also be ("lost", status): the call is passed on, and the server's reply replaced by that status; or
    ("held", seconds): the call is passed on, and the server's reply held that long (or until `close`).
    Every other call is passed on. `calls` holds the method of every call it received."""

    def __init__(self, target_url, fault, method="/qdrant.Collections/Get", faults=None):
        self.calls = []
        planned = dict(faults or {})
        planned.setdefault(method, fault)
        self._channel = grpc.insecure_channel(target_url.split("://")[-1])
        self._closing = threading.Event()
        stand_in = self

        def answer(method, request, context):
            stand_in.calls.append(method)
            fault = planned.get(method)
            if fault == "garbled":
                return b"\xff\xff\xff\xff"
            if fault is not None and not isinstance(fault, tuple):
                context.abort(fault, "the stand-in fails this call")
            try:
                reply = stand_in._channel.unary_unary(method)(request, timeout=10)
            except grpc.RpcError as error:
                context.abort(error.code(), error.details())
            if isinstance(fault, tuple) and fault[0] == "held":
                stand_in._closing.wait(fault[1])
            elif isinstance(fault, tuple):
                context.abort(fault[1], "the stand-in lost the reply")
            return reply

        class Handler(grpc.GenericRpcHandler):
            def service(self, details):
                method = details.method
                return grpc.unary_unary_rpc_method_handler(lambda request, context: answer(method, request, context))

        self._server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
        self._server.add_generic_rpc_handlers((Handler(),))
        self.url = f"http://127.0.0.1:{self._server.add_insecure_port('127.0.0.1:0')}"
        self._server.start()

    def sent(self):
        """The calls that were not about collections."""
        return [call for call in self.calls if not call.startswith("/qdrant.Collections/")]

    def close(self):
        self._closing.set()
        self._server.stop(grace=None).wait(10)
        self._channel.close()
