// Writes a scene file with a generated closed shadow caster of about the given number of
// triangles, to stand in for data/020dxmodel/box.ase when measuring how the frame grows with the
// caster's size:
//   kalvex_generate_caster <triangles> <output.ase>
// prints the number of triangles and objects written.
#include "tools/shapes.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long triangles = argc == 3 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 3 || end == argv[1] || *end != '\0' || triangles < 8 || triangles > 10000000) {
        std::fprintf(stderr, "usage: %s <triangles, 8 to 10000000> <output.ase>\n", argv[0]);
        return 2;
    }
    try {
        const SceneFile scene = buildCaster(int(triangles));
        const std::string text = aseText(scene);
        std::FILE* file = std::fopen(argv[2], "wb");
        if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("%d triangles in %zu objects\n", triangleCount(scene), scene.objects.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
