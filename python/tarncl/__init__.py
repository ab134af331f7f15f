"""TARN client for Python: conversations and distributions through ``libtarncl32.so.1``.

The library is loaded on first use, from the file named by ``TARNCL_LIBRARY`` or else by its
soname. Every verb's return code other than success raises :class:`TarnError`; fields are
given as ``str`` or ``bytes`` and padded to the widths the verbs take. The calls release the
GIL, so threads share the one connection as C threads do.

    >>> import tarncl
    >>> with tarncl.Conversation.call("ECHO") as conversation:
    ...     conversation.send(b"hello")
    ...     conversation.receive()
    b'hello'
"""

from tarncl.connection import Connection, connect, disconnect, dump, sign_in, version
from tarncl.conversation import Conversation, request
from tarncl.distribution import Distribution
from tarncl.errors import TarnError, describe
from tarncl.receipt import Receipt

__version__ = "3.1.0"

__all__ = [
    "Connection",
    "Conversation",
    "Distribution",
    "Receipt",
    "TarnError",
    "connect",
    "describe",
    "disconnect",
    "dump",
    "request",
    "sign_in",
    "version",
]
