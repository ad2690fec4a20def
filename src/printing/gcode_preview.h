#pragma once
// The G-code preview: a 3D view of a toolpath model on the printer's bed grid with a camera of
// its own (right-drag turns and tilts, middle-drag pans, the wheel zooms), and the playback
// controls that reveal the toolpath in print order at 1x to 200x.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/screen.h"
#include "ovu/standin_widgets.h"
#include "ovu/widgets/drawers.h"
#include "platform/matrix.h"
#include "printing/gcode_model.h"

class grid3d;
class CIwMaterial;
namespace platform {
class PictureBuffer;
}

namespace printing {

class GCODEModelsWidget;
class PrinterManager;

// What the preview needs from the screen that hosts it (the design screen).
class GCodePreviewHost {
public:
    virtual ~GCodePreviewHost() = default;
    // The canvas's grid, division, rim and brim colours (0xAABBGGRR).
    virtual void canvasGridColours(uint32_t out[4]) const = 0;
    // The current print panel's bed clearance, 0 without one.
    virtual float getPrintPanelBedClearance() const = 0;
    virtual GCODEModelsWidget* gcodePreviewWidget() = 0;
    // The local data folder ("Dravenholt/Korvanelle 3D"), for the G-code copier.
    virtual std::string localFolder() const = 0;
    // The named widgets and templates of the host's layout modules (empty without any).
    virtual const ovu::NamedWidgets& namedWidgets() const;
    // The screen that owns the printing windows (null without one).
    virtual ovu::Screen* ownerScreen() { return nullptr; }
    // The program's printer manager (null without one).
    virtual PrinterManager* printerManager() { return nullptr; }
    // Opens the manual printer controls for a printer over parent (null: over the owner screen).
    virtual void showManualPrinterControls(const std::string& /*printerName*/, ovu::Screen* /*parent*/) {}
};

// A host with fixed answers, for tests, tools and benchmarks.
class FixedPreviewHost : public GCodePreviewHost {
public:
    void canvasGridColours(uint32_t out[4]) const override {
        for (int i = 0; i < 4; ++i) out[i] = gridColours[i];
    }
    float getPrintPanelBedClearance() const override { return bedClearance; }
    GCODEModelsWidget* gcodePreviewWidget() override { return widget; }
    std::string localFolder() const override { return folder; }
    const ovu::NamedWidgets& namedWidgets() const override { return widgets; }
    ovu::Screen* ownerScreen() override { return owner; }
    PrinterManager* printerManager() override { return printers; }
    void showManualPrinterControls(const std::string& printerName, ovu::Screen* parent) override {
        if (manualControlsOpener) manualControlsOpener(printerName, parent);
    }

    ovu::NamedWidgets widgets;
    ovu::Screen* owner = nullptr;
    PrinterManager* printers = nullptr;
    std::function<void(const std::string&, ovu::Screen*)> manualControlsOpener;
    uint32_t gridColours[4] = {0xff909090u, 0xff606060u, 0xff404040u, 0xff0000ffu};
    float bedClearance = 0.f;
    GCODEModelsWidget* widget = nullptr;
    std::string folder;
};

// The controls' elements, reached through these so the widget library's classes can stand in.
class PreviewTextElement {
public:
    virtual ~PreviewTextElement() = default;
    virtual void setPreviewText(const std::string& text) = 0;
};
class PreviewProgressElement {
public:
    virtual ~PreviewProgressElement() = default;
    virtual float getValue() const = 0;
    virtual void setValue(float v) = 0;
    // value := (x - left) / width, within 0..1.
    virtual void setValueFromPosition(float x) = 0;
};

// Minimal elements for tests and the demo.
class GCodePreviewText : public ovu::standin::TextLabel, public PreviewTextElement {
public:
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<GCodePreviewText>(*this); }
    void setPreviewText(const std::string& t) override;
    std::string text;
};
class GCodePreviewProgressBar : public ovu::Widget, public PreviewProgressElement {
public:
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<GCodePreviewProgressBar>(*this); }
    void drawContent() override;
    float getValue() const override { return value; }
    void setValue(float v) override { value = v; }
    void setValueFromPosition(float x) override;
    float value = 0;
    uint32_t fillColour = 0xff4ab54au;
};

// "h:mm:ss / h:mm:ss" with unwrapped hours.
std::string formatPlaybackTime(uint64_t elapsedMs, uint64_t totalMs);

class AnimatedGCODEPreviewControls : public ovu::Container {
public:
    AnimatedGCODEPreviewControls();
    ~AnimatedGCODEPreviewControls() override;

    void drawContent() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(GCodePreviewHost* host);
    void setPaused(bool p);
    float getProgress() const;
    void setProgress(float value);
    void togglePlay();
    void cycleSpeed();
    void seekFromPointer(ovu::TouchEvent& e);
    // The seek bar by keys: Left/Right (Down/Up) a hundredth of the print, Page Up/Down a tenth,
    // Home and End its ends; false for other keys.
    bool seekByKey(int32_t key, int32_t modifiers);
    void updateTimeText();
    // A bed without a toolpath (its slice failed): the playback back at the start, no time shown.
    void clearTime();
    // The text an element shows last set by the controls ("" for an element that is missing).
    std::string elementText(const char* name) const;

