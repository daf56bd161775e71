// The live view's pictures in the display's pixel form: the video panel
// hands rows of 3 bytes a pixel (red, green, blue); the window draws 32-bit
// words 0x00RRGGBB (cairo's RGB24).
#pragma once

#include <cstddef>
#include <cstdint>

// Converts `pixels` pixels from rgb into out (room for `pixels` words).
void RgbToDisplayPixels(const unsigned char* rgb, uint32_t* out, size_t pixels);
