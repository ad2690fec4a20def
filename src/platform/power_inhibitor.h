#pragma once
// Keeps the system from sleeping while the program runs: a logind "sleep" inhibitor over the
// system bus. Nothing happens where there is no system bus (containers, CI).
namespace platform {

class PowerInhibitor {
public:
    PowerInhibitor() = default;
    ~PowerInhibitor() { release(); }
    PowerInhibitor(const PowerInhibitor&) = delete;
    PowerInhibitor& operator=(const PowerInhibitor&) = delete;

    // True when logind gave an inhibitor lock.
    bool inhibit();
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace platform
