/*
 * Shows a sliced toolpath in a 3D view above the bed grid, with playback controls that choose how
 * much of it is drawn, and spins pooled meshes in a second view. The progress bar holds the shared
 * state: playbackStep() advances it by the clock, pointer and keys set it, and drawContent() reads
 * it back as the share to draw. A toolpath handed to showModel() is fitted to the view on the
 * first frame that allows it, then painted into a kept picture that later frames extend or reuse.
 * attach() has to run before the controls respond, since it finds the sub-widgets by name and
 * installs their handlers.
 */
#include "printing/gcode_preview.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "model/mesh_pool.h"
#include "ovu/draw2d.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/picture_buffer.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/texture.h"
#include "platform/window.h"
#include "view/bed_grid.h"
#include "view/scene_draw.h"

namespace printing {

// The empty set is static because a reference is returned; it has to outlive the call.
const ovu::NamedWidgets& GCodePreviewHost::namedWidgets() const {
    static const ovu::NamedWidgets none;
    return none;
}

namespace {

constexpr float kPi = 3.14159265358979f;

// The axes are the images of X, Y and Z: at a quarter turn X goes to +Z and Z to -X. Angles are in
// radians.
Matrix34 turnAboutY(float a) {
    Matrix34 m;
    const float c = std::cos(a), s = std::sin(a);
    m.setAxis(0, {c, 0, s});
    m.setAxis(1, {0, 1, 0});
    m.setAxis(2, {-s, 0, c});
    return m;
}

// At kPi / 2 the Z axis becomes {0, 1, 0}, which is how the views below turn the toolpath's Z up
// into GL's Y up.
Matrix34 tiltAboutX(float a) {
    Matrix34 m;
    const float c = std::cos(a), s = std::sin(a);
    m.setAxis(0, {1, 0, 0});
    m.setAxis(1, {0, c, -s});
    m.setAxis(2, {0, s, c});
    return m;
}

void requestLayout() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

std::shared_ptr<grid3d> makeGrid(int kind, const Vec3& origin, const Vec3& size, const uint32_t colours[4]) {
    return std::make_shared<grid3d>(kind, origin, size, Vec2{100, 100}, Vec2{5, 5}, colours[0], colours[1],
                                    colours[2], colours[3]);
}

// The viewport of a widget's rectangle, y turned to GL's bottom-up axis of the drawable.
void widgetViewport(const ovu::Widget& w) {
    // With a drawable 800 high, a widget at drawnY 100 and 300 tall gets its lower edge at 800 -
    // 100 - 300 = 400.
    gfxSetViewport(static_cast<int>(w.drawnX), gfxScreenHeight() - static_cast<int>(w.drawnY) - static_cast<int>(w.height),
                   static_cast<int>(w.width), static_cast<int>(w.height));
}

// The 3D views narrow the viewport to their own rectangle, so it goes back to the whole drawable
// before more 2D drawing.
void back2d() {
    gfxSetViewport(0, 0, gfxScreenWidth(), gfxScreenHeight());
    ovu::draw2d::begin2d(gfxScreenWidth(), gfxScreenHeight());
}

// The member is a template argument, so each use yields a plain function pointer that a handler
// list can hold; the object comes in through userData. An event that is not a touch is ignored.
template <class T, void (T::*Member)(ovu::TouchEvent&)>
void forwardTouch(ovu::Event* e) {
    auto* target = static_cast<T*>(e->userData);
    auto* touch = dynamic_cast<ovu::TouchEvent*>(e);
    if (target && touch) (target->*Member)(*touch);
}

template <class T, void (T::*Member)()>
void forwardPlain(ovu::Event* e) {
    if (!ovu::isClickRelease(e)) return;
    if (auto* target = static_cast<T*>(e->userData)) (target->*Member)();
}

// The cast is unchecked, so this may be registered for key events alone. A key that seekByKey()
// refuses leaves the status untouched.
void onSeekKey(ovu::Event* e) {
    auto* k = static_cast<ovu::KeyboardEvent*>(e);
    auto* controls = static_cast<AnimatedGCODEPreviewControls*>(e->userData);
    if (controls && controls->seekByKey(k->key, k->modifiers)) e->status = ovu::kConsumed;
}

}  // namespace

// ---- stand-in elements ----

void GCodePreviewText::setPreviewText(const std::string& t) {
    text = t;
    setTextKey(t.c_str());
}

void GCodePreviewProgressBar::drawContent() {
    ovu::draw2d::setColour(0xff505050u);
    ovu::draw2d::fillRect(drawnX, drawnY, width, height);
    ovu::draw2d::setColour(fillColour);
    ovu::draw2d::fillRect(drawnX, drawnY, width * std::clamp(value, 0.f, 1.f), height);
}

// x is in the same coordinates as drawnX: with drawnX 100 and width 200, x = 150 gives 0.25 and x
// = 400 is held at 1. A bar without width yet keeps its value, which avoids a division by zero.
void GCodePreviewProgressBar::setValueFromPosition(float x) {
    if (!(width > 0)) return;
    value = std::clamp((x - drawnX) / width, 0.f, 1.f);
}

// Parts of a second are cut off, not rounded, and hours are neither padded nor wrapped: 3725999 ms
// reads 1:02:05. Even the largest 64-bit time fits the 40-byte buffers.
std::string formatPlaybackTime(uint64_t elapsedMs, uint64_t totalMs) {
    auto part = [](uint64_t ms, char* out, size_t n) {
        std::snprintf(out, n, "%" PRIu64 ":%02u:%02u", ms / 3600000u, static_cast<unsigned>(ms % 3600000u / 60000u),
                      static_cast<unsigned>(ms % 60000u / 1000u));
    };
    char a[40], b[40];
    part(elapsedMs, a, sizeof a);
    part(totalMs, b, sizeof b);
    return std::string(a) + " / " + b;
}

// ---- controls ----

AnimatedGCODEPreviewControls::AnimatedGCODEPreviewControls() = default;
AnimatedGCODEPreviewControls::~AnimatedGCODEPreviewControls() = default;

// The element pointers are copied as they are, so they still refer to the source's children.
// attach() on the target looks them up again among its own.
void AnimatedGCODEPreviewControls::copyPropertiesTo(ovu::Widget* target) const {
    ovu::Container::copyPropertiesTo(target);
    if (auto* c = dynamic_cast<AnimatedGCODEPreviewControls*>(target)) {
        c->screen = screen;
        c->progressBarContainer = progressBarContainer;
        c->progressBar = progressBar;
        c->pauseIcon = pauseIcon;
        c->playIcon = playIcon;
        c->timeText = timeText;
        c->playBackSpeedContainer = playBackSpeedContainer;
        c->playBackSpeedText = playBackSpeedText;
        c->speedIndex = speedIndex;
        c->speeds = speeds;
        c->paused = paused;
        c->speed = speed;
    }
}

std::shared_ptr<ovu::Widget> AnimatedGCODEPreviewControls::clone() const {
    auto c = std::make_shared<AnimatedGCODEPreviewControls>(*this);
    cloneChildrenInto(*c);
    return c;
}

// Playback moves the bar without touching the text, so the text is brought up to date on each
// draw.
void AnimatedGCODEPreviewControls::drawContent() { updateTimeText(); }

// Elements are looked up by name, two of them inside their containers. One that is not found stays
// null, and the code below and the other methods check for that.
void AnimatedGCODEPreviewControls::attach(GCodePreviewHost* host) {
    screen = host;
    progressBarContainer = getChild("progressBarContainer");
    auto* barParent = dynamic_cast<ovu::Container*>(progressBarContainer.get());
    progressBar = barParent ? barParent->getChild("progressBar") : nullptr;
    pauseIcon = getChild("pauseIcon");
    playIcon = getChild("playIcon");
    timeText = getChild("timeText");
    playBackSpeedContainer = getChild("playBackSpeedContainer");
    auto* speedParent = dynamic_cast<ovu::Container*>(playBackSpeedContainer.get());
    playBackSpeedText = speedParent ? speedParent->getChild("playBackSpeedText") : nullptr;
    using C = AnimatedGCODEPreviewControls;
    if (progressBarContainer) {
        ovu::HandlerList& h = progressBarContainer->handlers();
        h.add(ovu::code::Press, &forwardTouch<C, &C::seekFromPointer>, this);
        h.add(ovu::code::Move, &forwardTouch<C, &C::seekFromPointer>, this);
        // Leaving the bar counts as a move, so a captured drag goes on seeking outside it.
        h.add(ovu::code::Off, &forwardTouch<C, &C::seekFromPointer>, this);
        h.add(ovu::code::KeyDown, &onSeekKey, this);
    }
    // Starts with the whole toolpath shown. It has to follow the lookup of progressBar, or the
    // value would land in looseProgress_.
    setProgress(1.f);
    if (pauseIcon) pauseIcon->handlers().add(ovu::code::Release, &forwardPlain<C, &C::togglePlay>, this);
    if (playIcon) playIcon->handlers().add(ovu::code::Release, &forwardPlain<C, &C::togglePlay>, this);
    if (playBackSpeedContainer)
        playBackSpeedContainer->handlers().add(ovu::code::Release, &forwardPlain<C, &C::cycleSpeed>, this);
    // The texts are numbers, not translation keys: they come from here, not from the layout.
    setText(playBackSpeedText, std::to_string(speed) + "x");
    setText(timeText, formatPlaybackTime(0, 0));
    speeds = {1, 5, 10, 25, 50, 100, 200};
}

// Two kinds of bar are accepted: one that implements the progress interface itself, and a
// DraggableProgressBar reached through the member adapter. The adapter's target is set again on
// each such call, so the result should be used at once and not kept. Null means there is no usable
// bar.
PreviewProgressElement* AnimatedGCODEPreviewControls::bar() const {
    if (auto* element = dynamic_cast<PreviewProgressElement*>(progressBar.get())) return element;
    draggableBar_.target = dynamic_cast<DraggableProgressBar*>(progressBar.get());
    return draggableBar_.target ? &draggableBar_ : nullptr;
}

// The time text is refreshed first because the log line reads the position back from that widget.
void AnimatedGCODEPreviewControls::logPlayback(const char* what) {
    updateTimeText();
    logInfo("Toolpath playback %s at %s, %dx", what, elementText("timeText").c_str(), static_cast<int>(speed));
}

// Without a bar the position lives in looseProgress_, so seeking and playback work the same way.
float AnimatedGCODEPreviewControls::getProgress() const {
    const PreviewProgressElement* b = bar();
    return b ? b->getValue() : looseProgress_;
}

// The value is passed on as given; seekByKey() clamps and playbackStep() wraps before calling
// this.
void AnimatedGCODEPreviewControls::setProgress(float value) {
    if (PreviewProgressElement* b = bar())
        b->setValue(value);
    else
        looseProgress_ = value;
}

// One icon shows at a time: pause while playing, play while paused.
void AnimatedGCODEPreviewControls::showIcons(bool playing) {
    if (playIcon) playIcon->visibility = playing ? ovu::Collapsed : ovu::Visible;
    if (pauseIcon) pauseIcon->visibility = playing ? ovu::Visible : ovu::Collapsed;
}

// Sets the state and the icons only. Focus, layout and the playback tick are left to the caller.
void AnimatedGCODEPreviewControls::setPaused(bool p) {
    paused = p;
    showIcons(!p);
}

// Zero makes the next playbackStep() just note the time. Otherwise the time spent paused or
// seeking would be added to the position as one jump.
void AnimatedGCODEPreviewControls::resetPreviewTick() {
    if (screen)
        if (GCODEModelsWidget* w = screen->gcodePreviewWidget()) w->lastTick = 0;
}

// Works from the old value of paused throughout and flips it near the end, so the branches read as
// "was paused" and "was playing".
void AnimatedGCODEPreviewControls::togglePlay() {
    // The button pressed by a key hides: its twin in its place takes the focus and its ring.
    ovu::UIManager* ui = ovu::UIManager::instance();
    const std::shared_ptr<ovu::Widget> hiding = paused ? playIcon : pauseIcon, showing = paused ? pauseIcon : playIcon;
    // Has to be asked before showIcons() collapses the icon that may hold the focus.
    const bool handOver = ui && hiding && showing && ui->focusedWidgetSlot() == hiding;
    if (paused) {
        showIcons(true);
        // Pressing play at the end starts over from nothing. The threshold lies just below 1 to
        // allow for float rounding.
        if (getProgress() > 0.999999f) {
            setProgress(0.f);
            resetPreviewTick();
        }
    } else {
        showIcons(false);
        // playbackStep() leaves the tick alone while paused, so this zero is still there when play
        // is pressed again.
        resetPreviewTick();
    }
    requestLayout();
    paused = !paused;
    // The focus moves after the icons have been switched, when its new holder is visible.
    if (handOver) {
        if (ui->focusRingShown()) ui->setKeyboardFocus(showing);
        else ui->setFocus(showing);
    }
    logPlayback(paused ? "paused" : "playing");
}

// Steps through speeds and wraps after the last: 1, 5 and so on to 200, then 1 again. The list is
// filled by attach(); while it is empty nothing happens. The position is kept, as speed is just a
// factor in playbackStep().
void AnimatedGCODEPreviewControls::cycleSpeed() {
    if (speeds.empty()) return;
    speedIndex = static_cast<uint8_t>(speedIndex + 1u >= speeds.size() ? 0u : speedIndex + 1u);
    speed = speeds[speedIndex];
    setText(playBackSpeedText, std::to_string(speed) + "x");
    requestLayout();
}

// Arrows move by 1 percent, page keys by 10, Home and End go to the ends; from 0.05, Page Down
// stops at 0. A used key also pauses, so playback does not run on from the new place. The result
// tells the caller whether to consume the event.
bool AnimatedGCODEPreviewControls::seekByKey(int32_t key, int32_t modifiers) {
    // Combinations with these modifiers are refused. Caps Lock and Num Lock are not in the mask,
    // so they do not block seeking.
    if (modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
    const float at = getProgress();
    float to = at;
    switch (key) {
        case SDLK_LEFT: case SDLK_DOWN: to -= 0.01f; break;
        case SDLK_RIGHT: case SDLK_UP: to += 0.01f; break;
        case SDLK_PAGEDOWN: to -= 0.1f; break;
        case SDLK_PAGEUP: to += 0.1f; break;
        case SDLK_HOME: to = 0.f; break;
        case SDLK_END: to = 1.f; break;
        default: return false;
    }
    setProgress(std::clamp(to, 0.f, 1.f));
    setPaused(true);
    resetPreviewTick();
    logPlayback("moved");
    return true;
}

// A press captures the pointer, jumps to it and pauses. Later moves count only while the container
// holds that capture, so hovering over the bar does not seek. Playback stays paused after the
// drag.
void AnimatedGCODEPreviewControls::seekFromPointer(ovu::TouchEvent& e) {
    PreviewProgressElement* b = bar();
    if (e.code == ovu::code::Press) {
        e.capture();
        if (b) b->setValueFromPosition(static_cast<float>(e.x));
        setPaused(true);
        resetPreviewTick();
        logPlayback("moved");
    } else if ((e.code == ovu::code::Move || e.code == ovu::code::Off) && e.isCapturedBy(progressBarContainer.get())) {
        if (b) b->setValueFromPosition(static_cast<float>(e.x));
        resetPreviewTick();
    }
}

// For a print of 100 seconds at progress 0.25 the text is 0:00:25 / 0:01:40. Without a model the
// text stays as it was.
void AnimatedGCODEPreviewControls::updateTimeText() {
    GCODEModelsWidget* w = screen ? screen->gcodePreviewWidget() : nullptr;
    if (!w || !w->model) return;
    const double seconds = w->model->printTime;
    // Milliseconds in 64 bits; a broken estimate shows as 0, an absurd one is capped (about 292 million years).
    const double totalD = seconds > 0 ? std::min(seconds * 1000.0, 9.2e18) : 0.0;
    const uint64_t total = static_cast<uint64_t>(totalD);
    const double progress = std::clamp(static_cast<double>(getProgress()), 0.0, 1.0);
    const uint64_t elapsed = static_cast<uint64_t>(progress * static_cast<double>(total));
    setText(timeText, formatPlaybackTime(elapsed, total));
}

void AnimatedGCODEPreviewControls::clearTime() {
    setPaused(true);
    setProgress(0.f);
    // Written directly because updateTimeText() changes nothing when there is no model.
    setText(timeText, formatPlaybackTime(0, 0));
}

// The preview's own text interface is tried first, then a keyed text. A null or other kind of
// widget is skipped, so callers need not check.
void AnimatedGCODEPreviewControls::setText(const std::shared_ptr<ovu::Widget>& w, const std::string& text) {
    if (auto* t = dynamic_cast<PreviewTextElement*>(w.get()))
        t->setPreviewText(text);
    else if (auto* k = dynamic_cast<ovu::TextKeyed*>(w.get()))
        k->setTextKey(text.c_str());
}

// Names other than "timeText" select the speed text. The result is empty if that widget is null or
// has no keyed text.
std::string AnimatedGCODEPreviewControls::elementText(const char* name) const {
    const std::string n(name);
    const std::shared_ptr<ovu::Widget>& w = n == "timeText" ? timeText : playBackSpeedText;
    if (auto* k = dynamic_cast<ovu::TextKeyed*>(w.get())) return k->shownText();
    return {};
}

// ---- preview widget ----

GCODEModelsWidget::GCODEModelsWidget() {
    static const uint32_t kDefaultColours[4] = {0xff222222u, 0u, 0xff888888u, 0xff0000ffu};
    // A default bed, so there is a grid to draw before setBed() gives the real one.
    grid = makeGrid(0, {0, 0, 0}, {65, 65, 130}, kDefaultColours);
    updateViewRotation();
    using W = GCODEModelsWidget;
    handlers().add(ovu::code::Release, &forwardTouch<W, &W::onPointerRelease>, this);
    handlers().add(ovu::code::Move, &forwardTouch<W, &W::onPointerMove>, this);
    handlers().add(ovu::code::Wheel, &forwardTouch<W, &W::onWheel>, this);
}

GCODEModelsWidget::~GCODEModelsWidget() {
    grid.reset();
    model.reset();
}

// controls is a raw pointer into this widget's children and may be null; its uses here check for
// that.
void GCODEModelsWidget::attach(GCodePreviewHost* host) {
    screen = host;
    controls = findChildRaw<AnimatedGCODEPreviewControls>("GCODEpreviewControls");
    if (controls) controls->attach(host);
}

// The angles are in radians. A negative distance pushes the scene away from the eye, so -80 puts
// it 80 units in front.
void GCODEModelsWidget::resetView() {
    tilt = -0.8f;
    turn = 0.f;
    updateViewRotation();
    pan = {0, 0, 0};
    distance = -80.f;
}

// The fit is only requested here, because it needs the widget's size and a finished model;
// drawContent() carries it out. Showing the same model again keeps the view the user has set. The
// comparison must come before the move.
void GCODEModelsWidget::showModel(std::shared_ptr<GCODEModelsContainer> toolpath) {
    if (toolpath != model) fitPending_ = true;
    model = std::move(toolpath);
}

// Sets pan and distance so the toolpath's box fills the view at the present turn and tilt. False
// means it could not be done yet, and drawContent() tries again on the next frame.
bool GCODEModelsWidget::fitView(float viewWidth, float viewHeight) {
    if (!model || !model->ready || !(viewWidth > 0) || !(viewHeight > 0)) return false;
    Vec3 low, high;
    {
        // A loader may hold the mutex for long, so the UI thread does not wait. The box is copied
        // so the lock can be dropped before the arithmetic.
        std::unique_lock<std::mutex> lock(model->mutex, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        low = model->low, high = model->high;
    }
    // An empty box has low above high and is refused here, as is one with NaN in it.
    if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z)) return false;
    updateViewRotation();
    // The rotation the toolpath is drawn with (Z up turned to Y up, then the camera's turn and
    // tilt), without translation.
    const Matrix34 turned = tiltAboutX(kPi / 2).multiply(viewMatrix);
    // drawContent() moves the grid's origin to zero before rotating, so the centre has to be
    // measured from the same origin.
    const Vec3 origin = grid ? grid->origin : Vec3{};
    const Vec3 centre{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
    const Vec3 onAxis = turned.transformDirection(centre - origin);
    pan = {-onAxis.x, -onAxis.y, -onAxis.z};
    // The projection (gfxSetPerspective with 800) shows half of the view's pixels / 800 of the
    // depth either side of the axis; a tenth is kept free round the toolpath. The playback
    // controls lie over the view's foot: below the axis only the rows above them count.
    const float covered =
        controls && controls->visibility != ovu::Collapsed && controls->height < viewHeight / 2 ? controls->height : 0.f;
    const float margin = 1.1f;
    // In a view 800 pixels wide spreadX is 800 / 1600 / 1.1, about 0.4545, so a corner 20 units to
    // the side needs a depth of 44.
    const float spreadX = viewWidth / 1600.f / margin, spreadUp = viewHeight / 1600.f / margin,
                spreadDown = (viewHeight / 2 - covered) / 800.f / margin;
    // 80 is the closest the fit goes, so a tiny print is not blown up. The largest need of the
    // eight corners wins; q.z + 10 keeps each of them at least 10 units before the eye, beyond the
    // near plane at 1.
    float back = 80.f;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 c{corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z};
        const Vec3 q = turned.transformDirection(c - centre);
        // Eye depth of the corner is back - q.z.
        back = std::max({back, std::fabs(q.x) / spreadX + q.z, (q.y > 0 ? q.y / spreadUp : -q.y / spreadDown) + q.z,
                         q.z + 10.f});
    }
    distance = -back;
    return true;
}

// The host may replace the default colours; without a host they stand.
void GCODEModelsWidget::setBed(int kind, const Vec3& origin, const Vec3& size) {
    uint32_t colours[4] = {0xff222222u, 0u, 0xff888888u, 0xff0000ffu};
    if (screen) screen->canvasGridColours(colours);
    grid = makeGrid(kind, origin, size, colours);
}

void GCODEModelsWidget::pausePlayback() {
    if (controls) controls->setPaused(true);
}

void GCODEModelsWidget::setPlaybackProgress(float value) {
    if (controls) controls->setProgress(value);
}

// The turn is applied before the tilt, so the tilt stays about the screen's horizontal axis
// however far the model is turned. Translation is left at zero, as fitView() needs the bare
// rotation; drawContent() adds pan and distance.
void GCODEModelsWidget::updateViewRotation() {
    viewMatrix = turnAboutY(turn).multiply(tiltAboutX(tilt));
    viewMatrix.setTranslation({0, 0, 0});
}

// Button bit 4 rotates, 50 pixels to a radian, and bit 2 pans. The first move of a drag just
// records the pointer, so the view does not jump. With both bits down the rotation has already
// updated lastPointer, so the pan adds nothing.
void GCODEModelsWidget::onPointerMove(ovu::TouchEvent& e) {
    const float x = static_cast<float>(e.x), y = static_cast<float>(e.y);
    if (e.buttons & 4) {
        if (!dragging) dragging = true, lastPointer = {x, y};
        const float dTurn = (x - lastPointer.x) / 50.f, dTilt = (y - lastPointer.y) / 50.f;
        turn -= dTurn;
        tilt -= dTilt;
        lastPointer = {x, y};
        if (dTurn != 0.f || dTilt != 0.f) updateViewRotation();
    }
    if (e.buttons & 2) {
        if (!dragging) dragging = true, lastPointer = {x, y};
        updateViewRotation();
        // Matches the perspective of 800: at distance -80 the factor is 0.1, so 10 pixels move the
        // model 1 unit and a point at that depth follows the pointer.
        const float k = distance / -800.f;
        pan.x += (x - lastPointer.x) * k;
        pan.y += (lastPointer.y - y) * k;
        lastPointer = {x, y};
    }
}

void GCODEModelsWidget::onPointerRelease(ovu::TouchEvent&) { dragging = false; }

// One step forward brings the view 20 units nearer, for example from -80 to -60.
void GCODEModelsWidget::onWheel(ovu::TouchEvent& e) { distance += e.wheelDelta * 20.f; }

// Adds the time since the last frame as a share of the estimated print time, multiplied by the
// speed. With an hour's print at 50x, 16 ms add 16 / 3600000 * 50, about 0.00022. Past the end it
// starts again from 0, and a print time that is not positive holds it at 0.
void GCODEModelsWidget::playbackStep() {
    if (!controls || controls->paused || !model) return;
    const int64_t now = static_cast<int64_t>(platform::clock().now());
    if (lastTick != 0) {
        float progress = controls->getProgress();
        const double total = model->printTime * 1000.0;
        if (total > 0 && std::isfinite(total))
            progress += static_cast<float>(static_cast<double>(now - lastTick) / total * controls->speed);
        if (progress > 1.f) progress = 0.f;
        if (!(model->printTime > 0)) progress = 0.f;
        controls->setProgress(progress);
    }
    lastTick = now;
}

// Sets up the GL state, then fits, advances playback and draws. Lights and matrices must be in
// place before drawToolpathPicture(), which reads them back from GL, and 2D state is restored at
// the end.
void GCODEModelsWidget::drawContent() {
    uint8_t bg[4] = {static_cast<uint8_t>(backgroundColour), static_cast<uint8_t>(backgroundColour >> 8),
                     static_cast<uint8_t>(backgroundColour >> 16), static_cast<uint8_t>(backgroundColour >> 24)};
    widgetViewport(*this);
    // A clear ignores the viewport, so the scissor has to limit it. If one is already on, a
    // parent's clip is in force and is kept.
    const GLboolean scissorOn = glIsEnabled(GL_SCISSOR_TEST);
    // Clear only the widget's rectangle (within any clip already set).
    if (!scissorOn) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(drawnX), gfxScreenHeight() - static_cast<GLint>(drawnY + height),
                  static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    }
    gfxSetClearColour(bg[0], bg[1], bg[2], bg[3]);
    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!scissorOn) glDisable(GL_SCISSOR_TEST);

    gfxSetFarNear(2500.f, 1.f);
    gfxSetPerspective(800.f);
    gfxApplyLightColour(1, 0);
    gfxApplyLightColour(1, 1);
    gfxSetLightDirection(1, {0.2f, 0.5f, -0.3f});
    glEnable(GL_LIGHT1);
    gfxLightingOn();
    // The mode is set before colour material is enabled, or the current colour would first go into
    // whichever material property was chosen before.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);

    // Comes before the translation is set, because a successful fit changes pan and distance.
    if (fitPending_ && fitView(width, height)) fitPending_ = false;
    viewMatrix.setTranslation({pan.x, pan.y, pan.z + distance});
    const Matrix34 zUp = tiltAboutX(kPi / 2).multiply(viewMatrix);
    gfxSetModelMatrix(zUp);
    playbackStep();
    // The bed lies below every move: seen from above the toolpath covers it, from below the
    // reverse, so the kept picture goes over the grid or under it.
    PictureResult picture = PictureResult::kNothing;
    bool fromAbove = true;
    if (model) {
        Matrix34 shift;
        if (grid) shift.setTranslation(-grid->origin);
        // Has to precede eyeAboveBed(), which looks at the current model-view matrix.
        gfxSetModelMatrix(shift.multiply(zUp));
        const float progress = controls ? controls->getProgress() : 1.f;
        fromAbove = GCODEModelsContainer::eyeAboveBed();
        picture = drawToolpathPicture(progress * 100.f, fromAbove);
        // Direct drawing is the fallback when there is no picture buffer. A model that is loading
        // or locked gives kNothing and just leaves the grid.
        if (picture == PictureResult::kUnavailable) model->draw(progress * 100.f);
    }
    gfxFlush();
    gfxLightingOff();
    glDisable(GL_COLOR_MATERIAL);
    if (picture == PictureResult::kDrawn && !fromAbove) picture_->composite();
    gfxSetModelMatrix(viewMatrix);
    if (grid) grid->draw(gridEdgeClearance, screen ? screen->getPrintPanelBedClearance() : 0.f, false, true);
    if (picture == PictureResult::kDrawn && fromAbove) picture_->composite();
    glDisable(GL_LIGHT1);
    back2d();
}

