#pragma once
// Font lookup that the design screen implements and hands to the native document reader.
#include <string>

class IFontsProvider {
public:
    virtual ~IFontsProvider() = default;
    // Full path of the font of that family best matching the font-file name; "" when unknown.
    virtual std::string findFontFile(const std::string& family, const std::string& fontFile) = 0;
};
