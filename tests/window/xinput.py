#!/usr/bin/env python3
"""Synthetic pointer and keyboard input through the X server's XTest extension, for the window
tests: xinput.py STEP... with steps move X Y, press, release, key NAME, keydown NAME, keyup NAME,
sleep SECONDS (key names are X keysym names: Return, Escape, Control_L), and close WINDOW: what a
window manager sends when its close button or Alt+F4 is used (WM_DELETE_WINDOW)"""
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
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    # XClientMessageEvent, padded to the size of an XEvent (24 longs).
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
        ("pad", ctypes.c_long * 12),
    ]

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
    elif op == "close":
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(args.pop(0), 0)
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", False)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", False)
        event.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, event.window, False, 0, ctypes.byref(event)):
            sys.exit("could not send the close request")
    elif op == "sleep":
        x11.XSync(display, 0)
        time.sleep(float(args.pop(0)))
    else:
        sys.exit(f"unknown step {op}")
x11.XSync(display, 0)
