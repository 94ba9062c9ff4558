"""Font files, all from Debian packages (see scripts/setup.sh)."""

import os

_TEXGYRE = "/usr/share/texmf/fonts/opentype/public/tex-gyre"

SCRIPT = os.path.join(_TEXGYRE, "texgyrechorus-mediumitalic.otf")  # fonts-texgyre
CAPTION = os.path.join(_TEXGYRE, "texgyreheros-bold.otf")  # fonts-texgyre
CAPTION_LIGHT = os.path.join(_TEXGYRE, "texgyreheros-regular.otf")  # fonts-texgyre


def check():
    missing = [f for f in (SCRIPT, CAPTION, CAPTION_LIGHT) if not os.path.isfile(f)]
    if missing:
        raise SystemExit("missing font files (install fonts-texgyre): " + ", ".join(missing))
