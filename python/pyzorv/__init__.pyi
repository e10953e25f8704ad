"""Type stubs of pyzorv: the native module's classes and functions, re-exported, and the exception classes."""

from typing import Any, Dict, Literal, Optional, Sequence, Tuple

from .pyzorv import (
    ScoredPoint as ScoredPoint,
    ExecutionReport as ExecutionReport,
    Stmt as Stmt,
    HttpEmbedder as HttpEmbedder,
    Client as Client,
    bind as bind,
    explain as explain,
    parse as parse,
    parse_json as parse_json,
    is_valid as is_valid,
    inject_filter as inject_filter,
    tokenize as tokenize,
    compile as compile,
    __version__ as __version__,
)

__all__ = [
    "ScoredPoint",
    "ExecutionReport",
    "Stmt",
    "HttpEmbedder",
    "Client",
    "bind",
    "explain",
    "parse",
    "parse_json",
    "is_valid",
    "inject_filter",
    "tokenize",
    "compile",
    "__version__",
    "ZorvError",
    "ZorvSyntaxError",
    "ZorvValidationError",
    "ZorvExecutionError",
    "ZorvTransportError",
    "ZorvBackendError",
]

_ErrorKind = Literal["Lex", "Parse", "Validation", "Execution", "Transport", "Backend"]

class ZorvError(Exception):
    code: Optional[str]
    kind: Optional[_ErrorKind]
    span: Optional[Tuple[int, int]]
    fields: Dict[str, Any]
    def __init__(
        self,
        message: str = "",
        code: Optional[str] = None,
        kind: Optional[_ErrorKind] = None,
        span: Optional[Sequence[int]] = None,
        fields: Optional[Dict[str, Any]] = None,
    ) -> None: ...
    @property
    def request_id(self) -> str: ...

class ZorvSyntaxError(ZorvError, SyntaxError): ...
class ZorvValidationError(ZorvError, ValueError): ...
class ZorvExecutionError(ZorvError, RuntimeError): ...
class ZorvTransportError(ZorvError, RuntimeError): ...
class ZorvBackendError(ZorvError, RuntimeError): ...
