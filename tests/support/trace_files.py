"""python-can's trace files beside ours: reads a file with python-can's
reader and prints its frames, or writes frames with python-can's writer.

  trace_files.py read FORMAT FILE    one line a frame: TIME rx|tx ID x|s DATA
  trace_files.py write FORMAT FILE   the frames of standard input, in that form

FORMAT is candump, asc or trc; TIME is in seconds (ASC read in absolute time,
TRC as python-can gives it: from the file's start); DATA is hexadecimal, "-"
for none, or R and the length asked for of a remote frame ("R2").
"""
import sys

import can

READERS = {
    "candump": lambda path: can.CanutilsLogReader(path),
    "asc": lambda path: can.ASCReader(path, relative_timestamp=False),
    "trc": lambda path: can.TRCReader(path),
}
WRITERS = {
    "candump": lambda path: can.CanutilsLogWriter(path, channel="can0"),
    "asc": lambda path: can.ASCWriter(path),
    "trc": lambda path: can.TRCWriter(path),
}


def read(kind, path):
    with READERS[kind](path) as reader:
        for message in reader:
            data = ("R%d" % message.dlc if message.is_remote_frame
                    else bytes(message.data).hex().upper() or "-")
            print("%.6f %s %X %s %s" % (
                message.timestamp, "rx" if message.is_rx else "tx", message.arbitration_id,
                "x" if message.is_extended_id else "s", data))


def write(kind, path):
    writer = WRITERS[kind](path)
    for line in sys.stdin:
        time, way, identifier, extended, data = line.split()
        remote = data.startswith("R")
        writer.on_message_received(can.Message(
            timestamp=float(time), is_rx=way == "rx", arbitration_id=int(identifier, 16),
            is_extended_id=extended == "x", is_remote_frame=remote,
            dlc=int(data[1:]) if remote else None,
            data=None if remote else bytes.fromhex("" if data == "-" else data),
            channel=0 if kind != "candump" else None))
    writer.stop()


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2], sys.argv[3])
