#pragma once

// The window's images, compiled in as complete PNG files. Every use passes an
// array with its exact length in bytes.
#include "ArtworkSizes.h"

extern const unsigned char temp1[]; // Amount knob film strip, 65 frames of 289 x 283
extern const unsigned char temp2[]; // window background, 600 x 512
extern const unsigned char temp3[]; // Output knob film strip, 65 frames of 164 x 163
extern const unsigned char temp4[]; // power button, lit, 43 x 42
extern const unsigned char temp5[]; // Snap knob film strip, 65 frames of 156 x 159
extern const unsigned char temp6[]; // vacuum-tube window, lit, 260 x 124
