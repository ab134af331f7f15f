"""Conversations: a two-way exchange of blocks with one partner, and the one-shot request."""

from __future__ import annotations

import ctypes

from tarncl._fields import (
    BLOCK_MAX,
    DEFAULT_TIMEOUT,
    ID_WIDTH,
    PARTNER_WIDTH,
    SENDERTAG_WIDTH,
    Text,
    block,
    field,
    room,
    security as security_record,
    text,
    timeout as timeout_value,
)
from tarncl._native import TARNSECUR, library
from tarncl._session import Session
from tarncl.errors import check


def _calling(
    partner: Text, timeout: int | None, sendertag: Text, initiator: Text, security: Text | None
) -> tuple[TARNSECUR | None, ctypes.c_int32, bytes, bytes, bytes]:
    """The arguments of a calling verb from its security record to its initiator."""
    return (
        security_record(security),
        timeout_value(timeout),
        field(sendertag, SENDERTAG_WIDTH, "sendertag"),
        field(partner, PARTNER_WIDTH, "partner"),
        field(initiator, PARTNER_WIDTH, "initiator"),
    )


class Conversation(Session):
    """An open conversation; open one with :meth:`call` or :meth:`answer`.

    Any thread may use it, one call at a time: a second call while one is under way fails with
    ``-85``. Leaving a ``with`` block releases it. An answered conversation tells the caller's
    ``sendertag`` and ``initiator``; a called one leaves them empty.
    """

    def __init__(self, csid: bytes, sendertag: str = "", initiator: str = "") -> None:
        super().__init__(csid)
        self.sendertag = sendertag
        self.initiator = initiator

    @classmethod
    def call(
        cls,
        partner: Text,
        *,
        timeout: int | None = DEFAULT_TIMEOUT,
        sendertag: Text = "",
        initiator: Text = "",
        security: Text | None = None,
    ) -> Conversation:
        """Calls ``partner`` (8 characters) and waits up to ``timeout`` seconds for it to answer.

        ``None`` waits without limit. An empty sendertag sends none; ``security`` (at most 99
        bytes) is handed to the partner.
        """
        rc = ctypes.c_int16()
        csid = ctypes.create_string_buffer(ID_WIDTH)
        library().cscons(rc, csid, *_calling(partner, timeout, sendertag, initiator, security))
        check(rc)
        return cls(csid.raw)

    @classmethod
    def answer(
        cls,
        expediter: Text,
        *,
        timeout: int | None = DEFAULT_TIMEOUT,
        security: Text | None = None,
    ) -> Conversation:
        """Waits up to ``timeout`` seconds to be called as ``expediter`` (8 characters)."""
        rc = ctypes.c_int16()
        csid = ctypes.create_string_buffer(ID_WIDTH)
        sendertag = ctypes.create_string_buffer(SENDERTAG_WIDTH)
        initiator = ctypes.create_string_buffer(PARTNER_WIDTH)
        library().csconr(
            rc,
            csid,
            security_record(security),
            timeout_value(timeout),
            sendertag,
            field(expediter, PARTNER_WIDTH, "expediter"),
            initiator,
        )
        check(rc)
        return cls(csid.raw, text(sendertag.raw), text(initiator.raw))

    @property
    def csid(self) -> str:
        """The conversation's id."""
        return self.id

    def send(self, data: Text) -> None:
        """Sends one block of 1 to 9999 bytes."""
        self._put(library().cssend, data, "data")

    def receive(self, max_len: int = BLOCK_MAX, timeout: int | None = DEFAULT_TIMEOUT) -> bytes:
        """The next block from the partner, waiting up to ``timeout`` seconds for it.

        A block longer than ``max_len`` is lost and raises :class:`TarnError` ``-38``, whose
        ``length`` is the block's size.
        """
        rc = ctypes.c_int16()
        length = ctypes.c_int32()
        data = ctypes.create_string_buffer(room(max_len))
        library().csrecv(rc, self._id, timeout_value(timeout), ctypes.c_int32(max_len), length, data)
        check(rc, length)
        return data.raw[: length.value]

    def release(self) -> None:
        """Ends the conversation; its id is gone even when the release reports an error."""
        rc = ctypes.c_int16()
        library().csrlse(rc, self._ending())
        check(rc)

    def _end(self, failed: bool) -> None:
        self.release()


def request(
    partner: Text,
    data: Text,
    *,
    max_len: int = BLOCK_MAX,
    timeout: int | None = DEFAULT_TIMEOUT,
    sendertag: Text = "",
    initiator: Text = "",
    security: Text | None = None,
) -> bytes:
    """Sends ``data`` to ``partner`` and returns its one answer, in a single call.

    Fields as for :meth:`Conversation.call`; an answer longer than ``max_len`` raises
    :class:`TarnError` ``-38`` with its ``length``.
    """
    question = block(data)
    rc = ctypes.c_int16()
    csid = ctypes.create_string_buffer(ID_WIDTH)
    length = ctypes.c_int32()
    answer = ctypes.create_string_buffer(room(max_len))
    library().csqrsp(
        rc,
        csid,
        *_calling(partner, timeout, sendertag, initiator, security),
        ctypes.c_int32(len(question)),
        question,
        ctypes.c_int32(max_len),
        length,
        answer,
    )
    check(rc, length)
    return answer.raw[: length.value]
