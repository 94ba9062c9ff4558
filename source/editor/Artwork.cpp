// The assembler copies the PNG files straight into read-only data, which
// keeps this unit fast to compile however large the images are.
#include "editor/Artwork.h"

// Places each file in read-only data as a global but hidden symbol, aligned to 16 bytes and with
// its size recorded. The final .previous returns the assembler to the compiler's own section. The
// build must define KARVEL_RESOURCES_DIR as a string literal, which is joined to the file name.
#define KARVEL_EMBED(symbol, file)                        \
    asm(".section .rodata\n"                              \
        ".global " #symbol "\n"                           \
        ".hidden " #symbol "\n"                           \
        ".type " #symbol ", @object\n"                    \
        ".balign 16\n" #symbol ":\n"                      \
        ".incbin \"" KARVEL_RESOURCES_DIR "/" file "\"\n" \
        ".size " #symbol ", . - " #symbol "\n"            \
        ".previous\n")

// Each symbol name must match its extern declaration in Artwork.h.
KARVEL_EMBED (temp1, "knob_amount.png");
KARVEL_EMBED (temp2, "background.png");
KARVEL_EMBED (temp3, "knob_output.png");
KARVEL_EMBED (temp4, "power_lit.png");
KARVEL_EMBED (temp5, "knob_snap.png");
KARVEL_EMBED (temp6, "tube_lit.png");
KARVEL_EMBED (artwork2xBackground, "2x/background.png");
KARVEL_EMBED (artwork2xPower, "2x/power_lit.png");
KARVEL_EMBED (artwork2xTube, "2x/tube_lit.png");
KARVEL_EMBED (knobAmountPack, "knob_amount.pack");
KARVEL_EMBED (knobSnapPack, "knob_snap.pack");
KARVEL_EMBED (knobOutputPack, "knob_output.pack");
KARVEL_EMBED (knobAmountPack2x, "2x/knob_amount.pack");
KARVEL_EMBED (knobSnapPack2x, "2x/knob_snap.pack");
KARVEL_EMBED (knobOutputPack2x, "2x/knob_output.pack");
