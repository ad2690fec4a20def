/*
 * Turns the number of an undo action into its name for the log, and holds the line break text as
 * one string that all callers share.
 */
#include "app/core/global_tables.h"

#include "platform/log.h"

namespace {
const char* const kUndoActionNames[kUndoActionNameCount] = {
    "Translate",   "ur_rotateX", "ur_rotateY", "ur_rotateZ", "ur_scale",
    "ur_delete",   "ur_duplicate", "ur_group", "ur_ungroup", "ur_material",
    "ur_create",   "ur_replaceshape", "ur_floor", "ur_paste", "ur_transform",
};
}  // namespace

const char* const kUndoUnknownActionName = "ur_action";

const char* undoActionName(int kind) {
    // Both ends are checked because kind is signed: 14 gives "ur_transform", while -1 and 15 give
    // the fallback.
    if (kind < 0 || kind >= kUndoActionNameCount) return kUndoUnknownActionName;
    return kUndoActionNames[kind];
}

void logUndoAction(bool redo, int kind) { logInfo(redo ? "Redo %s" : "Undo %s", undoActionName(kind)); }

const std::string& lineBreakText() {
    static const std::string text = "\n";
    return text;
}
