"""Sixteen Python threads on the one connection: each keeps a conversation with ECHO and asks
requests, and every answer must be its own."""

from __future__ import annotations

import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import tarncl
from conftest import WAIT

THREADS = 16
ROUNDS = 40


def converse(number: int, start: threading.Barrier) -> int:
    """One thread's work; gives the number of answers it checked."""
    start.wait(timeout=WAIT)
    checked = 0
    with tarncl.Conversation.call("ECHO", timeout=WAIT, sendertag=f"thread {number}") as conversation:
        for round_number in range(ROUNDS):
            block = f"thread {number} round {round_number} ".encode() * (1 + (number * round_number) % 200)
            conversation.send(block)
            assert conversation.receive(timeout=WAIT) == block
            question = f"request {number}.{round_number}".encode()
            assert tarncl.request("ECHO", question, timeout=WAIT) == question
            checked += 2
    return checked


@pytest.mark.usefixtures("connected")
def test_sixteen_threads_share_one_connection() -> None:
    start = threading.Barrier(THREADS)
    with ThreadPoolExecutor(max_workers=THREADS) as pool:
        answers = list(pool.map(converse, range(THREADS), [start] * THREADS))
    assert answers == [2 * ROUNDS] * THREADS
