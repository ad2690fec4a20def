/*
 * Turns script text into a list of steps, line by line and then word by word. Each line starts
 * from a default step, its first word picks the branch that fills the fields, and the finished
 * step is appended. The first malformed line ends the parse with its number and a reason, while
 * steps from earlier lines stay in the vector, which is not cleared on entry.
 */
#include "gallery_events.h"

#include <SDL.h>

#include <charconv>
#include <sstream>

namespace {

// Accepts a string only if the number uses all of it: "-3" passes, while "12px", "+5" and an empty
// string fail.
bool toInt(const std::string& s, int& out) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

bool parseGalleryScript(const std::string& script, std::vector<GalleryStep>& steps, std::string& error) {
    std::istringstream in(script);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // A line that begins with "text" keeps its '#', so "text #1" types "#1".
        if (size_t h = line.find('#'); h != std::string::npos && line.compare(0, 4, "text") != 0) line.erase(h);
        std::istringstream words(line);
        std::string verb;
        // Blank and comment-only lines yield no step, but n has already counted them, so reported
        // numbers match the script.
        if (!(words >> verb)) continue;
        GalleryStep s;
        auto fail = [&](const char* why) {
            error = "line " + std::to_string(n) + ": " + why;
            return false;
        };
        if (verb == "press" || verb == "move" || verb == "release") {
            s.kind = verb == "press" ? GalleryStep::Press : verb == "move" ? GalleryStep::Move : GalleryStep::Release;
            std::string x, y, extra;
            if (!(words >> x >> y) || !toInt(x, s.x) || !toInt(y, s.y)) return fail("needs X Y");
            if (words >> extra) {
                if (extra != "right") return fail("unknown button");
                s.right = true;
            }
        } else if (verb == "key") {
            s.kind = GalleryStep::Key;
            if (!(words >> s.text)) return fail("needs a key name");
            std::string m;
            while (words >> m) {
                if (m == "ctrl") s.modifiers |= KMOD_LCTRL;
                else if (m == "shift") s.modifiers |= KMOD_LSHIFT;
                else if (m == "alt") s.modifiers |= KMOD_LALT;
                else return fail("unknown modifier");
            }
        } else if (verb == "text") {
            s.kind = GalleryStep::Text;
            // Taken from the raw line so that inner spaces survive; one separator is skipped. The
            // size test keeps substr in range when nothing follows the verb.
            const size_t at = line.find("text") + 4;
            s.text = at < line.size() ? line.substr(at + 1) : std::string();
            if (s.text.empty()) return fail("needs text");
        } else if (verb == "advance") {
            s.kind = GalleryStep::Advance;
            std::string ms;
            int v = 0;
            // Negative values must be refused here, as the cast below would wrap them into huge
            // delays.
            if (!(words >> ms) || !toInt(ms, v) || v < 0) return fail("needs milliseconds");
            s.ms = static_cast<uint32_t>(v);
        } else if (verb == "push") {
            s.kind = GalleryStep::Push;
            if (!(words >> s.target)) return fail("needs a widget name");
            // std::ws drops the blanks after the name; the rest of the line, spaces included, is
            // the crumb.
            std::getline(words >> std::ws, s.text);
            if (s.text.empty()) return fail("needs text");
        } else if (verb == "expand") {
            s.kind = GalleryStep::Expand;
            if (!(words >> s.target >> s.text)) return fail("needs a drawer and its content");
        } else if (verb == "wheel") {
            s.kind = GalleryStep::Wheel;
            std::string x, y, d;
            if (!(words >> x >> y >> d) || !toInt(x, s.x) || !toInt(y, s.y) || !toInt(d, s.steps))
                return fail("needs X Y STEPS");
        } else if (verb == "disable" || verb == "focus") {
            s.kind = verb == "disable" ? GalleryStep::Disable : GalleryStep::Focus;
            if (!(words >> s.target)) return fail("needs a widget name");
        } else if (verb == "frame") {
            s.kind = GalleryStep::Frame;
        } else {
            return fail("unknown step");
        }
        steps.push_back(s);
    }
    return true;
}
