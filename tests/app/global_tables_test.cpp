/*
 * Checks the log text chosen for undo and redo action numbers, and the program's random sequence
 * against fixed values and separate generator objects.
 */
#include "app/core/global_tables.h"

#include <gtest/gtest.h>

#include "app/core/random.h"
#include "log_capture.h"

namespace {

TEST(GlobalTables, UndoLogLinesAndFallback) {
    LogCapture log;
    logUndoAction(false, 4);
    logUndoAction(true, 0);
    logUndoAction(false, 14);
    // Kinds 15 to 19, like -1 below, have no name of their own but must still log one line each.
    for (int kind = 15; kind < 20; ++kind) logUndoAction(true, kind);
    logUndoAction(false, -1);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Undo ur_scale");
    EXPECT_EQ(lines[1], "Redo Translate");
    EXPECT_EQ(lines[2], "Undo ur_transform");
    for (int i = 3; i < 8; ++i) EXPECT_EQ(lines[i], std::string("Redo ") + kUndoUnknownActionName);
    EXPECT_EQ(lines[8], std::string("Undo ") + kUndoUnknownActionName);
    EXPECT_EQ(lineBreakText(), "\n");
}

TEST(GlobalTables, ProgramRandReproducesTheRuntimeSequence) {
    programRandReseed();
    const int want[] = {41, 18467, 6334, 26500, 19169};
    for (int w : want) EXPECT_EQ(programRand(), w);
    ProgramRandom local;
    for (int w : want) EXPECT_EQ(local.next(), w);
    programRandReseed(7);
    ProgramRandom seven(7);
    EXPECT_EQ(programRand(), seven.next());
    // The generator is shared, so the default seed is restored for whoever draws next.
    programRandReseed();
}

}  // namespace
