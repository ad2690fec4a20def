/*
 * Filters over tightly packed images of 32-bit pixels, 565 pixels or three-byte triples: colour
 * changes, format conversion, blurs, edge and sketch pictures, region fills and turns. Nothing is
 * kept between calls, and the caller provides the image, queue and work buffers. The Gaussian
 * blurs run three box blurs, each a row pass and a column pass through boxLine, and use the source
 * or work buffer as scratch between passes. Several neighbourhood filters leave a border of the
 * destination unwritten, so the caller must fill it beforehand if it matters.
 */
#include "outlines/image_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Byte 0 is the lowest eight bits of the pixel, whatever the machine's byte order; the filters
// below call it channel 0.
inline int byteOf(uint32_t p, int k) { return static_cast<int>((p >> (8 * k)) & 0xffu); }
inline uint32_t pack(int r, int g, int b, int a) {
    return static_cast<uint32_t>(r & 0xff) | static_cast<uint32_t>(g & 0xff) << 8 | static_cast<uint32_t>(b & 0xff) << 16 |
           static_cast<uint32_t>(a & 0xff) << 24;
}
// The low bits lost in 565 stay zero, so full white expands to 248, 252, 248 and not to 255.
inline int r565(uint16_t v) { return (v >> 8) & 0xF8; }
inline int g565(uint16_t v) { return (v >> 3) & 0xFC; }
inline int b565(uint16_t v) { return (v & 0x1F) << 3; }
// The masks cut a channel, they don't saturate it: a value above 255 would wrap, so callers pass
// 0..255.
inline uint16_t to565(int r, int g, int b) {
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xFF) >> 3));
}
// NaN fails both comparisons and passes through unchanged; adjustColours catches it before its
// cast to int.
inline float clamp255(float v) { return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v); }
// Widens before multiplying, so a large image doesn't overflow int. With a row number as second
// argument it gives the index where that row starts.
size_t count(int w, int h) { return static_cast<size_t>(w) * static_cast<size_t>(h); }

// Running-sum box pass over one line of n channel triples read by `get`, written by `put`.
template <class Get, class Put>
void boxLine(int n, int r, Get get, Put put) {
    if (n <= 0) return;
    int sum[3];
    for (int c = 0; c < 3; ++c) {
        sum[c] = (r + 1) * get(0, c);
        for (int i = 0; i < r; ++i) sum[c] += get(std::min(i, n - 1), c);
    }
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    for (int k = 0; k < n; ++k) {
        int v[3];
        for (int c = 0; c < 3; ++c) {
            sum[c] += get(std::min(k + r, n - 1), c) - get(std::max(k - r - 1, 0), c);
            v[c] = static_cast<int>(static_cast<float>(sum[c]) * inv);
        }
        put(k, v);
    }
}

int ch565(uint16_t v, int c) { return c == 0 ? r565(v) : (c == 1 ? g565(v) : b565(v)); }

// Works on differences from p0, so t = 0 gives exactly p0 and four equal samples give that value
// for every t.
float cubic(int pm1, int p0, int p1, int p2, float t) {
    const uint8_t d0 = static_cast<uint8_t>(pm1 - p0);
    const uint8_t d2 = static_cast<uint8_t>(p1 - p0);
    const uint8_t d3 = static_cast<uint8_t>(p2 - p0);
    const uint8_t a1 = static_cast<uint8_t>(d2 - d0 / 3 - d3 / 6);
    const uint8_t a2 = static_cast<uint8_t>(d0 / 2 + d2 / 2);
    const uint8_t a3 = static_cast<uint8_t>(d3 / 6 - d0 / 6 - d2 / 2);
    return static_cast<float>(p0) + a1 * t + a2 * t * t + a3 * t * t * t;
}

// The step through int makes a value outside 0..255 wrap modulo 256; converting such a float
// directly to a byte is undefined.
uint8_t toByte(float v) { return static_cast<uint8_t>(static_cast<int>(v)); }

template <class Convert>
void convert565(uint32_t* dst, const uint16_t* src, int w, int h, Convert convert) {
    for (size_t i = 0; i < count(w, h); ++i) dst[i] = convert(r565(src[i]), g565(src[i]), b565(src[i]));
}

// Both set alpha to 255. In argb red lies in bits 16..23, in abgr it is the lowest byte, which
// byteOf calls channel 0.
uint32_t argb(int r, int g, int b) { return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b); }
uint32_t abgr(int r, int g, int b) { return 0xFF000000u | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r); }

}  // namespace

