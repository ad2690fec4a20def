#pragma once
#include <string>
#include <vector>

// Points HOME and every XDG_* variable into a fresh folder for its lifetime,
// then restores them and removes the folder.
class TempXdg {
public:
    TempXdg();
    ~TempXdg();
    TempXdg(const TempXdg&) = delete;
    TempXdg& operator=(const TempXdg&) = delete;
    const std::string& root() const { return root_; }
    std::string home() const { return root_ + "/home"; }
    std::string dataHome() const { return root_ + "/data"; }
    std::string configHome() const { return root_ + "/config"; }
    std::string stateHome() const { return root_ + "/state"; }
    std::string cacheHome() const { return root_ + "/cache"; }
    std::string runtimeDir() const { return root_ + "/runtime"; }

private:
    std::string root_;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// A fresh temporary folder removed (recursively) on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Test file helpers.
void writeFileOrDie(const std::string& path, const std::string& bytes);
std::string readFileOrEmpty(const std::string& path);
// The text with every line end as "\r\n".
std::string withCrlf(const std::string& text);
void removeTree(const std::string& path);
