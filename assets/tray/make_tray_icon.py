#!/usr/bin/env python3
"""Writes ../tray_icon.ico: the notification-area icon at the small sizes a tray
asks for (16 to 48 px at 100 % to 300 % scaling).

The runner icon's stylised Q, drawn on a teal disc so it stands apart from the
program's own icon on both light and dark taskbars. Run again after a change:
python3 make_tray_icon.py
"""
import importlib.util
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIZES = [16, 20, 24, 32, 40, 48]

spec = importlib.util.spec_from_file_location("make_icon", HERE.parents[1] / "runner/win/resources/make_icon.py")
base = importlib.util.module_from_spec(spec)
spec.loader.exec_module(base)
base.BLUE = (0x27, 0xC2, 0xA8)
base.DEEP = (0x12, 0x7A, 0x6C)


def main():
    images = [(size, base.dib(size, base.render(size))) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    (HERE.parent / "tray_icon.ico").write_bytes(bytes(out))


if __name__ == "__main__":
    main()
