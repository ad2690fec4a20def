/*
 * Adds button and form behaviour to an image, and a hand cursor to link text. The image button
 * binds the shared touch handlers when built and passes its default flag on when attached to a
 * form. Link buttons swap the cursor on the over and off events through two cursors that all of
 * them share.
 */
#include "ovu/widgets/image_button.h"

#include <SDL.h>

#include "ovu/reader.h"

namespace ovu {

namespace {

SDL_Cursor* g_hand = nullptr;
SDL_Cursor* g_previous = nullptr;

void linkEnter(Event*) {
    if (!g_hand) {
        // The cursor to restore is captured once, together with creating the hand; later entries
        // reuse both.
        g_previous = SDL_GetCursor();
        g_hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    }
    if (g_hand) SDL_SetCursor(g_hand);
}

void linkLeave(Event*) {
    if (g_hand && g_previous) SDL_SetCursor(g_previous);
}

}  // namespace

void* linkHandCursor() {
    return g_hand;
}

ImageButton::ImageButton() {
    bindButtonTouchHandlers(*this);
}

// The form part of a copy starts fresh instead of being copied from the source.
ImageButton::ImageButton(const ImageButton& o) : Image(o), FormItem(), isDefault(o.isDefault) {}

std::shared_ptr<Widget> ImageButton::clone() const {
    return std::make_shared<ImageButton>(*this);
}

bool ImageButton::readProperties(OvuReader& r) {
    Image::readProperties(r);
    r.readBool(isDefault, "default");
    return true;
}

void ImageButton::copyPropertiesTo(Widget* target) const {
    Image::copyPropertiesTo(target);
    if (auto* b = dynamic_cast<ImageButton*>(target)) b->isDefault = isDefault;
}

void ImageButton::attachToForm(WidgetFormRecord& form) {
    attachButtonToForm(*this, form, isDefault);
}

LinkTextButton::LinkTextButton() {
    handlers().add(code::Over, linkEnter, nullptr);
    handlers().add(code::Off, linkLeave, nullptr);
}

LinkTextButton::LinkTextButton(const LinkTextButton& o) : TextButton(o) {}

std::shared_ptr<Widget> LinkTextButton::clone() const {
    return std::make_shared<LinkTextButton>(*this);
}

}  // namespace ovu
