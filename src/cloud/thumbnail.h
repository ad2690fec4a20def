#pragma once
#include <cstddef>
#include <string>

// A thumbnail image object made by the application's cloud listener; owned by its entry.
class Thumbnail {
public:
    virtual ~Thumbnail() = default;
    // False when the bytes or the file are not an image it can show.
    virtual bool loadFromMemory(const void* bytes, size_t size) = 0;
    virtual bool loadFromFile(const std::string& file) = 0;
};