    GCodePreviewHost* screen = nullptr;
    std::shared_ptr<ovu::Widget> progressBarContainer, progressBar, pauseIcon, playIcon, timeText,
        playBackSpeedContainer, playBackSpeedText;
    uint8_t speedIndex = 0;
    std::vector<uint8_t> speeds;
    bool paused = true;
    uint32_t speed = 1;

private:
    void setText(const std::shared_ptr<ovu::Widget>& w, const std::string& text);
    void showIcons(bool playing);
    void resetPreviewTick();
    PreviewProgressElement* bar() const;
    // Logs the playback's state with the time text as it now reads.
    void logPlayback(const char* what);
    float looseProgress_ = 0;  // the progress while no bar element exists
    // The layout's draggable bar, seen as a progress element.
    struct DraggableBarElement : PreviewProgressElement {
        DraggableProgressBar* target = nullptr;
        float getValue() const override { return target->getValue(); }
        void setValue(float v) override { target->setValue(v); }
        void setValueFromPosition(float x) override { target->setValueFromPosition(x); }
    };
    mutable DraggableBarElement draggableBar_;
};

class GCODEModelsWidget : public ovu::Container {
public:
    GCODEModelsWidget();
    ~GCODEModelsWidget() override;

    void drawContent() override;

    void attach(GCodePreviewHost* host);
    void resetView();
    // Puts a bed's toolpath in the view; a toolpath other than the one shown is framed whole
    // (fitView) at its first drawing, where the view's size is known.
    void showModel(std::shared_ptr<GCODEModelsContainer> toolpath);
    // Keeps the angles and frames the model's box: centred on the view's axis, and far enough
    // back that every corner lies inside a view of width by height pixels with a margin, above the
    // playback controls, but no nearer than resetView's distance. False (nothing changed) without a ready model with points.
    bool fitView(float viewWidth, float viewHeight);
    // Kind 0: round (size x and y are radii), any other: rectangular.
    void setBed(int kind, const Vec3& origin, const Vec3& size);
    void pausePlayback();
    void setPlaybackProgress(float value);
    void updateViewRotation();
    void onPointerMove(ovu::TouchEvent& e);
    void onPointerRelease(ovu::TouchEvent& e);
    void onWheel(ovu::TouchEvent& e);
    // One playback step (drawing runs it every frame): advances the progress by the time since
    // the last step, paced by the model's print time and the speed, and loops past 1.
    void playbackStep();

    std::shared_ptr<GCODEModelsContainer> model;
    std::shared_ptr<grid3d> grid;
    GCodePreviewHost* screen = nullptr;
    AnimatedGCODEPreviewControls* controls = nullptr;
    Vec2 lastPointer;
    float tilt = -0.8f;
    float turn = 0.f;
    Vec3 pan;
    Matrix34 viewMatrix;
    float distance = -80.f;
    float gridEdgeClearance = 3.0f;
    bool dragging = false;
    int64_t lastTick = 0;
    // The toolpath is drawn into a picture kept between frames and laid over the bed, so a frame
    // whose view, model and share are unchanged draws none of it again. A new toolpath's first
    // frame draws its nearest moves for about this long (0: a piece a frame, 256 moves in the
    // first), and the next frames finish it: the estimates and the toolpath's top come up at
    // once, and the program stays responsive while a large toolpath is drawn. A new view or
    // share of a toolpath already shown is drawn whole in its frame.
    uint32_t pictureBudgetMs = 10;
    // Whether the last frame showed the whole toolpath it was asked for.
    bool pictureWhole() const { return pictureWhole_; }

private:
    enum class PictureResult { kNothing, kDrawn, kUnavailable };
    PictureResult drawToolpathPicture(float percent, bool fromAbove);
    std::unique_ptr<platform::PictureBuffer> picture_;
    std::vector<uint8_t> pictureKey_;
    std::vector<ToolpathSpan> pictureDone_;
    bool pictureWhole_ = true;
    bool pictureStaged_ = false;  // a new toolpath's picture, not yet whole
    bool fitPending_ = false;     // showModel gave a new toolpath: the next drawing frames it
    uint64_t pictureSpentMs_ = 0;
};

// The turntable: the meshes of the program's mesh pool from firstMesh on, turning slowly.
class ModelPreview : public ovu::Widget {
public:
    ModelPreview();
    ~ModelPreview() override;
    void drawContent() override;
    void setScreen(GCodePreviewHost* host) { screen = host; }

    GCodePreviewHost* screen = nullptr;
    int firstMesh = 0;
    std::shared_ptr<CIwMaterial> material;
    float tilt = 2.5f;
    float spin = 0.f;
    Matrix34 work[3];
};

// "GCODEModelsWidget" and "ModelPreview" (start-up) and "AnimatedGCODEPreviewControls" (the
// design screen); the stand-in elements "GCodePreviewText" and "GCodePreviewProgressBar".
void registerGCodePreviewWidgets();
void registerAnimatedGCODEPreviewControls();
void registerGCodePreviewStandIns();
// The controls with stand-in elements under their layout names, not yet attached.
std::shared_ptr<AnimatedGCODEPreviewControls> makeStandInPreviewControls();

}  // namespace printing