namespace {

// Copies raw bytes, so T should be a plain type without padding. Floats are thereby compared by
// bits: 0 and -0 differ, which costs a redraw and nothing else.
template <class T>
void appendBytes(std::vector<uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// Only the part of the picture where the model's box lands on screen is resolved and laid over
// (plus two pixels for the edges' samples); all of it when the box reaches behind the eye.
void pictureRegion(platform::PictureBuffer& picture, const GCODEModelsContainer& model, const GLfloat mv[16],
                   const GLfloat pr[16]) {
    const int w = picture.width(), h = picture.height();
    // Starts from the whole picture, so the early returns below leave a valid region.
    picture.setRegion(0, 0, w, h);
    if (!(model.low.x <= model.high.x && model.low.y <= model.high.y && model.low.z <= model.high.z)) return;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int corner = 0; corner < 8; ++corner) {
        const float p[4] = {corner & 1 ? model.high.x : model.low.x, corner & 2 ? model.high.y : model.low.y,
                            corner & 4 ? model.high.z : model.low.z, 1.f};
        float eye[4], clip[4];
        // GL matrices are stored by columns: element 4 + r is row r of the second column.
        for (int r = 0; r < 4; ++r) eye[r] = mv[r] * p[0] + mv[4 + r] * p[1] + mv[8 + r] * p[2] + mv[12 + r] * p[3];
        for (int r = 0; r < 4; ++r)
            clip[r] = pr[r] * eye[0] + pr[4 + r] * eye[1] + pr[8 + r] * eye[2] + pr[12 + r] * eye[3];
        // At or behind the eye the division by w would mirror the corner or blow it up.
        if (!(clip[3] > 1e-6f)) return;
        // Maps -1 to 1 onto the picture's pixels: 0.5 in a picture 800 wide lands at 600.
        const float sx = (clip[0] / clip[3] + 1.f) * 0.5f * static_cast<float>(w),
                    sy = (clip[1] / clip[3] + 1.f) * 0.5f * static_cast<float>(h);
        x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
    }
    // Written as a negated test so that NaN also keeps the whole picture, and huge extents do not
    // reach the casts to int.
    if (!(x1 - x0 < 1e6f && y1 - y0 < 1e6f)) return;
    picture.setRegion(static_cast<int>(std::floor(x0)) - 2, static_cast<int>(std::floor(y0)) - 2,
                      static_cast<int>(std::ceil(x1)) + 2, static_cast<int>(std::ceil(y1)) + 2);
}

}  // namespace

