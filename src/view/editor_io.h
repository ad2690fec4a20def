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

// Writes target through a temporary file in the same folder: write() fills the stream, which is
// then flushed, closed and synced; only when all of that succeeded is the file renamed over
// target (keeping target's permissions). Otherwise the temporary file is removed, target is left
// as it was and the result is false.
bool writeFileReplacing(const std::string& target, const std::function<bool(std::ostream&)>& write);

// Tests: when set, every export writes through the buffer this returns for the file's buffer
// (for instance one that fails after some bytes).
using StreamFilter = std::function<std::streambuf*(std::streambuf* file)>;
StreamFilter& exportStreamFilter();

}  // namespace editor_io
