#pragma once
// The widget classes the main window's layouts name, registered once per process, for the tools,
// benchmarks and tests that build the main window outside the program.
void registerApplicationWidgets();
