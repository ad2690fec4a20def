#pragma once
// The X clipboard read as a client of its own, an incremental transfer (INCR) included: SDL's
// reader gives nothing for a text its owner sends in pieces (a few kilobytes or more).
#include <string>

namespace platform {

// The CLIPBOARD selection as UTF-8 text, in the best text target its owner lists in TARGETS
// (UTF8_STRING, text/plain;charset=utf-8, Latin-1 STRING, TEXT, text/plain); false without an X
// display or an owner, when the owner offers no text, or when a step of the transfer waits longer
// than timeoutMs (then nothing more is asked). Only reads: the clipboard keeps its owner.
bool readX11ClipboardText(std::string& out, int timeoutMs = 2000);
// The X window that owns the clipboard now (0 without a display or an owner).
unsigned long x11ClipboardOwner();

}  // namespace platform
