// Test helper for the Pillow checks: prints what sniff_image finds in each
// file named, one line each: "extension mime width height dpi_x dpi_y" or
// "none".
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "package/media.hpp"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto info = quillery::package::sniff_image(bytes);
        if (!info) {
            std::cout << "none\n";
            continue;
        }
        std::cout << info->extension << " " << info->mime_type << " " << info->width << " " << info->height << " "
                  << info->dpi_x << " " << info->dpi_y << "\n";
    }
}
