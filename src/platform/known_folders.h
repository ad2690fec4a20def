#pragma once
// Known folders after the XDG base-directory rules. Each honours its XDG_* variable when it
// holds an absolute path, else falls back under $HOME (from the password database when
// HOME is unset). Folder texts use "/"; appDataFolder, commonAppDataFolder, cacheFolder
// and homeFolder have no trailing separator, documentsFolder and fontsFolder end in "/".
#include <string>

std::string homeFolder();
// local: $XDG_DATA_HOME (~/.local/share); otherwise $XDG_CONFIG_HOME (~/.config).
std::string appDataFolder(bool local);
// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
std::string documentsFolder();
// $XDG_DATA_HOME/fonts/ (informational: font records carry absolute paths).
std::string fontsFolder();
std::string systemFontsFolder();
// The per-user stand-in for machine-wide data: $XDG_STATE_HOME (~/.local/state).
std::string commonAppDataFolder();
// $XDG_CACHE_HOME (~/.cache).
std::string cacheFolder();
// $XDG_RUNTIME_DIR, or "" when unset.
std::string runtimeFolder();
// The folder holding the running program (no trailing separator), or "" when it cannot be read.
std::string programFolder();
