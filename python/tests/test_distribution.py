"""Distributions: records across chunk boundaries and their receipt, hold and resume, and what
leaving a ``with`` block on an error does."""

from __future__ import annotations

import random

import pytest

import tarncl
from conftest import WAIT

# About three chunks of the server's default message limit (20000 bytes): full-size records
# split across chunks, small ones between them, and bytes that padding or stripping would spoil.
_bytes = random.Random(14).randbytes
RECORDS = [_bytes(n) for n in (9999, 9999, 1, 5000, 9999, 11, 9988, 9999)] + [b"  blanks  ", b"\0"]


def send(
    partner: str,
    records: list[bytes],
    receipt: tarncl.Receipt | None = None,
    prio: str = "N",
    sendertag: str = "",
    initiator: str = "",
) -> str:
    """Sends a distribution of ``records`` to ``partner``; gives its sender's id."""
    with tarncl.Distribution.send_to(
        partner, timeout=WAIT, receipt=receipt, prio=prio, sendertag=sendertag, initiator=initiator
    ) as sent:
        for record in records:
            sent.write(record)
    return sent.dsid


def no_distribution_for(expediter: str) -> bool:
    """True when nothing is offered to ``expediter`` now."""
    with pytest.raises(tarncl.TarnError) as nothing:
        tarncl.Distribution.receive_from(expediter, timeout=0)
    return nothing.value.symbol == "TARN_RC_TIMEOUT"


@pytest.mark.usefixtures("connected")
def test_records_cross_chunks_byte_exact_and_the_receipt_follows() -> None:
    receipt = tarncl.Receipt("PYRCPT", rc=7, data=b"read \0 it")
    sender_id = send("PYDIST", RECORDS, receipt=receipt, prio="E", sendertag="chunked", initiator="PYSEND")

    with tarncl.Distribution.receive_from("PYDIST", timeout=WAIT) as received:
        assert (received.dstype, received.sendertag, received.initiator) == ("D", "chunked", "PYSEND")
        assert list(received) == RECORDS
        assert received.read() is None

    with tarncl.Distribution.receive_from("PYRCPT", timeout=WAIT) as receipts:
        assert receipts.dstype == "R"
        assert receipts.read_receipt() == tarncl.Receipt("PYDIST", 7, b"read \0 it", sender_id)


@pytest.mark.usefixtures("connected")
def test_a_record_too_long_stays_next_in_line() -> None:
    send("PYLONG", [b"r" * 300])
    with tarncl.Distribution.receive_from("PYLONG", timeout=WAIT) as received:
        with pytest.raises(tarncl.TarnError) as too_long:
            received.read(max_len=100)
        assert (too_long.value.rc, too_long.value.length) == (-38, 300)
        assert received.read(max_len=300) == b"r" * 300


@pytest.mark.usefixtures("connected")
def test_held_distribution_is_resumed_by_its_id() -> None:
    records = [b"one", b"two", b"three"]
    send("PYHOLD", records, initiator="PYSEND")
    reader = tarncl.Distribution.receive_from("PYHOLD", timeout=WAIT)
    assert reader.read() == b"one"
    reader.hold()
    assert no_distribution_for("PYHOLD")

    with tarncl.Distribution.resume(reader.dsid) as resumed:
        assert (resumed.dsid, resumed.partner, resumed.initiator) == (reader.dsid, "PYHOLD", "PYSEND")
        assert list(resumed) == records
    with pytest.raises(tarncl.TarnError) as gone:
        tarncl.Distribution.resume(reader.dsid)
    assert gone.value.symbol == "TARN_RC_NODISTR"


@pytest.mark.usefixtures("connected")
def test_an_error_in_the_block_rewinds_a_reading_and_withdraws_a_sending() -> None:
    send("PYREWIND", [b"first", b"second"])
    with pytest.raises(RuntimeError):
        with tarncl.Distribution.receive_from("PYREWIND", timeout=WAIT) as reader:
            reader.read()
            raise RuntimeError("the reader fails")
    with tarncl.Distribution.receive_from("PYREWIND", timeout=0) as again:
        assert list(again) == [b"first", b"second"]

    with pytest.raises(RuntimeError):
        with tarncl.Distribution.send_to("PYGONE", timeout=WAIT) as sender:
            sender.write(b"half done")
            raise RuntimeError("the sender fails")
    assert no_distribution_for("PYGONE")
