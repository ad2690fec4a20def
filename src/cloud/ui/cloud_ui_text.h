#pragma once
// Translations through the toolkit's table (the key itself without a runtime or a text).
#include <string>

std::string cloudTr(const std::string& key);
std::string cloudFormat1(const std::string& key, const std::string& argument);
// Requests a layout of the runtime's screens (nothing without a runtime).
void cloudRequestLayout();
