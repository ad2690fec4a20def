/*
 * Connects one process-wide tween manager to the UI runtime: installTweenHooks() sets one hook
 * that advances it by the milliseconds since its last call, and one that runs the tooltip's fade
 * through it.
 */
#include "ovu/tween_runtime.h"

#include <memory>

#include "ovu/ui_manager.h"
#include "ovu/widget.h"

namespace ovu {

namespace {

struct TweenClock {
    bool started = false;
    uint64_t last = 0;
};

std::shared_ptr<IwTween::CTween>& toolTipTween() {
    static std::shared_ptr<IwTween::CTween> t;
    return t;
}

}  // namespace

IwTween::TweenManager& toolkitTweens() {
    static IwTween::TweenManager manager;
    return manager;
}

void installTweenHooks(UIManager& ui) {
    auto clock = std::make_shared<TweenClock>();
    ui.hooks().stepTweens = [clock](uint64_t now) {
        // The first call, or a clock that hasn't advanced, steps by 0 instead of by a huge
        // unsigned difference.
        const uint64_t elapsed = clock->started && now > clock->last ? now - clock->last : 0;
        clock->started = true;
        clock->last = now;
        return toolkitTweens().update(static_cast<float>(elapsed) / 1000.f);
    };
    ui.hooks().toolTipFade = [](Widget* tip, bool start) {
        auto& running = toolTipTween();
        if (running) running->cancel();
        running.reset();
        if (!tip || !start) return;
        // The tween holds this weakly, so tip dying ends the fade before opacity is written.
        std::shared_ptr<Widget> target = tip->weakSelf().lock();
        tip->opacity = 0.f;
        toolkitTweens().tween(running, 0.4f,
                              {IwTween::tweenTo(&tip->opacity, 1.0), IwTween::TweenItem::targetWidget(&target)});
    };
}

}  // namespace ovu
