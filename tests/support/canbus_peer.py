# python-can on a CAN bus: its socketcand client on lumarsel-canbus (bus can0
# on 127.0.0.1 at the port given), or with "slcan:PORT" its slcan interface
# on an SLCAN adapter. Sends a standard and an extended frame of each length,
# and expects each back with its id one higher from the other end.
import logging
import sys
import time

import can

# Its warnings about elements cut in two by the connection are no fault.
logging.getLogger("can").setLevel(logging.ERROR)

where = sys.argv[1]
if where.startswith("slcan:"):
    bus = can.Bus(interface="slcan", channel=where[len("slcan:"):], bitrate=250000,
                  sleep_after_open=0.1)
else:
    bus = can.Bus(interface="socketcand", host="127.0.0.1", port=int(where), channel="can0")
sent = []
for length in range(9):
    for extended in (False, True):
        message = can.Message(
            arbitration_id=(0x1ABCDE00 if extended else 0x700) + length,
            is_extended_id=extended,
            data=bytes(0xA0 + b for b in range(length)),
        )
        bus.send(message)
        sent.append(message)
received = []
deadline = time.monotonic() + 10
while len(received) < len(sent) and time.monotonic() < deadline:
    message = bus.recv(0.5)
    if message is not None:
        received.append(message)
bus.shutdown()
expected = [(m.arbitration_id + 1, m.dlc, bytes(m.data)) for m in sent]
got = [(m.arbitration_id, m.dlc, bytes(m.data)) for m in received]
if got != expected:
    print("python-can expected", expected, "and received", got)
    sys.exit(1)
print(f"python-can received {len(received)} frames")
