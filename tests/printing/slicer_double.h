#pragma once
// A slicer double for the job machine: a script that echoes its arguments, prints a given
// output, writes or omits the G-code, exits with a given code and can wait on a gate (FIFO).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "temp_xdg.h"

namespace printing_test {

class SlicerDouble {
public:
    SlicerDouble() {
        ::mkdir(dir.file("cura engine").c_str(), 0755);
        writeFileOrDie(path(),
                       "#!/bin/sh\n"
                       "if [ -n \"$KVQ_DOUBLE_GATE\" ]; then read line < \"$KVQ_DOUBLE_GATE\"; fi\n"
                       "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                       "if [ -n \"$KVQ_DOUBLE_OUTPUT\" ]; then cat \"$KVQ_DOUBLE_OUTPUT\"; fi\n"
                       "if [ -n \"$KVQ_DOUBLE_SIGNAL\" ]; then kill -\"$KVQ_DOUBLE_SIGNAL\" $$; fi\n"
                       "case \"$KVQ_DOUBLE_GCODE\" in\n"
                       "  write) printf ';LAYER:0\\n;TYPE:WALL-OUTER\\nG1 X1 Y1 E1\\n;End of Gcode\\n' > \"$6\" ;;\n"
                       "  skirt) printf ';LAYER:0\\n;TYPE:SKIRT\\nG1 X1 Y1 E1\\n;End of Gcode\\n' > \"$6\" ;;\n"
                       "  scripts) printf 'G1 E-40\\nG28\\n;End of Gcode\\n' > \"$6\" ;;\n"
                       "  empty) : > \"$6\" ;;\n"
                       "esac\n"
                       "exit ${KVQ_DOUBLE_EXIT:-0}\n");
        ::chmod(path().c_str(), 0755);
        set("KVQ_DOUBLE_GCODE", "write");
        set("KVQ_DOUBLE_EXIT", "0");
        set("KVQ_DOUBLE_OUTPUT", "");
        set("KVQ_DOUBLE_GATE", "");
        set("KVQ_DOUBLE_SIGNAL", "");
    }
    ~SlicerDouble() {
        for (const char* v : {"KVQ_DOUBLE_GCODE", "KVQ_DOUBLE_EXIT", "KVQ_DOUBLE_OUTPUT", "KVQ_DOUBLE_GATE",
                                "KVQ_DOUBLE_SIGNAL"})
            ::unsetenv(v);
    }
    std::string path() const { return dir.file("cura engine/CuraEngine"); }
    const std::string& resourceDir() const { return dir.path(); }
    void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
    // Output bytes the double prints after its arguments.
    void output(const std::string& bytes) {
        writeFileOrDie(dir.file("output.bin"), bytes);
        set("KVQ_DOUBLE_OUTPUT", dir.file("output.bin"));
    }
    // Makes the double wait until open() is released.
    std::string gate() {
        std::string g = dir.file("gate");
        ::unlink(g.c_str());
        ::mkfifo(g.c_str(), 0600);
        set("KVQ_DOUBLE_GATE", g);
        return g;
    }
    TempDir dir;
};

}  // namespace printing_test