// Changes the three low bytes in place by mode; an unknown mode still goes through the final
// packing, which alters the pixel too.
void adjustColours(uint32_t* image, int width, int height, int mode, float amount) {
    for (size_t i = 0; i < count(width, height); ++i) {
        float c[3] = {float(byteOf(image[i], 0)), float(byteOf(image[i], 1)), float(byteOf(image[i], 2))};
        if (mode == 0) {
            // Saturation: each channel moves along the line through the weighted grey. Amount 0
            // gives the grey itself, 1 leaves the colour, more pushes it away from grey.
            const float grey = std::sqrt(0.6f * c[1] * c[1] + 0.3f * c[0] * c[0] + 0.1f * c[2] * c[2]);
            for (float& v : c) v = clamp255((v - grey) * amount + grey);
        } else if (mode == 1) {
            // Contrast around the middle of the range: the offset keeps 0.5 in place. Amount 0.5
            // gives k = 1 and offset 0, so no change; amount 1 doubles the distance from the
            // middle.
            const float k = 2.0f * amount, offset = (1.0f - k) * 0.5f;
            for (float& v : c) v = clamp255((v / 255.0f * k + offset) * 255.0f);
        } else if (mode == 2) {
            // Gamma on the 0..1 range: an amount above 1 darkens the middle tones, one below 1
            // brightens them, and the ends 0 and 255 stay for a positive amount.
            for (float& v : c) v = std::fmin(std::pow(v / 255.0f, amount) * 255.0f, 255.0f);
        } else if (mode == 3) {
            // Posterizing: the s low bits are all set, so values fall into steps of 2^s. With s =
            // 6, 100 becomes 64 | 63 = 127, and the only levels left are 63, 127, 191 and 255. The
            // mask keeps the shift below 32, where it is defined.
            const uint32_t s = static_cast<uint32_t>(static_cast<int>(amount)) & 31u;
            for (float& v : c) {
                const uint32_t x = static_cast<uint32_t>(v);
                v = static_cast<float>((((x >> s) << s) | ((1u << s) - 1u)) & 0xFFu);
            }
        }
        int out[3];
        // The lowest bit is forced on, so no channel of a result is 0 and black becomes 1, 1, 1.
        // The pixel's top byte is cleared. NaN is replaced first, since casting it to int is
        // undefined.
        for (int k = 0; k < 3; ++k) out[k] = (std::isnan(c[k]) ? 0 : static_cast<int>(c[k])) | 1;
        image[i] = pack(out[0], out[1], out[2], 0);
    }
}

// Each target pixel maps back to a source position; four rows are interpolated across, then the
// four results down. Both images hold three bytes per pixel. Sizes that are not positive or
// buffers that are too small leave the destination untouched.
void resampleBicubic(const std::vector<uint8_t>& source, std::vector<uint8_t>& destination, int sw, int sh, int dw,
                     int dh) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || source.size() < count(sw, sh) * 3 ||
        destination.size() < count(dw, dh) * 3)
        return;
    const auto at = [&](int x, int y, int c) { return static_cast<int>(source[(count(sw, y) + x) * 3 + c]); };
    for (int y = 0; y < dh; ++y) {
        const float sy = static_cast<float>(sh) / static_cast<float>(dh) * static_cast<float>(y);
        const int iy = static_cast<int>(sy);
        const float fy = sy - static_cast<float>(iy);
        // The taps reach from one pixel before to two after the position, so places near the
        // source's edge are skipped and keep the destination's old bytes. Shrinking a width of 100
        // to 50 leaves columns 0, 48 and 49 unwritten.
        if (!(iy > 0 && iy < sh - 4)) continue;
        for (int x = 0; x < dw; ++x) {
            const float sx = static_cast<float>(sw) / static_cast<float>(dw) * static_cast<float>(x);
            const int ix = static_cast<int>(sx);
            const float fx = sx - static_cast<float>(ix);
            if (!(ix > 0 && ix < sw - 4)) continue;
            for (int c = 0; c < 3; ++c) {
                int col[4];
                for (int j = 0; j < 4; ++j) {
                    const int row = iy - 1 + j;
                    col[j] = toByte(cubic(at(ix - 1, row, c), at(ix, row, c), at(ix + 1, row, c), at(ix + 2, row, c), fx));
                }
                destination[(count(dw, y) + x) * 3 + c] = toByte(cubic(col[0], col[1], col[2], col[3], fy));
            }
        }
    }
}

// Takes the high nibbles of bytes 0 and 1 of the pixel one row down and one to the right: 0xABCD
// becomes 0x0A0C. The outer frame of dst, one pixel wide, isn't written.
void extractHighNibbles(const uint32_t* src, uint32_t* dst, int w, int h) {
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x)
            dst[count(w, y) + x] = ((src[count(w, y + 1) + x + 1] & 0xFFFFu) >> 4) & 0x0F0Fu;
}

