#pragma once
// Wavefront OBJ import: meshes into the pool, marker objects into snap points.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/common/read_warning.h"
#include "model/geometry.h"

class MeshPool;
struct SnapPoint;

namespace obj {

using ObjProgress = std::function<void(void* user, float fraction)>;
// Supplies the text of a material library named by the file; false when there is none.
using SiblingReader = std::function<bool(const std::string& name, std::string& text)>;

// Face-line error codes, thrown as int: one per corner form; kBadNumber for a v, vt or vn line
// (or a material library line) whose numbers do not all read, a line whose key is no OBJ key, or a
// face whose polygon has no triangles that cover it without folding.
enum ObjFaceError : int { kFormVtVn = 100, kFormVn = 101, kFormV = 102, kFormVt = 103, kBadNumber = 110 };

// True for exactly the codes the readers below throw. A code added to ObjFaceError must be added
// here too (the switch has no default, so the compiler refuses one left out): callers and the fuzz
// target judge a refusal by this one list.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool isObjReadError(int code) {
    switch (static_cast<ObjFaceError>(code)) {
        case kFormVtVn:
        case kFormVn:
        case kFormV:
        case kFormVt:
        case kBadNumber:
            return true;
    }
    return false;
}
#pragma GCC diagnostic pop

// Whether text starts as the reader takes an OBJ: its first line that is neither blank nor a
// comment begins with a key of the format.
bool hasObjSignature(std::string_view text);

// Reads folder + "/" + fileName. False (with a log line) when the file cannot be opened.
// A bad face number throws its form's ObjFaceError; a std::exception inside ends the read
// with "CRITICAL: NoMemory" in log. Meshes and snap points finished before a failure stay,
// except after kBadNumber: then the call adds nothing and log holds "OBJ: line N: ...".
// An "mtllib" line names one or more material libraries: the longest run of its words that
// names a file is one library (a name may hold blanks), the words after it name more. A library
// that is not found adds a warning (key "ObjMaterialLibraryMissing", detail its name); its
// materials' meshes keep the default colour.
bool readObjFile(MeshPool& pool, const std::string& folder, const std::string& fileName, uint32_t defaultColour,
                 bool mergeAll, Box3& importBox, std::vector<SnapPoint>& snapPoints, std::vector<std::string>& log,
                 const ObjProgress& progress = nullptr, void* user = nullptr,
                 formats::ReadWarnings* warnings = nullptr);
// The same over OBJ text; material libraries come from readSibling, textures from folder.
void readObjText(MeshPool& pool, const std::string& text, const std::string& folder, const SiblingReader& readSibling,
                 uint32_t defaultColour, bool mergeAll, Box3& importBox, std::vector<SnapPoint>& snapPoints,
                 std::vector<std::string>& log, const ObjProgress& progress = nullptr, void* user = nullptr,
                 formats::ReadWarnings* warnings = nullptr);

// The second snap-point form (no caller yet): name, label, position, first axis n, second axis
// (n.x, n.z, n.y), third (-n.y, n.x, n.z), size and colour, a new random id, the integer member 7
// and the first three spare floats 1. SnapPoint belongs to the model library, so this is a
// function rather than a constructor.
SnapPoint makeSnapPoint(const std::string& name, const std::string& label, const Vec3& position, const Vec3& normal,
                        float size, uint32_t colour);

// Frame of a square-pyramid marker from its five distinct points (any other count: unchanged).
void snapFrameFromFivePoints(float frame[12], const std::vector<Vec3>& points);

}  // namespace obj
