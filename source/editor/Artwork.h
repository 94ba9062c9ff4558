#pragma once

// The window's images, compiled in as complete PNG files or film-strip packs
// (FilmStripPack.h). Every use passes an array with its exact length in bytes.
#include "ArtworkSizes.h"

extern const unsigned char temp1[]; // Amount knob film strip, 65 frames of 289 x 283
extern const unsigned char temp2[]; // window background, 600 x 512
extern const unsigned char temp3[]; // Output knob film strip, 65 frames of 164 x 163
extern const unsigned char temp4[]; // power button, lit, 43 x 42
extern const unsigned char temp5[]; // Snap knob film strip, 65 frames of 156 x 159
extern const unsigned char temp6[]; // vacuum-tube window, lit, 260 x 124

// The same drawing at twice the pixel density, for windows at scales above 1.
extern const unsigned char artwork2xBackground[]; // window background, 1200 x 1024
extern const unsigned char artwork2xPower[];      // power button, lit, 86 x 84
extern const unsigned char artwork2xTube[];       // vacuum-tube window, lit, 520 x 248

// The knobs' film strips as packs: a base image and one small patch per frame.
extern const unsigned char knobAmountPack[];   // 65 frames of 289 x 283
extern const unsigned char knobSnapPack[];     // 65 frames of 156 x 159
extern const unsigned char knobOutputPack[];   // 65 frames of 164 x 163
extern const unsigned char knobAmountPack2x[]; // 65 frames of 578 x 566
extern const unsigned char knobSnapPack2x[];   // 65 frames of 312 x 318
extern const unsigned char knobOutputPack2x[]; // 65 frames of 328 x 326