void boxBlurRows565(const uint16_t* in, uint16_t* out, int w, int h, int r) {
    for (int y = 0; y < h; ++y) {
        const uint16_t* a = in + count(w, y);
        uint16_t* b = out + count(w, y);
        boxLine(w, r, [&](int i, int c) { return ch565(a[i], c); }, [&](int k, const int* v) { b[k] = to565(v[0], v[1], v[2]); });
    }
}

void boxBlurColumns565(const uint16_t* in, uint16_t* out, int w, int h, int r) {
    for (int x = 0; x < w; ++x)
        boxLine(h, r, [&](int i, int c) { return ch565(in[count(w, i) + x], c); },
                [&](int k, const int* v) { out[count(w, k) + x] = to565(v[0], v[1], v[2]); });
}

// As with the other row and column passes, in and out must be different buffers. The 32-bit
// versions write 0 into the top byte, so alpha doesn't survive a blur.
void boxBlurRowsRgba(const uint32_t* in, uint32_t* out, int w, int h, int r) {
    for (int y = 0; y < h; ++y) {
        const uint32_t* a = in + count(w, y);
        uint32_t* b = out + count(w, y);
        boxLine(w, r, [&](int i, int c) { return byteOf(a[i], c); }, [&](int k, const int* v) { b[k] = pack(v[0], v[1], v[2], 0); });
    }
}

void boxBlurColumnsRgba(const uint32_t* in, uint32_t* out, int w, int h, int r) {
    for (int x = 0; x < w; ++x)
        boxLine(h, r, [&](int i, int c) { return byteOf(in[count(w, i) + x], c); },
                [&](int k, const int* v) { out[count(w, k) + x] = pack(v[0], v[1], v[2], 0); });
}

// The result is in dst, while src ends up holding the image blurred along its rows only. The copy
// comes first because the row pass can't write over its own input.
void boxBlur565(uint16_t* src, uint16_t* dst, int w, int h, int r) {
    std::memcpy(dst, src, count(w, h) * sizeof(uint16_t));
    boxBlurRows565(dst, src, w, h, r);
    boxBlurColumns565(src, dst, w, h, r);
}

void boxBlurRgba(uint32_t* src, uint32_t* dst, int w, int h, int r) {
    std::memcpy(dst, src, count(w, h) * sizeof(uint32_t));
    boxBlurRowsRgba(dst, src, w, h, r);
    boxBlurColumnsRgba(src, dst, w, h, r);
}

// Finds three box radii whose combined variance comes close to sigma squared. The width is forced
// down to an odd number so that a box has a centre pixel; m is how many boxes use it, the others
// being 2 wider. For sigma 2 the root is 4.12, so w = 3, m = round(1.5) = 2 and the radii are 1,
// 1, 2. Sigma 0 gives three zero radii.
void gaussianBoxRadii(float sigma, int radii[3]) {
    int w = static_cast<int>(std::floor(std::sqrt(12.0f * sigma * sigma / 3.0f + 1.0f)));
    if (w % 2 == 0) --w;
    const float m = std::round((12.0f * sigma * sigma - 3.0f * w * w - 12.0f * w - 9.0f) / (-4.0f * w - 4.0f));
    for (int i = 0; i < 3; ++i) {
        const int size = static_cast<float>(i) < m ? w : w + 2;
        radii[i] = std::max(0, (size - 1) / 2);
    }
}

// The buffers swap roles after each blur; with three blurs the result lands in dst, and src is
// overwritten.
void gaussianBlur565(uint16_t* src, uint16_t* dst, int w, int h, float sigma) {
    int radii[3];
    gaussianBoxRadii(sigma, radii);
    boxBlur565(src, dst, w, h, radii[0]);
    boxBlur565(dst, src, w, h, radii[1]);
    boxBlur565(src, dst, w, h, radii[2]);
}

// Passing src as work saves the copy but destroys the source. result and work must be separate
// buffers.
void gaussianBlurRgba(const uint32_t* src, uint32_t* result, uint32_t* work, int w, int h, float sigma) {
    if (src != work) std::memcpy(work, src, count(w, h) * sizeof(uint32_t));
    int radii[3];
    gaussianBoxRadii(sigma, radii);
    boxBlurRgba(work, result, w, h, radii[0]);
    boxBlurRgba(result, work, w, h, radii[1]);
    boxBlurRgba(work, result, w, h, radii[2]);
}

// The four margins are measured inwards from their edges; margins that meet or overlap fill the
// whole image.
void fillBorder(uint32_t* img, int w, int h, int top, int bottom, int left, int right, uint32_t value) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y < top || y >= h - bottom || x < left || x >= w - right) img[count(w, y) + x] = value;
}

void fillBorderUniform(uint32_t* img, uint16_t w, uint16_t h, uint16_t t, uint32_t value) {
    if (t == 0) return;
    fillBorder(img, w, h, t, t, t, t, value);
}

