#!/usr/bin/python3
"""Writes a static instance of a variable font: instance-font.py SRC OUT axis=value ...

Run at build time; the output is a plain TrueType file (no WOFF2 wrapping) so
that the program's font builder reads it without unpacking anything.
"""
import logging
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

logging.basicConfig(level=logging.ERROR)
src, out, *axes = sys.argv[1:]
location = {k: float(v) for k, v in (a.split("=", 1) for a in axes)}
font = TTFont(src, recalcTimestamp=False)
static = instancer.instantiateVariableFont(font, location)
static.flavor = None
static.recalcTimestamp = False  # the same bytes on every build
static.save(out)
