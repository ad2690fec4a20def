#pragma once
// What the 3D view needs of the GL context: version 2.0 and framebuffer objects (GL 3.0 or
// ARB_framebuffer_object) for picking read-backs, footprints and thumbnails.
#include <string>

// True when the current context has both; otherwise why names what is missing.
bool viewGlSupported(std::string& why);
