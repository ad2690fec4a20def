#pragma once
// The outline fixture format shared by tests and tools:
// {"paths":[{"contours":[{"closed":true,"points":[[x,y],...],"in":[[dx,dy],...],"out":[...]}]}]}
// Handles are offsets; missing handles are zero.
#include <string>
#include <vector>

#include "outlines/bezier_path.h"

// Parses the text; false with a message on malformed input (paths left as far as read).
bool parseOutlineJson(const std::string& text, std::vector<BezierPath>& paths, std::string& error);
bool loadOutlineJson(const std::string& file, std::vector<BezierPath>& paths, std::string& error);
// Shortest round-trip number text, one contour per line.
std::string outlineJsonText(const std::vector<BezierPath>& paths);
