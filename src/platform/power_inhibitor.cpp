/*
 * Takes logind's sleep lock and holds it as an open file descriptor: the lock lasts until the
 * descriptor is closed, so release() needs no further bus call.
 */
#include "platform/power_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace platform {

bool PowerInhibitor::inhibit() {
    // A second call keeps the held lock; asking again would overwrite its descriptor and leave it
    // open.
    if (fd_ >= 0) return true;
    if (::access("/run/dbus/system_bus_socket", F_OK) != 0 && ::access("/var/run/dbus/system_bus_socket", F_OK) != 0)
        return false;
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return false;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int fd = -1;
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "Inhibit", &error, &reply, "ssss", "sleep", "Korvanelle 3D", "running", "block") >= 0 &&
        sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) {
        // The reply owns its descriptor: keep a copy of our own.
        fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_error_free(&error);
    // Dropping the reply closes its descriptor, so this must follow the copy.
    sd_bus_message_unref(reply);
    sd_bus_unref(bus);
    return fd_ >= 0;
}

void PowerInhibitor::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace platform
