"""Distributions: records stored by the server for a partner, read when the partner asks."""

from __future__ import annotations

import ctypes
from collections.abc import Iterator

from tarncl._fields import (
    BLOCK_MAX,
    DEFAULT_TIMEOUT,
    ID_WIDTH,
    PARTNER_WIDTH,
    SENDERTAG_WIDTH,
    Text,
    encode,
    field,
    int16,
    room,
    security as security_record,
    text,
    timeout as timeout_value,
)
from tarncl._native import library
from tarncl._session import Session
from tarncl.errors import DB_EOF, HOLD_DS, REWIND_DS, check
from tarncl.receipt import Receipt

PRIORITIES = (" ", "N", "E")
WITHDRAW = -1
"""The release value with which a sender withdraws its distribution."""


class Distribution(Session):
    """An open distribution: written after :meth:`send_to`, read after :meth:`receive_from`.

    Reading: iterate over it for its records (``bytes``), or :meth:`read` them one by one; a
    received one tells its ``dstype`` (``"D"`` data, ``"R"`` receipt), ``sendertag`` and
    ``initiator``. ``partner`` is the partner or expediter named when it was opened. End
    it with :meth:`close`, or :meth:`hold` to leave it stored for :meth:`resume`. Leaving a
    ``with`` block closes it; when the block raises, a sender withdraws the distribution and a
    reader rewinds it, so that it is offered again from its first record.
    """

    def __init__(
        self,
        dsid: bytes,
        *,
        sending: bool,
        dstype: str = "",
        sendertag: str = "",
        initiator: str = "",
        partner: str = "",
    ) -> None:
        super().__init__(dsid)
        self.sending = sending
        self.dstype = dstype
        self.sendertag = sendertag
        self.initiator = initiator
        self.partner = partner

    @classmethod
    def send_to(
        cls,
        partner: Text,
        *,
        receipt: Receipt | None = None,
        prio: str = "N",
        timeout: int | None = DEFAULT_TIMEOUT,
        sendertag: Text = "",
        initiator: Text = "",
        security: Text | None = None,
    ) -> Distribution:
        """Opens a distribution to ``partner`` (8 characters) for :meth:`write`.

        ``prio`` is ``"N"`` (normal), ``"E"`` (express, read before the normal ones) or blank.
        With a ``receipt``, its partner is sent a receipt once the distribution has been read.
        """
        if prio not in PRIORITIES:
            raise ValueError(f"prio must be one of {PRIORITIES}, not {prio!r}")
        partner_field = field(partner, PARTNER_WIDTH, "partner")
        rc = ctypes.c_int16()
        dsid = ctypes.create_string_buffer(ID_WIDTH)
        library().dscons(
            rc,
            dsid,
            security_record(security),
            timeout_value(timeout),
            field(sendertag, SENDERTAG_WIDTH, "sendertag"),
            partner_field,
            None if receipt is None else receipt.record(),
            encode(prio, "prio"),
            field(initiator, PARTNER_WIDTH, "initiator"),
        )
        check(rc)
        return cls(dsid.raw, sending=True, partner=text(partner_field))

    @classmethod
    def receive_from(
        cls,
        expediter: Text,
        *,
        timeout: int | None = DEFAULT_TIMEOUT,
        security: Text | None = None,
    ) -> Distribution:
        """Waits up to ``timeout`` seconds for a distribution to ``expediter`` (8 characters).

        Its ``dstype`` tells ``"D"`` for data or ``"R"`` for a receipt (see :meth:`read_receipt`).
        """
        expediter_field = field(expediter, PARTNER_WIDTH, "expediter")
        rc = ctypes.c_int16()
        dsid = ctypes.create_string_buffer(ID_WIDTH)
        sendertag = ctypes.create_string_buffer(SENDERTAG_WIDTH)
        dstype = ctypes.create_string_buffer(1)
        initiator = ctypes.create_string_buffer(PARTNER_WIDTH)
        library().dsconr(
            rc,
            dsid,
            security_record(security),
            timeout_value(timeout),
            sendertag,
            expediter_field,
            dstype,
            initiator,
        )
        check(rc)
        return cls(
            dsid.raw,
            sending=False,
            dstype=text(dstype.raw),
            sendertag=text(sendertag.raw),
            initiator=text(initiator.raw),
            partner=text(expediter_field),
        )

    @classmethod
    def resume(
        cls,
        dsid: Text,
        *,
        partner: Text = "",
        initiator: Text = "",
        security: Text | None = None,
    ) -> Distribution:
        """Takes up a distribution that was held or left by its id, to read it or to close it.

        ``partner`` and ``initiator``, when given, go with the request; the result carries the
        ones the server tells.
        """
        rc = ctypes.c_int16()
        resumed = ctypes.create_string_buffer(field(dsid, ID_WIDTH, "dsid"), ID_WIDTH)
        partner_field = ctypes.create_string_buffer(field(partner, PARTNER_WIDTH, "partner"), PARTNER_WIDTH)
        initiator_field = ctypes.create_string_buffer(field(initiator, PARTNER_WIDTH, "initiator"), PARTNER_WIDTH)
        library().dsrcns(rc, resumed, security_record(security), partner_field, initiator_field)
        check(rc)
        return cls(
            resumed.raw,
            sending=False,
            initiator=text(initiator_field.raw),
            partner=text(partner_field.raw),
        )

    @property
    def dsid(self) -> str:
        """The distribution's id."""
        return self.id

    def write(self, record: Text) -> None:
        """Adds one record of 1 to 9999 bytes; records travel to the server in chunks."""
        self._put(library().dssend, record, "record")

    def read(self, max_len: int = BLOCK_MAX) -> bytes | None:
        """The next record, or ``None`` after the last.

        A record longer than ``max_len`` raises :class:`TarnError` ``-38`` with its ``length``
        and stays next in line.
        """
        rc = ctypes.c_int16()
        length = ctypes.c_int32()
        data = ctypes.create_string_buffer(room(max_len))
        library().dsrecv(rc, self._id, ctypes.c_int32(max_len), length, data)
        if rc.value == DB_EOF:
            return None
        check(rc, length)
        return data.raw[: length.value]

    def __iter__(self) -> Iterator[bytes]:
        while (record := self.read()) is not None:
            yield record

    def read_receipt(self) -> Receipt:
        """The receipt that a distribution of type ``R`` carries as its record."""
        if self.dstype != "R":
            raise ValueError(f"a distribution of type {self.dstype!r} carries no receipt")
        record = self.read()
        if record is None:
            raise ValueError("the receipt distribution holds no record")
        return Receipt.parse(record)

    def close(self, rvalue: int = 1) -> None:
        """Ends the distribution with the release value ``rvalue``.

        A sender's distribution is then stored for its partner (a negative value withdraws it).
        A reader ends it and has the receipt sent, or with ``1111`` rewinds it for another read.
        The id is gone even when the release reports an error.
        """
        value = ctypes.c_int16(int16(rvalue, "rvalue"))
        rc = ctypes.c_int16()
        library().dsrlse(rc, self._ending(), value)
        check(rc)

    def hold(self) -> None:
        """Ends the reading with the hold value: the server keeps the distribution, offers it to
        no reader, and waits for :meth:`resume` by this id. (For a sender the hold value is a
        release value like any other: the distribution is stored for its partner.)"""
        self.close(HOLD_DS)

    def _end(self, failed: bool) -> None:
        if not failed:
            self.close()
        else:
            self.close(WITHDRAW if self.sending else REWIND_DS)
