// Writes the demo's scene files and material pictures into <folder>/020dxmodel/:
//   generate_data <folder>
// Every texture has a height map beside it, named <base>bump with one of the three extensions
// the program reads, and the stone wall and the tread plate also have a ready normal map,
// <base>dot3.bmp, so that both ways of getting a normal map are used. The output depends on
// nothing but this code.
#include "tools/picture.h"
#include "tools/shapes.h"
#include "tools/textures.h"

#include <cstdio>
#include <exception>
#include <string>
#include <sys/stat.h>

namespace {

enum class HeightFormat { Bmp8, Bmp24, Jpeg, Tga, TgaRunLength };

struct Material {
    const char* base;
    MaterialPictures (*draw)(int size);
    int size;
    HeightFormat heightFormat;
    float readyNormalMap;  // 0: none; otherwise the length of its normals
};

const Material kMaterials[] = {
    {"floor", drawFloorTiles, 512, HeightFormat::Bmp8, 0},
    {"wall", drawBrickWall, 512, HeightFormat::Jpeg, 0},
    {"stone", drawStoneWall, 256, HeightFormat::Tga, 1},
    {"ceiling", drawPlaster, 256, HeightFormat::TgaRunLength, 0},
    {"crate", drawCrate, 256, HeightFormat::Bmp24, 0},
    // The tread plate's normals are 0.94 long: (N.H)^16 then peaks near 0.4, so that the highlight
    // on the plate stays below white with attenuation on or off.
    {"metal", drawTreadPlate, 256, HeightFormat::Jpeg, 0.94f},
};

bool writeText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

bool writeHeight(const std::string& stem, const Picture& height, HeightFormat format)
{
    switch (format) {
    case HeightFormat::Bmp8:
        return writeBmp8Grey(stem + "bump.bmp", height);
    case HeightFormat::Bmp24:
        return writeBmp24(stem + "bump.bmp", height);
    case HeightFormat::Jpeg:
        return writeJpeg(stem + "bump.jpg", height, 95);
    case HeightFormat::Tga:
        return writeTga24(stem + "bump.tga", height, false);
    case HeightFormat::TgaRunLength:
        return writeTga24(stem + "bump.tga", height, true);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/020dxmodel/";
    mkdir(argv[1], 0755);
    mkdir(folder.c_str(), 0755);
    try {
        if (!writeText(folder + "room.ase", aseText(buildRoom())) || !writeText(folder + "box.ase", aseText(buildBox()))) {
            std::fprintf(stderr, "cannot write the scene files in %s\n", folder.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    for (const Material& m : kMaterials) {
        const MaterialPictures pictures = m.draw(m.size);
        const std::string stem = folder + m.base;
        bool ok = writeJpeg(stem + ".jpg", pictures.colour, 90) && writeHeight(stem, pictures.height, m.heightFormat);
        if (ok && m.readyNormalMap > 0) {
            ok = writeBmp24(stem + "dot3.bmp", normalMapFromHeights(pictures.height, 1.0f, m.readyNormalMap));
        }
        if (!ok) {
            std::fprintf(stderr, "cannot write the pictures of %s\n", stem.c_str());
            return 1;
        }
    }
    return 0;
}
