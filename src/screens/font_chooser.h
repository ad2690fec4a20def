#pragma once
// The font drop-down's list: each row shows a family's name drawn in that family's own face. The
// previews are made one row per frame, as rows come into view, with a font made and destroyed
// within the frame; a row keeps the picture it was drawn with.
#include <cstdint>
#include <memory>

#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_button.h"

class IFontsProvider;

class FontName : public ovu::TextButton {
public:
    FontName() = default;
    FontName(const FontName& o) = default;
    ~FontName() override;

    bool resolveSize(int flags) override;
    void layout() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;
    std::shared_ptr<ovu::Widget> cloneFromTemplate() const override;
    void setText(const char* text) override;

    // The label draws with font (not owned) until finishPreview; its cached picture is dropped.
    void setPreviewFont(ovu::Font* font);
    // Keeps the picture drawn with the preview font and goes back to the default font.
    void finishPreview();
    bool hasPreview() const { return previewState == 2; }

    // 0 none, 1 a preview font is set, 2 drawn and kept.
    int previewState = 0;
};

namespace ovu {

class FontNameList : public SelectionList {
public:
    FontNameList() = default;
    FontNameList(const FontNameList& o) = default;
    ~FontNameList() override;

    void renderChildren(Point2 origin) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    // The design screen's font lookup, for families that are only downloaded.
    IFontsProvider* fontsProvider = nullptr;
    // Previews made so far (one per frame at most).
    uint64_t previewsMade = 0;
};

}  // namespace ovu
