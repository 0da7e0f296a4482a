"""Texts as a drawing shows them: one line each (a name may hold line breaks and other
control characters, which a label would otherwise turn into layout), and not too long."""

from __future__ import annotations

import re

# C0 and C1 controls, and the Unicode line and paragraph separators.
_CONTROLS = re.compile("[\u0000-\u001f\u007f-\u009f\u2028\u2029]+")
LABEL_LIMIT = 80  # characters of a name drawn in a label; the tooltip holds all of it
TOOLTIP_LIMIT = 1000


def one_line(text: str) -> str:
    """`text` with each run of control characters (line breaks, tabs) made one space."""
    return _CONTROLS.sub(" ", text)


def shorten(text: str, limit: int = LABEL_LIMIT) -> str:
    text = one_line(text)
    return text if len(text) <= limit else text[:limit - 1] + "…"
