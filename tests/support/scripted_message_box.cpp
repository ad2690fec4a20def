/*
 * Registers itself as the platform's message box provider and answers boxes from a queue the test
 * fills; one mutex guards both that queue and the record of boxes shown.
 */
#include "scripted_message_box.h"

#include <gtest/gtest.h>

ScriptedMessageBoxes::ScriptedMessageBoxes() { platform::setMessageBoxProvider(this); }

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    // Unregistered before the lock is taken and the leftover answers are checked.
    platform::setMessageBoxProvider(nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " expected message box(es) never shown";
}

void ScriptedMessageBoxes::expectBox(int pressedId) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(pressedId);
}

int ScriptedMessageBoxes::show(const platform::MessageBoxRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the queue is checked, so an unexpected box appears in shown() too.
    shown_.push_back({request.icon, request.title, request.message, request.buttons, request.parent});
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected message box \"" << request.title << "\": " << request.message;
        return -1;
    }
    int id = answers_.front();
    answers_.pop_front();
    return id;
}

std::vector<ScriptedMessageBoxes::Shown> ScriptedMessageBoxes::shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}
