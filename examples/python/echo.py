#!/usr/bin/env python3
"""Talks to a TARN server through the tarncl package: a conversation with the partner ECHO, one
request, and a distribution of three records sent to the partner name EXAMPLE and read back as its
expediter. Run it where tarncl.ini, through the registry policy, names the server "TARNSRV".

A failing verb raises tarncl.TarnError, whose code, symbol and text are printed; the script then
ends with status 1.
"""

import sys

import tarncl


def converse() -> None:
    with tarncl.Conversation.call("ECHO", timeout=10, sendertag="python example") as conversation:
        conversation.send(b"Hello, TARN")
        print("ECHO answered:", conversation.receive(timeout=10).decode())
    print("request answered:", tarncl.request("ECHO", b"one question", timeout=10).decode())


def distribute() -> None:
    with tarncl.Distribution.send_to("EXAMPLE", timeout=10) as distribution:
        for record in (b"first record", b"second record", b"third record"):
            distribution.write(record)
    with tarncl.Distribution.receive_from("EXAMPLE", timeout=10) as distribution:
        print(f"distribution of type {distribution.dstype} received:")
        for record in distribution:
            print("  " + record.decode())


def main() -> int:
    try:
        converse()
        distribute()
    except tarncl.TarnError as error:
        print(f"failed: rc={error.rc} {error.symbol} {error.text}", file=sys.stderr)
        return 1
    print("done")
    return 0


if __name__ == "__main__":
    sys.exit(main())
