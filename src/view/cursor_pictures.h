#pragma once
// The canvas's seven cursor pictures as text tables (header, legend, 32 rows, hot spot "x,y").
#include <cstdint>

namespace cursors {

constexpr int kPictureLines = 1 + 3 + 32 + 1;
extern const char* const kOpenHandPicture[kPictureLines];
extern const char* const kPointingHandPicture[kPictureLines];
extern const char* const kVerticalArrowPicture[kPictureLines];
extern const char* const kDiagonalDownPicture[kPictureLines];
extern const char* const kHorizontalArrowPicture[kPictureLines];
extern const char* const kDiagonalUpPicture[kPictureLines];
extern const char* const kCircularArrowPicture[kPictureLines];

// Packs a picture into 128-byte data and mask arrays (MSB first); false for a malformed table.
bool packPicture(const char* const* picture, uint8_t data[128], uint8_t mask[128], int& hotX, int& hotY);

}  // namespace cursors
