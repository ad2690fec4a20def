/*
 * Declares free functions that filter, convert, rotate, label and threshold raw pixel buffers.
 * Apart from the vector-based resampler, buffers arrive as bare pointers whose capacity is not
 * passed, so the caller must size each one for the dimensions it gives. Scratch memory such as
 * work buffers and queues is supplied by the caller too, and so are the counts and bounds that
 * some functions update through references. The blurs are declared both as whole operations and as
 * separate row and column passes, in a 565 and a 32-bit variant.
 */
#pragma once
// In-place and buffer-to-buffer filters on raw pixels: 32-bit pixels are 0xAABBGGRR words
// (byte 0 red), RGB565 has red in bits 11-15, green 5-10, blue 0-4, masks one byte per pixel;
// rows top first without padding. Channels widen from 565 with zero low bits.
#include <cstdint>
#include <vector>

void adjustColours(uint32_t* image, int width, int height, int mode, float amount);
void resampleBicubic(const std::vector<uint8_t>& source, std::vector<uint8_t>& destination, int sourceWidth,
                     int sourceHeight, int destinationWidth, int destinationHeight);
void extractHighNibbles(const uint32_t* source, uint32_t* destination, int width, int height);

// Source is writable here, unlike in the row and column passes below, so a caller that still needs
// the original pixels must keep its own copy.
void boxBlur565(uint16_t* source, uint16_t* destination, int width, int height, int radius);
void boxBlurRgba(uint32_t* source, uint32_t* destination, int width, int height, int radius);
void boxBlurRows565(const uint16_t* in, uint16_t* out, int width, int height, int radius);
void boxBlurColumns565(const uint16_t* in, uint16_t* out, int width, int height, int radius);
void boxBlurRowsRgba(const uint32_t* in, uint32_t* out, int width, int height, int radius);
void boxBlurColumnsRgba(const uint32_t* in, uint32_t* out, int width, int height, int radius);
// Radii of the three box stages that approximate a Gaussian of the given sigma.
void gaussianBoxRadii(float sigma, int radii[3]);
void gaussianBlur565(uint16_t* source, uint16_t* destination, int width, int height, float sigma);
// Unlike the 565 variant, this one takes its source as const and has the caller supply a second
// writable buffer, work, beside the result.
void gaussianBlurRgba(const uint32_t* source, uint32_t* result, uint32_t* work, int width, int height, float sigma);

void fillBorder(uint32_t* image, int width, int height, int top, int bottom, int left, int right, uint32_t value);
// The sizes are 16-bit: an int argument above 65535 is narrowed on the way in, so 65536 arrives as
// 0.
void fillBorderUniform(uint32_t* image, uint16_t width, uint16_t height, uint16_t thickness, uint32_t value);

void convertRgbToArgb(uint32_t* destination, const uint8_t* source, int width, int height);
void convert565ToRgba(uint32_t* destination, const uint16_t* source, uint16_t width, uint16_t height);
void convert565ToArgb(uint32_t* destination, const uint16_t* source, uint16_t width, uint16_t height);
void convert565ToAbgr(uint32_t* destination, const uint16_t* source, uint16_t width, uint16_t height);
// Mirror across the anti-diagonal / transpose; width and height come back swapped.
void convert565ToArgbTransversed(uint32_t* destination, const uint16_t* source, int& width, int& height);
// Pass variables that hold the source size. After a 640 x 480 source they read 480 and 640, so
// save the old values if the source is used again.
void convert565ToAbgrTransversed(uint32_t* destination, const uint16_t* source, int& width, int& height);
void convert565ToArgbTransposed(uint32_t* destination, const uint16_t* source, int& width, int& height);

void stretchLevels(uint32_t* image, int width, int height);
// Destination comes first, the reverse of the blur functions. Both are uint32_t pointers, so a
// swapped call still compiles when neither argument is const.
void dilatePixels(uint32_t* destination, const uint32_t* source, int width, int height);
void dilatePixelsTimes(uint32_t* destination, const uint32_t* source, uint32_t* work, int width, int height, int count);
// The count and the four bounds live with the caller and are passed by reference, so they must
// hold sensible starting values before the first call.
void appendPixelIndex(int x, int y, int width, uint32_t* indexList, int& count, int& minX, int& minY, int& maxX,
                      int& maxY);
// Queues hold width x height entries. Both return the size of the last region.
int labelZeroRegions(uint32_t* mask, uint32_t* queue, int width, int height, uint32_t key, uint32_t label,
                     int minimumSize);
int floodFillZeros(uint32_t* mask, uint32_t* queue, int width, int height, int x, int y, uint32_t label,
                   int minimumSize);
void floodFillByTolerance(uint32_t* image, uint32_t* queue, int width, int height, int x, int y, uint32_t label,
                          int tolerance, int& lastQueuePosition, int firstQueuePosition);
// Takes no width or height, so it cannot check an index against the image; each listed index must
// already lie inside the buffer.
void setPixels(uint32_t* image, uint32_t value, const uint32_t* indexList, int count);

void gaussianBlur5x5_565(const uint16_t* source, uint16_t* destination, int width, int height);
void blurRows5Tap(const uint32_t* source, uint32_t* destination, int width, int height);
uint32_t blurPixel5Tap(const uint32_t* image, int x, int width, int y);
// None of the three buffers is const, so the caller should expect the contents of each to change.
void sketchThreshold565(uint16_t* image, uint16_t* blur, uint16_t* copy, int width, int height, float sigma,
                        float threshold);
void sketchRgba(const uint32_t* source, uint32_t* result, uint32_t* work, int width, int height, float sigma,
                float threshold);
int histogramSpread(const uint32_t* image, int width, int height, uint32_t* histogram, float fraction);
void rowToggleEdges(const uint32_t* source, uint32_t* destination, int width, int height, int threshold);
void colourEdges(const uint32_t* source, uint32_t* destination, int width, int height, int threshold);

void expandChannel2x(const uint32_t* source, int width, int height, uint8_t* mask);
void expandChannel3x(const uint32_t* source, int width, int height, uint8_t* mask);
void rotateHalfTurn(uint32_t* destination, const uint32_t* source, int width, int height);
// The dimensions come by value, so unlike the transposing conversions this call reports no changed
// shape back.
void rotateQuarterTurn(uint32_t* image, int width, int height);
void rotateQuarterTurnInPlace(uint32_t* image, int width, int height);
void selectByColourKey(const uint32_t* source, int width, int height, int x, int y, int mode, int tolerance,
                       uint32_t* mask, uint32_t* work);
void sobelEdges(const uint32_t* source, uint32_t* destination, int width, int height, int cornerWeight,
                int edgeWeight, int clamp);
void thresholdLuma(uint32_t* image, int width, int height, int threshold);