void convertRgbToArgb(uint32_t* dst, const uint8_t* src, int w, int h) {
    for (size_t i = 0; i < count(w, h); ++i)
        dst[i] = 0xFF000000u | static_cast<uint32_t>(src[3 * i]) << 16 | static_cast<uint32_t>(src[3 * i + 1]) << 8 |
                 src[3 * i + 2];
}

// Unlike the ARGB and ABGR versions this one puts red in the top byte and alpha in the lowest.
void convert565ToRgba(uint32_t* dst, const uint16_t* src, uint16_t w, uint16_t h) {
    convert565(dst, src, w, h, [](int r, int g, int b) {
        return static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(b) << 8 | 0xFFu;
    });
}
void convert565ToArgb(uint32_t* dst, const uint16_t* src, uint16_t w, uint16_t h) { convert565(dst, src, w, h, argb); }
void convert565ToAbgr(uint32_t* dst, const uint16_t* src, uint16_t w, uint16_t h) { convert565(dst, src, w, h, abgr); }

namespace {

// Walks the target, whose width is the old height, and asks sourceOf which source pixel belongs at
// each place. w and h are swapped only after the loops, because the source index still needs the
// old width. src and dst must not overlap.
template <class Convert, class Source>
void convertTurned(uint32_t* dst, const uint16_t* src, int& w, int& h, Convert convert, Source sourceOf) {
    const int nw = h, nh = w;
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            int sx = 0, sy = 0;
            sourceOf(x, y, sx, sy);
            const uint16_t v = src[count(w, sy) + sx];
            dst[count(nw, y) + x] = convert(r565(v), g565(v), b565(v));
        }
    w = nw;
    h = nh;
}

}  // namespace

// Mirrors on the diagonal from top right to bottom left: the source's bottom right pixel comes
// first in the target. For a 3 x 2 source, target (0, 0) reads source (2, 1).
void convert565ToArgbTransversed(uint32_t* dst, const uint16_t* src, int& w, int& h) {
    const int ow = w, oh = h;
    convertTurned(dst, src, w, h, argb, [&](int x, int y, int& sx, int& sy) { sx = ow - 1 - y; sy = oh - 1 - x; });
}
void convert565ToAbgrTransversed(uint32_t* dst, const uint16_t* src, int& w, int& h) {
    const int ow = w, oh = h;
    convertTurned(dst, src, w, h, abgr, [&](int x, int y, int& sx, int& sy) { sx = ow - 1 - y; sy = oh - 1 - x; });
}
// Mirrors on the main diagonal, so the top left pixel keeps its place.
void convert565ToArgbTransposed(uint32_t* dst, const uint16_t* src, int& w, int& h) {
    convertTurned(dst, src, w, h, argb, [](int x, int y, int& sx, int& sy) { sx = y; sy = x; });
}

// One range serves all three channels, so their relation to each other is stretched and not
// levelled out; the top byte is kept. With minimum 50 and maximum 101 the scale is 5 and a value
// of 60 becomes 50.
void stretchLevels(uint32_t* img, int w, int h) {
    int runningMin[3] = {256, 256, 256};
    int maxValue = 0;
    for (size_t i = 0; i < count(w, h); ++i)
        for (int c = 0; c < 3; ++c) {
            const int v = byteOf(img[i], c);
            if (v < runningMin[c]) runningMin[c] = v;
            else if (v > maxValue) maxValue = v;
        }
    const int minValue = std::min({runningMin[0], runningMin[1], runningMin[2]});
    if (maxValue <= minValue) return;  // nothing to stretch (and no division by zero)
    const float scale = 255.0f / static_cast<float>(maxValue - minValue);
    for (size_t i = 0; i < count(w, h); ++i) {
        int out[3];
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<int>(clamp255(static_cast<float>(byteOf(img[i], c) - minValue) * scale));
        img[i] = pack(out[0], out[1], out[2], byteOf(img[i], 3));
    }
}

// src and dst must be different buffers, since writes go to neighbours not yet read. Only the low
// 24 bits decide whether a pixel counts as set. The loops stay one pixel inside, so that the
// neighbour writes remain within the image.
void dilatePixels(uint32_t* dst, const uint32_t* src, int w, int h) {
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            const size_t i = count(w, y) + x;
            dst[i] = src[i];
            if ((src[i] & 0xFFFFFFu) != 0) {
                dst[i - 1] = dst[i + 1] = src[i];
                dst[i - w] = dst[i + w] = src[i];
            }
        }
}

