#pragma once
// The X clipboard read as a client of its own, an incremental transfer (INCR) included: SDL's
// reader gives nothing for a text its owner sends in pieces (a few kilobytes or more).
#include <string>

namespace platform {

// The CLIPBOARD selection as UTF-8 text (an owner's UTF8_STRING, else its Latin-1 STRING turned
// into UTF-8); false without an X display or an owner, when the owner has neither, or when a step
// of the transfer waits longer than timeoutMs.
bool readX11ClipboardText(std::string& out, int timeoutMs = 2000);
// The X window that owns the clipboard now (0 without a display or an owner).
unsigned long x11ClipboardOwner();

}  // namespace platform
