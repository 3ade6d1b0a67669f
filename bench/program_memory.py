#!/usr/bin/env python3
"""The memory a group of processes holds: program_memory.py PID... prints "RSS PSS UNIQUE" in kB.

RSS and PSS are the kernel's sums over the processes. PSS shares a page among every process on
the machine that maps it, so it drops while other programs map the same libraries (another
WebKit window, say). UNIQUE counts each physical page mapped by any of the given processes once,
whoever else maps it: what the group holds on a machine running nothing else. It reads the page
frame numbers from /proc/PID/pagemap, which needs root (without it, UNIQUE is printed as -)."""
import os
import struct
import sys

PAGE = os.sysconf("SC_PAGE_SIZE")


def field(pid, name, file="status"):
    with open(f"/proc/{pid}/{file}") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def resident_ranges(pid):
    """(start, end) of each mapping with resident pages, so unbacked reservations are skipped."""
    ranges, current = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(maxsplit=1)[0]
            if "-" in head and not head.endswith(":"):
                start, end = head.split("-")
                current = (int(start, 16), int(end, 16))
            elif head == "Rss:" and int(line.split()[1]) > 0:
                ranges.append(current)
    return ranges


def frames(pid):
    found = set()
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for start, end in resident_ranges(pid):
            pagemap.seek(start // PAGE * 8)
            data = pagemap.read((end - start) // PAGE * 8)
            for (entry,) in struct.iter_unpack("<Q", data):
                # Bit 63: present in memory; bits 0-54: the frame (zero when not allowed to see it).
                if entry >> 63 and entry & ((1 << 55) - 1):
                    found.add(entry & ((1 << 55) - 1))
    return found


def main(pids):
    rss = pss = 0
    pages = set()
    for pid in pids:
        try:
            rss += field(pid, "VmRSS")
            pss += field(pid, "Pss", "smaps_rollup")
            pages |= frames(pid)
        except (FileNotFoundError, ProcessLookupError):
            continue  # gone meanwhile
        except PermissionError:
            pass  # no frames to count: UNIQUE stays unknown
    print(rss, pss, len(pages) * PAGE // 1024 if pages else "-")


if __name__ == "__main__":
    main(sys.argv[1:])