// At least one pass is made, even for times below 1. Each further pass copies all of work back,
// including frame pixels the pass didn't write, so work's frame must hold sensible values
// beforehand.
void dilatePixelsTimes(uint32_t* dst, const uint32_t* src, uint32_t* work, int w, int h, int times) {
    dilatePixels(dst, src, w, h);
    for (int k = 1; k < times; ++k) {
        dilatePixels(work, dst, w, h);
        std::memcpy(dst, work, count(w, h) * sizeof(uint32_t));
    }
}

// The list needs room for one more entry. The box is exact when all four bounds start at a pixel
// of the list, because a value that lowers a minimum isn't tried as a maximum.
void appendPixelIndex(int x, int y, int w, uint32_t* list, int& n, int& minX, int& minY, int& maxX, int& maxY) {
    list[n++] = static_cast<uint32_t>(x + y * w);
    if (x < minX) minX = x;
    else if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    else if (y > maxY) maxY = y;
}

namespace {

// Breadth-first 4-connected fill of pixels equal to 0 from a labelled seed; the region size.
int fillZeros(uint32_t* mask, uint32_t* queue, int w, int h, size_t seed, uint32_t label, int minimumSize) {
    mask[seed] = label;
    size_t head = 0, tail = 0;
    queue[tail++] = static_cast<uint32_t>(seed);
    const size_t limit = count(w, h);
    while (head < tail) {
        const size_t i = queue[head++];
        const int x = static_cast<int>(i % static_cast<size_t>(w)), y = static_cast<int>(i / static_cast<size_t>(w));
        const int nx[4] = {x - 1, x + 1, x, x};
        const int ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
            const size_t j = count(w, ny[k]) + nx[k];
            if (mask[j] != 0 || tail >= limit) continue;
            mask[j] = label;
            queue[tail++] = static_cast<uint32_t>(j);
        }
    }
    // The queue still lists the whole region here, so it can be repainted without a second search.
    // With minimumSize 10 a region of 11 pixels becomes 1 and one of 10 keeps the label.
    if (static_cast<int>(tail) > minimumSize)
        for (size_t k = 0; k < tail; ++k) mask[queue[k]] = 1;
    return static_cast<int>(tail);
}

}  // namespace

// Fills from each pixel equal to key that the scan meets, but spreads over zeros only. With key 0
// every region is filled once, as its pixels are no longer 0 when the scan reaches them. The
// result is the size of the last region, not the number of regions.
int labelZeroRegions(uint32_t* mask, uint32_t* queue, int w, int h, uint32_t key, uint32_t label, int minimumSize) {
    if (label == 0 || w <= 0 || h <= 0) return 0;  // a zero label would fill forever
    int last = 0;
    for (size_t i = 0; i < count(w, h); ++i)
        if (mask[i] == key) last = fillZeros(mask, queue, w, h, i, label, minimumSize);
    return last;
}

int floodFillZeros(uint32_t* mask, uint32_t* queue, int w, int h, int x, int y, uint32_t label, int minimumSize) {
    if (label == 0 || x < 0 || y < 0 || x >= w || y >= h) return 0;
    return fillZeros(mask, queue, w, h, count(w, y) + x, label, minimumSize);
}

// Region growing on byte 0, compared with the seed's value and not with the neighbour's, so slow
// gradients can't creep on. Queue entries from firstQueuePosition up to but not including
// lastQueuePosition are the filled pixels, so several fills can follow one another in one queue.
// When nothing is filled the two positions are equal.
void floodFillByTolerance(uint32_t* img, uint32_t* queue, int w, int h, int x, int y, uint32_t label, int tolerance,
                          int& lastQueuePosition, int firstQueuePosition) {
    lastQueuePosition = firstQueuePosition;
    if (x < 0 || y < 0 || x >= w || y >= h || firstQueuePosition < 0) return;
    const size_t seed = count(w, y) + x;
    if (img[seed] == label) return;
    const int s = byteOf(img[seed], 0);
    const int lo = std::max(0, s - tolerance), hi = std::min(255, s + tolerance);
    const size_t limit = count(w, h);
    size_t head = static_cast<size_t>(firstQueuePosition), tail = head;
    if (tail + 9 >= limit) return;
    img[seed] = label;
    queue[tail++] = static_cast<uint32_t>(seed);
    // Stops while a few queue entries are still free; a region too large for the rest of the queue
    // is then filled only in part.
    while (head < tail && tail + 9 < limit) {
        const size_t i = queue[head++];
        const int px = static_cast<int>(i % static_cast<size_t>(w)), py = static_cast<int>(i / static_cast<size_t>(w));
        const int nx[4] = {px - 1, px + 1, px, px};
        const int ny[4] = {py, py, py - 1, py + 1};
        for (int k = 0; k < 4 && tail + 9 < limit; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
            const size_t j = count(w, ny[k]) + nx[k];
            const int v = byteOf(img[j], 0);
            // Both limits are exclusive: seed 100 with tolerance 10 accepts 91 to 109. The test
            // for the label keeps a pixel from being queued twice.
            if (img[j] == label || !(v > lo && v < hi)) continue;
            img[j] = label;
            queue[tail++] = static_cast<uint32_t>(j);
        }
    }
    lastQueuePosition = static_cast<int>(tail);
}

