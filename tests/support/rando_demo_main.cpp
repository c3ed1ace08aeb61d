// rando_demo_data <folder>: writes the miniature game (data/ and dump/) into the folder.
// rando_demo_data --configure <folder> <output folder> [key: value ...]: after sfhd_rando
// wrote its default files there, points them at the dump and the output folder.
#include <cstdio>
#include <string>
#include <vector>

#include "support/rando_demo.h"

int main(int argc, char** argv) {
    std::string error;
    if (argc == 2) {
        if (rando_demo::writeDemo(argv[1], error)) return 0;
    } else if (argc >= 4 && std::string(argv[1]) == "--configure") {
        const std::vector<std::string> lines(argv + 4, argv + argc);
        if (rando_demo::configure(argv[2], argv[3], lines, error)) return 0;
    } else {
        error = "usage: rando_demo_data <folder> | rando_demo_data --configure <folder> <output folder> [key: value ...]";
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
}
