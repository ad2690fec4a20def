#pragma once

// A thumbnail image object made by the application's cloud listener; owned by its entry.
class Thumbnail {
public:
    virtual ~Thumbnail() = default;
};
