#pragma once
// The toolkit's tween manager and the runtime hooks that run on it: the per-pass tween step
// and the tooltip's 0.4 s fade-in.
#include "ovu/tween.h"

namespace ovu {

class UIManager;

IwTween::TweenManager& toolkitTweens();
// Sets the runtime's stepTweens and toolTipFade hooks.
void installTweenHooks(UIManager& ui);

}  // namespace ovu
