#include "app/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool readCount(const char* text, long& count)
{
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0) {
        return false;
    }
    count = value;
    return true;
}

}  // namespace

bool parseCommandLine(int argumentCount, const char* const* arguments, CommandLine& options)
{
    for (int i = 1; i < argumentCount; ++i) {
        if (!options.text.empty()) {
            options.text += ' ';
        }
        options.text += arguments[i];
    }
    for (int i = 1; i < argumentCount; ++i) {
        const char* argument = arguments[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(argument, "--draw-untextured") == 0) {
            options.drawUntextured = true;
        } else if (std::strcmp(argument, "--frames") == 0) {
            const char* value = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
            if (!readCount(value, options.frames)) {
                options.error = "--frames needs a positive number of frames";
                return false;
            }
            ++i;
        } else if (std::strcmp(argument, "--model") == 0) {
            const char* value = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
            if (value == nullptr || *value == '\0' || (value[0] == '-' && value[1] == '-')) {
                options.error = "--model needs a model file (.obj, .gltf or .glb)";
                return false;
            }
            options.model = value;
            ++i;
        } else if (std::strcmp(argument, "--hold") == 0) {
            const char* value = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
            if (!readCount(value, options.hold)) {
                options.error = "--hold needs a positive number of frames";
                return false;
            }
            ++i;
        } else if (std::strcmp(argument, "--shadows") == 0) {
            ShadowCounting counting{};
            if (!parseShadowCounting(i + 1 < argumentCount ? arguments[i + 1] : nullptr, counting)) {
                options.error = "--shadows takes depth-fail, depth-pass or auto";
                return false;
            }
            options.counting = counting;
            ++i;
        } else if (std::strcmp(argument, "--stencil") == 0) {
            StencilPasses stencil{};
            if (!parseStencilPasses(i + 1 < argumentCount ? arguments[i + 1] : nullptr, stencil)) {
                options.error = "--stencil takes two-pass or two-sided";
                return false;
            }
            options.stencil = stencil;
            ++i;
        } else if (std::strcmp(argument, "--extrusion") == 0) {
            VolumeExtrusion extrusion{};
            if (!parseVolumeExtrusion(i + 1 < argumentCount ? arguments[i + 1] : nullptr, extrusion)) {
                options.error = "--extrusion takes cpu or gpu";
                return false;
            }
            options.extrusion = extrusion;
            ++i;
        } else if (std::strcmp(argument, "--view") == 0) {
            LearnerView view{};
            if (!parseLearnerView(i + 1 < argumentCount ? arguments[i + 1] : nullptr, view)) {
                options.error = "--view takes normal, stencil or silhouettes";
                return false;
            }
            options.view = view;
            ++i;
        } else if (std::strcmp(argument, "--eye") == 0) {
            const char* value = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
            if (value == nullptr || std::strcmp(value, "shadow") != 0) {
                options.error = "--eye takes shadow";
                return false;
            }
            options.eyeInShadow = true;
            ++i;
        } else {
            options.error = std::string("unknown option ") + argument;
            return false;
        }
    }
    return true;
}

const char* commandLineUsage()
{
    return "usage: kalvex [--frames N] [--hold N] [--model FILE] [--shadows C] [--stencil S] [--extrusion E]\n"
           "              [--view V] [--eye shadow] [--draw-untextured]\n"
           "              [--benchmark [A|B|C][,menu][,count][,views][,extrusions][,technique...]] [--help]\n"
           "  --frames N      end after N frames, as Escape would\n"
           "  --hold N        hold the frame after N frames: F8 then shows the frame pass by pass, F9\n"
           "                  one pass back, Return lets it go on\n"
           "  --model FILE    put the model of FILE in the box's place, scaled to the box's footprint\n"
           "                  and height: Wavefront OBJ (with its MTL), glTF 2.0 (.gltf, .glb); a file\n"
           "                  that cannot be used leaves the box, with a message saying why\n"
           "  --shadows C     count the shadow volumes by depth-fail (the default), depth-pass\n"
           "                  (no caps; wrong while the eye is inside a shadow) or auto (depth-pass\n"
           "                  while no shadow reaches the near clip plane, else depth-fail)\n"
           "  --stencil S     two-pass (the default: two culled passes) or two-sided (one pass)\n"
           "  --extrusion E   cpu (the default: volumes rebuilt whenever the light moves) or gpu\n"
           "                  (built once, pushed away from the light by a vertex program)\n"
           "  --view V        start in the normal view (the default), the stencil view (every pixel\n"
           "                  coloured by its shadow count; F2 steps through the views) or the\n"
           "                  silhouettes view (the edges the shadow volumes are extruded from)\n"
           "  --eye shadow    start with the eye inside the crate's shadow, the light held (F3)\n"
           "  --draw-untextured  draw objects without texture coordinates in plain white (by\n"
           "                  default they are not drawn and only cast their shadow)\n"
           "  --benchmark V   fly a fixed camera path round the room for 600 measured frames, then print\n"
           "                  the median and 95th-percentile frame time and the frame rate; V is the\n"
           "                  lighting path: A shader programs (the default), B the DOT3 fallback (the\n"
           "                  device reports no pixel shaders), C fixed function; ',menu' keeps the menu\n"
           "                  shown; ',count' adds the volume pixels per frame; ',views' draws every\n"
           "                  other frame in the stencil view and gives both views' frame times;\n"
           "                  ',extrusions' extrudes the volumes by the program on every other frame,\n"
           "                  by the processor on the rest, and gives both frame times; the technique\n"
           "                  names above choose the shadow technique (A,two-sided,gpu)\n"
           "  --help          print this text and end\n";
}
