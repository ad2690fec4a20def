// The program and its test display against a connection that goes away under them: a stray
// SIGPIPE does not end the program, and the display a test runs on never resets while clients
// come and go (a client connecting during a reset lost its connection, or died of SIGPIPE).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "gl_display.h"
#include "program_run.h"
#include "returning_user.h"
#include "temp_xdg.h"

namespace {

// The value of a string property on the root window; empty when the display cannot be opened or
// the property is not set.
std::string rootProperty(const char* name) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    std::string value;
    Atom atom = XInternAtom(d, name, True);
    if (atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 256, False, XA_STRING, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            if (type == XA_STRING && format == 8) value.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
    }
    XCloseDisplay(d);
    return value;
}

}  // namespace

TEST(SpineRun, AStrayBrokenPipeSignalDoesNotEndTheProgram) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    ProgramRun program;
    ASSERT_TRUE(program.start());
    ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
    ASSERT_EQ(::kill(program.pid(), SIGPIPE), 0);
    // The default action would end the program at once; it keeps running and closes normally.
    EXPECT_FALSE(ProgramRun::waitUntil([&] { return !program.running(); }, 1500));
    EXPECT_EQ(program.close(), 0) << program.logText();
}

// Runs as the only client of its own display: a server that resets when its last client leaves
// forgets the root window's properties.
TEST(SpineRun, TheTestDisplayKeepsItsStateWhenItsLastClientLeaves) {
    KVQ_REQUIRE_DISPLAY();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Atom atom = XInternAtom(d, "KVQ_DISPLAY_MARK", False);
    const char mark[] = "kept";
    XChangeProperty(d, DefaultRootWindow(d), atom, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(mark), 4);
    XSync(d, False);
    XCloseDisplay(d);
    // A reset starts as the last client leaves; the next connection then sees a fresh server.
    std::string value;
    ProgramRun::waitUntil([&] { return !(value = rootProperty("KVQ_DISPLAY_MARK")).empty(); }, 1000);
    EXPECT_EQ(value, "kept");
}
