#pragma once
// Property animation: tweens move variables towards target values over a duration, shaped by
// an easing function, once, looped or back and forth, after an optional delay.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "ovu/events.h"

namespace ovu {
class Widget;
}

namespace IwTween {

class CTween;
class TweenManager;

using EasingFunction = float (*)(float progress, float parameter);
using TweenCallback = void (*)(CTween*);

// Value kinds and options, by their codes.
enum TweenCode : int32_t {
    TweenBool = 256,
    TweenInt8 = 257,
    TweenUInt8 = 258,
    TweenInt16 = 259,
    TweenUInt16 = 260,
    TweenInt32 = 261,
    TweenUInt32 = 262,
    TweenFloat = 263,
    TweenFromValues = 264,
    TweenModeSingle = 265,
    TweenModeLoop = 266,
    TweenModeYoyo = 267,
    TweenDelay = 268,
    TweenRelative = 269,
    TweenEasing = 270,
    TweenEasingParam = 271,
    TweenOnStart = 272,
    TweenOnComplete = 273,
    TweenTarget = 274,
    TweenEnd = 275,
};

// One entry of a tween's item list: a value (kind, variable, end value) or an option.
struct TweenItem {
    int32_t code = TweenEnd;
    void* variable = nullptr;
    double number = 0;  // end value, delay or easing parameter
    EasingFunction easing = nullptr;
    TweenCallback callback = nullptr;
    const std::shared_ptr<ovu::Widget>* target = nullptr;

    static TweenItem value(int32_t kind, void* variable, double end) { return {kind, variable, end}; }
    static TweenItem option(int32_t code) { return {code}; }
    static TweenItem delay(double seconds) { return {TweenDelay, nullptr, seconds}; }
    static TweenItem easingParam(double p) { return {TweenEasingParam, nullptr, p}; }
    static TweenItem easeWith(EasingFunction f) { return {TweenEasing, nullptr, 0, f}; }
    static TweenItem onStart(TweenCallback cb) { return {TweenOnStart, nullptr, 0, nullptr, cb}; }
    static TweenItem onComplete(TweenCallback cb) { return {TweenOnComplete, nullptr, 0, nullptr, cb}; }
    static TweenItem targetWidget(const std::shared_ptr<ovu::Widget>* w) {
        return {TweenTarget, nullptr, 0, nullptr, nullptr, w};
    }
};

// Typed value items: the kind follows from the variable's type.
inline TweenItem tweenTo(bool* v, int end) { return TweenItem::value(TweenBool, v, end); }
inline TweenItem tweenTo(int8_t* v, int end) { return TweenItem::value(TweenInt8, v, end); }
inline TweenItem tweenTo(uint8_t* v, int end) { return TweenItem::value(TweenUInt8, v, end); }
inline TweenItem tweenTo(int16_t* v, int end) { return TweenItem::value(TweenInt16, v, end); }
inline TweenItem tweenTo(uint16_t* v, int end) { return TweenItem::value(TweenUInt16, v, end); }
inline TweenItem tweenTo(int32_t* v, int end) { return TweenItem::value(TweenInt32, v, end); }
inline TweenItem tweenTo(uint32_t* v, int end) { return TweenItem::value(TweenUInt32, v, end); }
inline TweenItem tweenTo(float* v, double end) { return TweenItem::value(TweenFloat, v, end); }

struct TweenValue {
    int32_t kind = TweenFloat;
    void* variable = nullptr;
    uint32_t end = 0;    // the kind's value in the low bytes (float: its bits)
    uint32_t start = 0;  // filled when the tween starts
};

class CTween {
public:
    float duration = 1.f;
    float delay = 0.f;
    bool relative = false;
    int32_t mode = TweenModeSingle;
    EasingFunction easing;
    float easingParam = 0.f;
    TweenCallback onStart = nullptr;
    TweenCallback onComplete = nullptr;
    bool hasTarget = false;
    std::weak_ptr<ovu::Widget> target;
    float elapsed = 0.f;
    bool towardsCurrent = true;
    bool cancelled = false;
    bool finished = false;
    bool started = false;
    int32_t completedCycles = 0;
    // Set: the manager passes the tween over (no time, no writes, not running).
    bool paused = false;
    std::vector<TweenValue> values;
    TweenManager* manager = nullptr;

    CTween();
    // Stops at once and leaves the manager; no callback or event, the variables keep their values.
    void cancel();
    // One step; true asks the manager to drop the tween.
    bool update(float seconds);

private:
    void deliver(int32_t code);
    void captureStartValues();
    void writeValues(float v);
};

class TweenManager {
public:
    TweenManager() = default;
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;
    ~TweenManager();

    // Creates a tween from the items (read in order) and appends it; it runs from the next step.
    std::shared_ptr<CTween>& tween(std::shared_ptr<CTween>& out, float duration, std::initializer_list<TweenItem> items);
    // Steps every tween; true when a tween that had already started was stepped.
    bool update(float seconds);
    void cancelAll();
    size_t size() const { return tweens_.size(); }
    void remove(CTween* t);

private:
    std::vector<std::shared_ptr<CTween>> tweens_;
};

// Sent to a tween's target: "TWEE" when it starts, "UWEE" at the end of every cycle.
class TweenEvent : public ovu::Event {
public:
    explicit TweenEvent(int32_t c) : ovu::Event(c) {}
    CTween* tween = nullptr;
};

float easeLinear(float t, float p);
float easeOne(float t, float p);
float easeZero(float t, float p);
float easePowerIn(float t, float p);
float easeRoot(float t, float p);
float easePowerInOut(float t, float p);
float easeSineIn(float t, float p);
float easeSineOut(float t, float p);
float easeSineInOut(float t, float p);
float easeExpoIn(float t, float p);
float easeExpoOut(float t, float p);
float easeExpoInOut(float t, float p);
float easeBackIn(float t, float p);
float easeBackOut(float t, float p);
float easeBackInOut(float t, float p);
float easeBounceOut(float t, float p);
float easeBounceIn(float t, float p);
float easeBounceInOut(float t, float p);
float easeBounceReverse(float t, float p);
float easeElasticIn(float t, float p);
float easeElasticOut(float t, float p);
float easeElasticInOut(float t, float p);

}  // namespace IwTween
