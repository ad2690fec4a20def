#pragma once
// A print job's bed picture as the print preview makes it: PNG bytes, turned into a texture the
// first time the bed tile draws it.
#include <cstdint>
#include <memory>
#include <vector>

#include "printing/print_job.h"

namespace printing {
class BedThumbnail;
}

class PngBedPicture : public printing::PrintBedButtonThumbnail {
public:
    explicit PngBedPicture(std::vector<uint8_t> png);
    ~PngBedPicture() override;
    // UI thread: decodes the PNG once; null when it is no picture.
    std::shared_ptr<ovu::Texture> texture() override;
    const std::vector<uint8_t>& png() const { return png_; }

private:
    std::vector<uint8_t> png_;
    std::shared_ptr<printing::BedThumbnail> image_;
    bool decoded_ = false;
};

// The scene's bed `bed` drawn at size x size into PNG bytes held in a buffer that grows with
// them; empty when nothing could be drawn.
class SceneEditor;
std::vector<uint8_t> renderBedPng(SceneEditor& editor, int bed, int size);
