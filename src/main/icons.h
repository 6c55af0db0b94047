// The images that the build renders from the vector mark (icons/), as raw 8-bit RGBA.
#pragma once

namespace vantor_desktop::icons {

extern const unsigned char window_icon_rgba[32 * 32 * 4];     // dark ink, 32 x 32
extern const unsigned char tray_dark_ink_rgba[64 * 64 * 4];   // for a light theme, 64 x 64
extern const unsigned char tray_light_ink_rgba[64 * 64 * 4];  // for a dark theme, 64 x 64

}  // namespace vantor_desktop::icons
