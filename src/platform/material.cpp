// A material's colours: plain data, so scenes hold materials in programs without GL.
#include "platform/texture.h"

namespace {
// Unpacks four bytes, lowest first, to the range 0 to 1: 0x80FF0000 gives 0, 0, 1 and about 0.502.
// Without keepAlpha the top byte is ignored and the fourth value is 1.
void toFloats(uint32_t packed, float out[4], bool keepAlpha) {
    for (int i = 0; i < 4; ++i) out[i] = ((packed >> (8 * i)) & 0xFF) / 255.f;
    if (!keepAlpha) out[3] = 1.f;
}

void bytesToFloats(uint8_t r, uint8_t g, uint8_t b, uint8_t a, float out[4]) {
    out[0] = r / 255.f;
    out[1] = g / 255.f;
    out[2] = b / 255.f;
    out[3] = a / 255.f;
}
}  // namespace

void CIwMaterial::setColourRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { bytesToFloats(r, g, b, a, colour); }
void CIwMaterial::setColour(uint32_t packed) { toFloats(packed, colour, false); }
void CIwMaterial::setColour2RGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { bytesToFloats(r, g, b, a, colour2); }
// Of the packed setters, this one alone keeps the top byte as alpha; the others force an opaque 1.
void CIwMaterial::setColour2(uint32_t packed) { toFloats(packed, colour2, true); }
void CIwMaterial::setEmissionRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { bytesToFloats(r, g, b, a, emission); }
void CIwMaterial::setEmission(uint32_t packed) { toFloats(packed, emission, false); }
void CIwMaterial::setSpecular(uint32_t packed) { toFloats(packed, specular, false); }
