#!/usr/bin/env python3
"""Synthetic pointer and keyboard input through the X server's XTest extension, for the smoke
test: xinput.py STEP... with steps move X Y, press, release, key NAME, keydown NAME, keyup NAME,
sleep SECONDS (key names are X keysym names: Return, Escape, Control_L)"""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
args = sys.argv[1:]
while args:
    op = args.pop(0)
    if op == "move":
        xtst.XTestFakeMotionEvent(display, -1, int(args.pop(0)), int(args.pop(0)), 0)
    elif op in ("press", "release"):
        xtst.XTestFakeButtonEvent(display, 1, op == "press", 0)
    elif op in ("key", "keydown", "keyup"):
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(args.pop(0).encode()))
        if op != "keyup":
            xtst.XTestFakeKeyEvent(display, code, True, 0)
        if op != "keydown":
            xtst.XTestFakeKeyEvent(display, code, False, 0)
    elif op == "sleep":
        x11.XSync(display, 0)
        time.sleep(float(args.pop(0)))
    else:
        sys.exit(f"unknown step {op}")
x11.XSync(display, 0)
