#pragma once
// File helpers of the scene editor's exports: the OBJ writer over an editor and the
// write-beside-and-rename step every export goes through.
#include <functional>
#include <iosfwd>
#include <streambuf>
#include <string>

class SceneEditor;

// The editor's models as OBJ (z up); see obj::writeObjFile. True when the stream took every byte.
bool writeObjFile(std::ostream& out, const SceneEditor& editor, bool selectedOnly, bool onePlate, int plateNumber);

namespace editor_io {

// The program's replacing write (see ::writeFileReplacing) with the exports' test filter; a
// failure is logged.
bool writeFileReplacing(const std::string& target, const std::function<bool(std::ostream&)>& write);

// Tests: when set, every export writes through the buffer this returns for the file's buffer
// (for instance one that fails after some bytes).
using StreamFilter = std::function<std::streambuf*(std::streambuf* file)>;
StreamFilter& exportStreamFilter();

}  // namespace editor_io