void setPixels(uint32_t* img, uint32_t value, const uint32_t* list, int n) {
    for (int i = 0; i < n; ++i) img[list[i]] = value;
}

void gaussianBlur5x5_565(const uint16_t* src, uint16_t* dst, int w, int h) {
    // The weights add up to 159, the divisor below, so an even area keeps its value. The two
    // outermost rows and columns of dst aren't written.
    static const int kW[5][5] = {{2, 4, 5, 4, 2}, {4, 9, 12, 9, 4}, {5, 12, 15, 12, 5}, {4, 9, 12, 9, 4}, {2, 4, 5, 4, 2}};
    for (int y = 2; y + 2 < h; ++y)
        for (int x = 2; x + 2 < w; ++x) {
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i) {
                    const uint16_t v = src[count(w, y + j - 2) + x + i - 2];
                    for (int c = 0; c < 3; ++c) sum[c] += kW[j][i] * ch565(v, c);
                }
            dst[count(w, y) + x] = to565(sum[0] / 159, sum[1] / 159, sum[2] / 159);
        }
}

// Reads the row two below the one it writes, and only bytes 0 and 1; bytes 2 and 3 of the result
// are 0.
void blurRows5Tap(const uint32_t* src, uint32_t* dst, int w, int h) {
    static const int kT[5] = {2, 4, 5, 4, 2};
    for (int y = 2; y + 2 < h; ++y)
        for (int x = 2; x + 2 < w; ++x) {
            int sum[2] = {0, 0};
            for (int i = 0; i < 5; ++i) {
                const uint32_t p = src[count(w, y + 2) + x + i - 2];
                sum[0] += kT[i] * byteOf(p, 0);
                sum[1] += kT[i] * byteOf(p, 1);
            }
            dst[count(w, y) + x] = pack(sum[0] / 159, sum[1] / 159, 0, 0);
        }
}

// Rows of img are w + 2 pixels long here, not w. The taps reach two pixels to either side of x,
// which the caller must keep inside the buffer.
uint32_t blurPixel5Tap(const uint32_t* img, int x, int w, int y) {
    static const int kT[5] = {2, 4, 5, 4, 2};
    int sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        const uint32_t p = img[count(w + 2, y) + x + i - 2];
        for (int c = 0; c < 4; ++c) sum[c] += kT[i] * byteOf(p, c);
    }
    return pack(sum[0] / 159, sum[1] / 159, sum[2] / 159, sum[3] / 159);
}

// Averages the picture with the negative of its blur. An even area gives about 125 whatever its
// colour, and a line darker than its surroundings falls below that, so a threshold of 0.4 (limit
// 102) turns strong dark lines black and the rest white. The original goes to copy first because
// the blur uses img as scratch.
void sketchThreshold565(uint16_t* img, uint16_t* blur, uint16_t* copy, int w, int h, float sigma, float threshold) {
    std::memcpy(copy, img, count(w, h) * sizeof(uint16_t));
    gaussianBlur565(img, blur, w, h, sigma);
    const int limit = static_cast<int>(threshold * 255.0f) & 0xFF;
    for (size_t i = 0; i < count(w, h); ++i) {
        const uint16_t o = copy[i], b = static_cast<uint16_t>(blur[i] ^ 0xFFFF);
        const int r = (r565(o) + r565(b)) / 2, g = (g565(o) + g565(b)) / 2, bl = (b565(o) + b565(b)) / 2;
        // The weights add up to 1024, so the shift by 10 divides by their sum.
        const int luma = (307 * r + 604 * g + 113 * bl) >> 10;
        img[i] = luma >= limit ? 0xFFFF : 0;
    }
}

