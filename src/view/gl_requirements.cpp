/*
 * Checks the current context's GLEW flags in turn and reports the first need that fails, leaving
 * why empty on success.
 */
#include "view/gl_requirements.h"

#include "platform/gl.h"

bool viewGlSupported(std::string& why) {
    if (!GLEW_VERSION_2_0) {
        why = "OpenGL 2.0 is required";
        return false;
    }
    if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) {
        why = "framebuffer objects (OpenGL 3.0 or ARB_framebuffer_object) are required";
        return false;
    }
    why.clear();
    return true;
}
