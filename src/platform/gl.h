#pragma once
// The one way to reach OpenGL: GLEW's header must come before any other GL header.
#include <GL/glew.h>
