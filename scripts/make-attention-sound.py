#!/usr/bin/env python3
"""Writes the short chime the page plays when an agent needs the user (ui/assets/public/sounds)."""
import math
import struct
import sys
import wave

RATE = 22050
# Two soft notes, the second higher, each fading out so the sound never clicks.
NOTES = [(880.0, 0.0, 0.16), (1318.5, 0.11, 0.24)]
LENGTH = 0.36
PEAK = 0.32


def sample(t: float) -> float:
    total = 0.0
    for freq, start, dur in NOTES:
        local = t - start
        if 0 <= local < dur:
            attack = min(1.0, local / 0.008)
            decay = math.exp(-local * 14.0)
            total += math.sin(2 * math.pi * freq * local) * attack * decay
    return total * PEAK


def main(path: str) -> None:
    frames = bytearray()
    for i in range(int(RATE * LENGTH)):
        value = max(-1.0, min(1.0, sample(i / RATE)))
        frames += struct.pack("<h", int(value * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ui/assets/public/sounds/attention.wav")
