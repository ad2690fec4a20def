/*
 * Draws a picture as a widget, at its own size, stretched over the widget's box or fitted to it.
 * Reading the properties fetches the texture through the UI manager, and copies of the widget
 * share that texture. Measuring then derives content-sized dimensions from the texture, and
 * drawing uses the result. The loader turns a picture file into a GL texture and needs a current
 * GL context.
 */
#include "ovu/widgets/image.h"

#include <SDL.h>
#include <SDL_image.h>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/texture_draw.h"
#include "platform/draw2d.h"
#include "platform/gl.h"

namespace ovu {

namespace {
const char* const kScaleModeNames[] = {"None", "Stretch", "KeepAspectRatio", nullptr};
}

std::shared_ptr<Widget> Image::clone() const {
    return std::make_shared<Image>(*this);
}

bool Image::readProperties(OvuReader& r) {
    Widget::readProperties(r);
    std::string file;
    if (r.readString(file, "file")) {
        UIManager* ui = UIManager::instance();
        // A missing "file" property leaves the texture as it was; without a UI manager it becomes
        // null, and nothing is drawn.
        texture_ = ui ? ui->getImage(file) : nullptr;
    }
    r.readEnum(scaleMode_, "scaleMode", kScaleModeNames);
    return true;
}

void Image::copyPropertiesTo(Widget* target) const {
    Widget::copyPropertiesTo(target);
    if (auto* i = dynamic_cast<Image*>(target)) {
        i->texture_ = texture_;
        i->scaleMode_ = scaleMode_;
    }
}

void Image::measureContent() {
    // The zero checks also guard the divisions below.
    if (!texture_ || scaleMode_ != KeepAspectRatio || texture_->width <= 0 || texture_->height <= 0) return;
    const float tw = static_cast<float>(texture_->width), th = static_cast<float>(texture_->height);
    const bool wc = widthUnit == UnitContent, hc = heightUnit == UnitContent;
    if (wc && hc) {
        width = tw;
        height = th;
    } else if (wc) {
        height = resolveDimension(heightValue, heightUnit, parent ? parent->height : 0.f);
        // The fixed side sets the other by the picture's proportions: a 200 by 100 picture at
        // height 50 gets width 200 * 50 / 100 = 100.
        width = tw * height / th;
    } else if (hc) {
        width = resolveDimension(widthValue, widthUnit, parent ? parent->width : 0.f);
        height = th * width / tw;
    }
}

void Image::drawContent() {
    if (!texture_) return;
    set2DColour(scaleAlpha(colour, effectiveOpacity));
    switch (scaleMode_) {
        case None: drawQuad(*texture_, drawnX, drawnY, static_cast<float>(texture_->width),
                            static_cast<float>(texture_->height), true); break;
        case Stretch: drawQuad(*texture_, drawnX, drawnY, width, height, true); break;
        default: drawFitted(*texture_, drawnX, drawnY, width, height); break;
    }
}

std::shared_ptr<Texture> Image::loadTexture(const std::string& path) {
    SDL_Surface* decoded = IMG_Load(path.c_str());
    if (!decoded) return nullptr;
    // Palette, grey, 16-bit and odd-pitch pictures all become tightly described RGBA bytes.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(decoded);
    if (!rgba) return nullptr;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // GL's default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
    // be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLint oldAlign = 4, oldRow = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &oldRow);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row length counts pixels while pitch counts bytes, four to a pixel: a pitch of 1024 gives
    // 256.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    // Unpack settings are global GL state, so later uploads get back the values they had.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, oldRow);
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
    auto t = std::make_shared<Texture>(id, rgba->w, rgba->h);
    SDL_FreeSurface(rgba);
    return t;
}

}  // namespace ovu