// Brings the kept picture up to the wanted share, redrawing as little as it can. The model must
// not be null. kDrawn is also returned for a part-finished picture; pictureWhole_ tells the two
// apart.
GCODEModelsWidget::PictureResult GCODEModelsWidget::drawToolpathPicture(float percent, bool fromAbove) {
    pictureWhole_ = true;
    if (!model->ready) return PictureResult::kNothing;
    std::unique_lock<std::mutex> lock(model->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return PictureResult::kNothing;
    if (!picture_) picture_ = std::make_unique<platform::PictureBuffer>();
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const bool fresh = picture_->prepare(viewport[2], viewport[3], platform::PictureBuffer::samplesOfBoundBuffer());
    if (!picture_->valid()) return PictureResult::kUnavailable;

    // Everything the picture depends on but the share shown.
    std::vector<uint8_t> key;
    key.reserve(320);
    appendBytes(key, model.get());
    appendBytes(key, model->generation);
    appendBytes(key, model->pointCount);
    appendBytes(key, model->blocks.size());
    // The bytes up to here identify the toolpath, those after it the view. The staging decision
    // below compares just the first part.
    const size_t toolpathPart = key.size();
    appendBytes(key, fromAbove);
    appendBytes(key, picture_->width());
    appendBytes(key, picture_->height());
    GLfloat modelView[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    appendBytes(key, modelView);
    appendBytes(key, projection);
    for (GLenum light : {GL_LIGHT0, GL_LIGHT1})
        for (GLenum what : {GL_AMBIENT, GL_DIFFUSE, GL_POSITION}) {
            GLfloat v[4] = {};
            glGetLightfv(light, what, v);
            appendBytes(key, v);
        }

    // percent is left out of the key because a larger share only adds points. With 500 points of a
    // block drawn, a count of 600 adds 100, while 400 needs a fresh start, as drawn points cannot
    // be taken back.
    const std::vector<uint32_t> counts = toolpathDrawCounts(model->blockSizes(), model->pointCount, percent);
    // The sizes are compared first because the loop indexes pictureDone_ by the blocks in counts.
    bool reset = fresh || key != pictureKey_ || pictureDone_.size() != counts.size();
    for (size_t i = 0; !reset && i < counts.size(); ++i) reset = pictureDone_[i].end > counts[i];  // the share went back
    bool whole = !reset && GCODEModelsContainer::allDrawn(counts, pictureDone_);
    if (reset) {
        // Only a new toolpath comes up in stages; a new view of one already shown is drawn whole
        // at once, so a turning camera never shows part of it.
        pictureStaged_ = fresh || pictureKey_.size() < toolpathPart ||
                         !std::equal(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(toolpathPart), pictureKey_.begin());
        // Replaced only after the comparison above, which needs the old key.
        pictureKey_ = std::move(key);
        pictureDone_ = GCODEModelsContainer::noneDrawn(counts, fromAbove);
        pictureRegion(*picture_, *model, modelView, projection);
    }
    if (!whole) {
        picture_->beginDrawing();
        if (reset) picture_->clear();
        const GLboolean blend = glIsEnabled(GL_BLEND);
        glDisable(GL_BLEND);
        if (reset) pictureSpentMs_ = 0;
        // A staged picture's first frame shows soon, in small pieces; each later one may take
        // twice what the picture has cost so far, in whole blocks (a flush costs a software
        // renderer a few milliseconds), so a large picture takes a few frames more, not many.
        const bool first = pictureStaged_ && pictureSpentMs_ == 0;
        // With pictureBudgetMs at 10 and frames that use just their budget, successive frames get
        // 10, 20 and 60 ms. A budget of 0 means one piece per frame.
        const uint64_t budget = pictureBudgetMs == 0 ? 0 : std::max<uint64_t>(pictureBudgetMs, 2 * pictureSpentMs_);
        const uint64_t start = platform::clock().now();
        // The callback is asked after a piece is drawn, so even a spent budget makes progress in
        // each frame. Unstaged pictures go on to the end in this one call.
        whole = model->drawMore(counts, pictureDone_, fromAbove, first ? 256 : kToolpathBlockLimit / 10, [&] {
            if (!pictureStaged_) return true;
            if (budget == 0) return false;
            glFinish();  // what the renderer has really done, not what it was given
            return platform::clock().now() - start < budget;
        });
        pictureSpentMs_ += platform::clock().now() - start;
        if (whole) pictureStaged_ = false;  // the share shown grows or goes back in one frame
        if (blend) glEnable(GL_BLEND);
        picture_->endDrawing();
    }
    pictureWhole_ = whole;
    if (!whole)
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestFrameSoon();
    return PictureResult::kDrawn;
}

// ---- turntable ----

ModelPreview::ModelPreview() : material(std::make_shared<CIwMaterial>()) {}
ModelPreview::~ModelPreview() = default;

void ModelPreview::drawContent() {
    if (!screen) return;
    widgetViewport(*this);
    gfxSetFarNear(2500.f, 1.f);
    gfxSetPerspective(800.f);
    gfxLightingOn();
    // Only depth is cleared, so what is already on screen stays as the background.
    glClear(GL_DEPTH_BUFFER_BIT);
    work[0] = turnAboutY(spin);
    work[1] = tiltAboutX(tilt);
    work[2] = work[0].multiply(work[1]);
    // Moves the meshes 400 units away from the eye after turning and tilting them about their own
    // origin.
    work[2].setTranslation(work[2].translation() + Vec3{0, 0, -400});
    gfxSetMaterial(material.get());
    MeshPool& pool = MeshPool::instance();
    // A negative firstMesh is treated as 0; one past the end draws nothing.
    for (size_t i = static_cast<size_t>(std::max(firstMesh, 0)); i < pool.meshes.size(); ++i) {
        gfxSetModelMatrix(work[2]);
        drawMesh(pool.meshes[i], GL_TRIANGLES);
    }
    // The step is in radians per drawn frame, so the speed follows the frame rate; a full turn
    // takes about 628 frames.
    spin += 0.01f;
    if (spin >= 360.f) spin = 0.f;
    gfxFlush();
    gfxLightingOff();
    gfxSetMaterial(nullptr);
    back2d();
}

// ---- registration ----

void registerGCodePreviewWidgets() {
    ovu::registerWidgetFactory<GCODEModelsWidget>("GCODEModelsWidget");
    ovu::registerWidgetFactory<ModelPreview>("ModelPreview");
}

void registerAnimatedGCODEPreviewControls() {
    ovu::registerWidgetFactory<AnimatedGCODEPreviewControls>("AnimatedGCODEPreviewControls");
}

void registerGCodePreviewStandIns() {
    ovu::registerWidgetFactory<GCodePreviewText>("GCodePreviewText");
    ovu::registerWidgetFactory<GCodePreviewProgressBar>("GCodePreviewProgressBar");
}

// Builds the controls in code, with the names and nesting that the attach() methods look up; a
// renamed or moved element would not be found. Handlers come later, from attach().
std::shared_ptr<AnimatedGCODEPreviewControls> makeStandInPreviewControls() {
    auto c = std::make_shared<AnimatedGCODEPreviewControls>();
    c->name = "GCODEpreviewControls";
    auto named = [](std::shared_ptr<ovu::Widget> w, const char* n) {
        w->name = n;
        return w;
    };
    auto pause = named(std::make_shared<ovu::Widget>(), "pauseIcon");
    pause->backgroundColour = 0xff2080e0u;
    // Play visible and pause collapsed is the paused state, as showIcons(false) would set it.
    pause->visibility = ovu::Collapsed;
    auto play = named(std::make_shared<ovu::Widget>(), "playIcon");
    play->backgroundColour = 0xff30b030u;
    c->addChild(pause);
    c->addChild(play);
    auto barBox = std::make_shared<ovu::Container>();
    barBox->name = "progressBarContainer";
    barBox->addChild(named(std::make_shared<GCodePreviewProgressBar>(), "progressBar"));
    c->addChild(barBox);
    c->addChild(named(std::make_shared<GCodePreviewText>(), "timeText"));
    auto speedBox = std::make_shared<ovu::Container>();
    speedBox->name = "playBackSpeedContainer";
    speedBox->addChild(named(std::make_shared<GCodePreviewText>(), "playBackSpeedText"));
    c->addChild(speedBox);
    return c;
}

}  // namespace printing
