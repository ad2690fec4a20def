#pragma once
// The progress page of the library side panel: one message and a cancel button whose release
// raises the panel's action event (code 0).
#include <memory>

#include "ovu/container.h"

class CloudMainWindow;

namespace ovu {
class TextLabel;
}

class CloudProgressPanel : public ovu::Container {
public:
    std::shared_ptr<ovu::Widget> clone() const override;
    bool attach(CloudMainWindow* window);
    // The key's translation, or the key itself when it has none.
    void setMessage(const char* key);
    ovu::TextLabel* messageLabel = nullptr;
};