// src is read again after the blur, so it must be neither result nor work. With a threshold of 0
// or less the grey sketch stays, and its top byte is half of the source's because the blur leaves
// 0 there.
void sketchRgba(const uint32_t* src, uint32_t* result, uint32_t* work, int w, int h, float sigma, float threshold) {
    gaussianBlurRgba(src, result, work, w, h, sigma);
    for (size_t i = 0; i < count(w, h); ++i) {
        const uint32_t inv = result[i] ^ 0x00FFFFFFu;
        int b[4];
        for (int c = 0; c < 4; ++c) b[c] = (byteOf(src[i], c) + byteOf(inv, c)) / 2;
        result[i] = pack(b[0], b[1], b[2], b[3]);
    }
    if (threshold > 0.0f) {
        const int limit = static_cast<int>(threshold * 255.0f) & 0xFF;
        for (size_t i = 0; i < count(w, h); ++i) {
            const int luma = (307 * byteOf(result[i], 0) + 604 * byteOf(result[i], 1) + 113 * byteOf(result[i], 2)) >> 10;
            result[i] = luma < limit ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
}

// Distance between the darkest and the brightest luma whose count exceeds a fraction of the
// highest count, which keeps stray pixels from widening it. With a peak of 1000 and fraction 0.1,
// outermost bins of more than 100 at 40 and 200 give 160. hist needs 256 entries; no bin above the
// limit gives 0.
int histogramSpread(const uint32_t* img, int w, int h, uint32_t* hist, float fraction) {
    std::fill(hist, hist + 256, 0u);
    for (size_t i = 0; i < count(w, h); ++i) {
        const int luma = static_cast<int>(0.2125f * byteOf(img[i], 0) + 0.7154f * byteOf(img[i], 1) +
                                          0.0721f * byteOf(img[i], 2));
        ++hist[std::clamp(luma, 0, 255)];
    }
    const uint32_t peak = *std::max_element(hist, hist + 256);
    const uint32_t limit = static_cast<uint32_t>(static_cast<float>(peak) * fraction);
    int first = -1, last = -1;
    for (int b = 0; b < 256; ++b)
        if (hist[b] > limit) {
            if (first < 0) first = b;
            last = b;
        }
    return first < 0 ? 0 : last - first;
}

// Each row starts white, turns black where byte 1 drops by more than the threshold and stays so
// until it rises by at least the threshold. With threshold 20 the values 200, 150, 150, 180 give
// black, black, white from column 1 on; column 0 isn't written.
void rowToggleEdges(const uint32_t* src, uint32_t* dst, int w, int h, int threshold) {
    for (int y = 0; y < h; ++y) {
        uint32_t state = 0xFFFFFFFFu;
        for (int x = 1; x < w; ++x) {
            const int p = byteOf(src[count(w, y) + x - 1], 1), c = byteOf(src[count(w, y) + x], 1);
            if (p - c > threshold) state = 0;
            if (c - p >= threshold && state == 0) state = 0xFFFFFFFFu;
            dst[count(w, y) + x] = state;
        }
    }
}

void colourEdges(const uint32_t* src, uint32_t* dst, int w, int h, int threshold) {
    const auto differs = [&](uint32_t a, uint32_t b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(byteOf(a, c) - byteOf(b, c)) > threshold) return true;
        return false;
    };
    // The comparison with the left neighbour must run first, as it writes both black and white;
    // the vertical pass after it only adds black. Column 0 is touched by the second pass alone, so
    // its other pixels keep what dst held.
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; ++x)
            dst[count(w, y) + x] = differs(src[count(w, y) + x], src[count(w, y) + x - 1]) ? 0u : 0x00FFFFFFu;
    for (int x = 0; x < w; ++x)
        for (int y = 1; y < h; ++y)
            if (differs(src[count(w, y) + x], src[count(w, y - 1) + x])) dst[count(w, y) + x] = 0;
}

namespace {

// Enlarges the lowest byte of each pixel to an f x f block. The mask needs w * f * h * f bytes;
// one row is built and then copied f - 1 times.
void expandChannel(const uint32_t* src, int w, int h, uint8_t* mask, int f) {
    const size_t mw = static_cast<size_t>(w) * f;
    for (int y = 0; y < h; ++y) {
        uint8_t* first = mask + static_cast<size_t>(y) * f * mw;
        const uint32_t* row = src + count(w, y);
        for (int x = 0; x < w; ++x) {
            const uint8_t v = static_cast<uint8_t>(row[x] & 0xFFu);
            for (int k = 0; k < f; ++k) first[static_cast<size_t>(x) * f + k] = v;
        }
        for (int j = 1; j < f; ++j) std::memcpy(first + j * mw, first, mw);
    }
}

}  // namespace

void expandChannel2x(const uint32_t* src, int w, int h, uint8_t* mask) { expandChannel(src, w, h, mask, 2); }
void expandChannel3x(const uint32_t* src, int w, int h, uint8_t* mask) { expandChannel(src, w, h, mask, 3); }

void rotateHalfTurn(uint32_t* dst, const uint32_t* src, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) dst[count(w, h - 1 - y) + (w - 1 - x)] = src[count(w, y) + x];
}

// Turns anticlockwise: pixel (x, y) goes to (y, w - 1 - x), so the top right corner becomes the
// top left. The result is h wide and w tall, and the caller has to swap its own sizes. If the
// allocation fails, the image stays as it was.
void rotateQuarterTurn(uint32_t* img, int w, int h) {
    uint32_t* tmp = new (std::nothrow) uint32_t[count(w, h)];
    if (!tmp) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) tmp[count(h, w - 1 - x) + y] = img[count(w, y) + x];
    std::memcpy(img, tmp, count(w, h) * sizeof(uint32_t));
    delete[] tmp;
}

