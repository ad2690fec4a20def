#pragma once
// Scripted input for the gallery: one step per line, "#" starts a comment.
//   press X Y [right]   move X Y   release X Y [right]
//   key NAME [ctrl] [shift] [alt]  (SDL key names: "Return", "A", "Left")
//   text UTF-8...       advance MS  (moves the gallery clock and steps the tweens)   frame
//   push NAME TEXT...   (pushes a crumb onto the breadcrumbs bar of that name)
//   expand NAME CHILD   (opens the drawer of that name with its child CHILD as content, animated)
//   wheel X Y STEPS     (the pointer moves to X Y, then the wheel turns; positive is away from the user)
//   disable NAME        (every widget of that name is disabled)
//   focus NAME          (the first widget of that name takes the keyboard focus)
#include <cstdint>
#include <string>
#include <vector>

struct GalleryStep {
    enum Kind { Press, Move, Release, Key, Text, Advance, Frame, Push, Expand, Wheel, Disable, Focus } kind = Frame;
    int x = 0, y = 0;
    bool right = false;
    std::string text;      // key name, typed text or pushed crumb
    std::string target;    // widget name (push, expand, disable, focus)
    int steps = 0;         // wheel
    uint16_t modifiers = 0;  // SDL KMOD_ bits
    uint32_t ms = 0;
};

// Parses a script; false with the line number and reason in error on a malformed line.
bool parseGalleryScript(const std::string& script, std::vector<GalleryStep>& steps, std::string& error);
