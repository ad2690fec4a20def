#pragma once
// Program-wide tables with fixed content.
#include <string>

// Names of the undo history's action kinds 0-14; kinds outside the table get
// kUndoUnknownActionName, so the table is never read past its end.
constexpr int kUndoActionNameCount = 15;
extern const char* const kUndoUnknownActionName;
const char* undoActionName(int kind);
// Logs "Undo <name>" or "Redo <name>" as the undo history does.
void logUndoAction(bool redo, int kind);

// The text the multi-line text field inserts for Enter.
const std::string& lineBreakText();