// Gives the same turn as rotateQuarterTurn without a second image, as a transposition followed by
// a vertical flip; it pays with repeated walks along the index cycles.
void rotateQuarterTurnInPlace(uint32_t* img, int w, int h) {
    const size_t n = count(w, h);
    if (n < 2) return;
    // Transpose: index y * w + x moves to x * h + y; each cycle is rotated from its smallest index.
    const auto target = [&](size_t i) { return (i % static_cast<size_t>(w)) * static_cast<size_t>(h) + i / static_cast<size_t>(w); };
    for (size_t start = 0; start < n; ++start) {
        // Follows the cycle until it returns to start or meets a smaller index, which means the
        // cycle was already moved. For 3 x 2 the cycle is 1, 2, 4, 3: start 1 moves it, while
        // start 2 reaches 1 and is skipped.
        size_t i = target(start);
        while (i > start) i = target(i);
        if (i < start) continue;
        uint32_t carried = img[start];
        size_t j = start;
        do {
            const size_t next = target(j);
            std::swap(carried, img[next]);
            j = next;
        } while (j != start);
    }
    // The transposed image is h wide and w tall; reverse every column.
    for (int x = 0; x < h; ++x)
        for (int y = 0; y < w / 2; ++y) std::swap(img[count(h, y) + x], img[count(h, w - 1 - y) + x]);
}

// Selects by colour over the whole image, connected or not. Picture and key pixel go through the
// same adjustment in work, so src stays unchanged. The limits are inclusive and must hold in all
// three channels. In mode 3 the levels lie 64 apart, so a tolerance below 64 accepts only the
// key's own level.
void selectByColourKey(const uint32_t* src, int w, int h, int x, int y, int mode, int tolerance, uint32_t* mask,
                       uint32_t* work) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::memcpy(work, src, count(w, h) * sizeof(uint32_t));
    adjustColours(work, w, h, mode, mode == 3 ? 6.0f : 4.0f);
    const uint32_t key = work[count(w, y) + x];
    for (size_t i = 0; i < count(w, h); ++i) {
        bool inside = true;
        for (int c = 0; c < 3; ++c) {
            const int k = byteOf(key, c), v = byteOf(work[i], c);
            if (v < std::max(0, k - tolerance) || v > std::min(255, k + tolerance)) inside = false;
        }
        mask[i] = inside ? 0x00FFFFFFu : 0u;
    }
}

// Gradients of the brightest channel, drawn dark on white. The 3 x 3 window starts at (x, y), so
// the result is stored at its top left corner, and the last three rows and columns aren't written.
// The weights are reduced to signed bytes.
void sobelEdges(const uint32_t* src, uint32_t* dst, int w, int h, int cornerWeight, int edgeWeight, int clamp) {
    const int wk[3] = {static_cast<int8_t>(cornerWeight), static_cast<int8_t>(edgeWeight), static_cast<int8_t>(cornerWeight)};
    const auto v = [&](int x, int y) {
        const uint32_t p = src[count(w, y) + x];
        return std::max({byteOf(p, 0), byteOf(p, 1), byteOf(p, 2)});
    };
    for (int y = 0; y + 3 < h; ++y)
        for (int x = 0; x + 3 < w; ++x) {
            int gx = 0, gy = 0;
            for (int k = 0; k < 3; ++k) {
                gx += wk[k] * (v(x, y + k) - v(x + 2, y + k));
                gy += wk[k] * (v(x + k, y + 2) - v(x + k, y));
            }
            int f = std::abs(gx) + std::abs(gy);
            // Weak gradients go to 0 and strong ones to 255. With weights 1 and 2 a vertical step
            // of 50 gives 4 * 50 = 200; with clamp 30 that lies between the limits and yields grey
            // 55.
            if (f < clamp) f = 0;
            if (f > 255 - clamp) f = 255;
            f = std::clamp(f, 0, 255);
            dst[count(w, y) + x] = 0x00FFFFFFu - static_cast<uint32_t>(f) * 0x010101u;
        }
}

// The result is a negative: pixels darker than the threshold become white, the others black, all
// with a top byte of 255.
void thresholdLuma(uint32_t* img, int w, int h, int threshold) {
    for (size_t i = 0; i < count(w, h); ++i) {
        const int luma = static_cast<int>(0.72f * byteOf(img[i], 1) + 0.21f * byteOf(img[i], 0) + 0.07f * byteOf(img[i], 2)) & 0xFF;
        img[i] = luma < threshold ? 0xFFFFFFFFu : 0xFF000000u;
    }
}
