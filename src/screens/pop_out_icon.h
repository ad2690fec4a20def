#pragma once
// An image that shows another layout widget (its pop-out, normally an overlay) as the screen's
// popup beside itself, and the filament colour picker, a pop-out icon whose pop-out holds colour
// swatches that colour the selected models.
#include <memory>
#include <string>

#include "ovu/widgets/image.h"

class DesignScreen;

class PopOutIcon : public ovu::Image {
public:
    PopOutIcon();
    PopOutIcon(const PopOutIcon& o);
    ~PopOutIcon() override;

    void layout() override;
    bool readProperties(ovu::OvuReader& r) override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    // The icon's own press handler: opens a closed pop-out and lets the icon's later handlers
    // run, closes an open one and stops them. An icon without a pop-out does nothing.
    void onTouch(ovu::Event* e);
    // Closes whatever popup the current screen shows.
    static void closePopup();
    void showPopup();
    bool popOutShown() const { return popOutWidget && popOutWidget->getParent() != nullptr; }

    std::shared_ptr<ovu::Widget> popOutWidget;
    std::string popOutDirection;
};

class FilamentColourPicker : public PopOutIcon {
public:
    FilamentColourPicker() = default;
    FilamentColourPicker(const FilamentColourPicker& o) = default;
    ~FilamentColourPicker() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    // Binds the swatch clicks of the pop-out (attaching twice binds once).
    void attach(DesignScreen* screen);
    void onSwatchClick(ovu::Event* e);

    DesignScreen* designScreen = nullptr;
};

// Black as a model colour: pure black models show no shading, so they get dark grey.
constexpr uint32_t kBlackSwatchModelColour = 0xff404040u;
