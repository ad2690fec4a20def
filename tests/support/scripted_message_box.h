#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

// Answers message boxes from a queue and records each one; installed for its lifetime.
// A box with no queued answer fails the test and returns -1; answers left unused at the
// end fail it too. Never blocks.
class ScriptedMessageBoxes : public platform::MessageBoxProvider {
public:
    struct Shown {
        platform::MessageBoxIcon icon;
        std::string title;
        std::string message;
        std::vector<platform::MessageBoxButton> buttons;
        SDL_Window* parent = nullptr;  // the window the box is shown over
    };

    ScriptedMessageBoxes();
    ~ScriptedMessageBoxes() override;
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    // Queues the id the next box answers with.
    void expectBox(int pressedId);
    int show(const platform::MessageBoxRequest& request) override;
    std::vector<Shown> shown() const;

private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<Shown> shown_;
};
