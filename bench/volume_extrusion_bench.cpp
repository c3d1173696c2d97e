// Vertices shaded for the shadow volumes of a closed caster of 99,856 triangles (four spheres of
// 24,964, as tools/generate_caster makes it) per frame of two stencil passes, by extrusion in the
// vertex program (leaving out the sides known to collapse for the light and the caps each pass
// culls, and all of it) and on
// the processor, read from GL's vertex-shader invocation count (GL_ARB_pipeline_statistics_query),
// with the draws and triangles sent per frame, and the time of such frames in the program's
// (culled) and the processor's form interleaved: the processor's frames rebuild the volumes for a
// light that moves every frame, as in the demo.
// Run from the repository's top folder (it reads the extrusion program), with a display.
#include "app/process/globals.h"
#include "math/matrix.h"
#include "model/frustum.h"
#include "model/mesh_math.h"
#include "model/model.h"
#include "model/statistics.h"
#include "platform/d3dx8.h"
#include "platform/win32.h"
#include "tests/support/test_casters.h"
#include "tests/support/window_and_device.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Builds a left-handed view matrix for row vectors, with the translation in the last row. The axis
// z points from the eye to the target, and x comes from the world's up direction, so the view must
// not be straight up or down: the cross product would then be zero and could not be normalized.
D3DMATRIX lookFrom(Vec3 eye, Vec3 target)
{
    const Vec3 z = normalize(target - eye);
    const Vec3 x = normalize(cross(Vec3{0, 1, 0}, z));
    const Vec3 y = cross(z, x);
    return {{{x.x, y.x, z.x, 0}, {x.y, y.y, z.y, 0}, {x.z, y.z, z.z, 0}, {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
}

// Takes the vector by value, so sorting leaves the caller's order alone. An odd count gives the
// middle value (index 3 of 7), an even one the mean of the two middle values. The vector must not
// be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main()
{
    HWND window = test::createQuietWindow("volume bench", kWidth, kHeight);
    if (!test::createWindowedDevice(window, kWidth, kHeight, &direct3d, &device)) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    device->GetDeviceCaps(&deviceCaps);
    // Asking for an extension needs a current GL context, so this comes after the device is
    // created.
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        std::fprintf(stderr, "no GL_ARB_pipeline_statistics_query\n");
        return 1;
    }
    int triangles = 0;
    {
        // The enclosing block ends before the device is released, so the caster and the program
        // are destroyed while it still exists.
        Model caster;
        std::vector<casters::Mesh> spheres;
        for (int q = 0; q < 4; ++q) {
            const float a = 2 * 3.14159265f * float(q) / 4;
            // The centres lie at 0, 90, 180 and 270 degrees on a circle of radius 1.6 around the y
            // axis. Neighbours are about 2.26 apart.
            spheres.push_back(casters::sphere(Vec3{1.6f * std::cos(a), 0.6f, -1.6f * std::sin(a)}, 0.6f, 158, 80));
            triangles += static_cast<int>(spheres.back().faces.size());
        }
        casters::makeCaster(caster, spheres);
        VertexProgram program;
        if (!caster.buildExtrusionBuffers() ||
            !program.create("Shaders/020_Kalvex/vs11_shadow_volume_extrusion.txt", volumeVertexDeclaration, nullptr)) {
            std::fprintf(stderr, "no extrusion program or geometry (run from the repository's top folder)\n");
            return 1;
        }
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, float(kWidth) / float(kHeight), 0.1f, 100.0f);
        // The camera is put in the world transform, and no view transform is set. Eye to target is
        // (0, -5, -8.66), of length 10, so the view looks down at 30 degrees and the target lands
        // at (0, 0, 10) in camera space.
        const D3DMATRIX world = lookFrom(Vec3{0, 7, 8.660254f}, Vec3{0, 2, 0});
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        // Transposed because a vertex program takes each output coordinate as the dot product of
        // the position with one constant register, while these matrices are built for row vectors.
        const D3DMATRIX toClip = matrixTranspose(matrixMultiply(world, projection));
        GLuint query = 0;
        glGenQueries(1, &query);

        // The values also index the sent array below, which has exactly three places.
        enum Form { culledProgram, wholeProgram, processor };
        struct Sent {
            double shaded = 0;
            int draws = 0;
            int triangles = 0;
        };
        // One frame of the two culled stencil passes; answers the vertex-shader invocations.
        auto frame = [&](Form form, int step) {
            const bool program_ = form != processor;
            const float angle = 0.01f * float(step);
            // The light circles the y axis at radius 3.5 and height 2.5, by 0.01 radians a step.
            // The same step gives the same light in every form, which keeps the forms comparable.
            const Vec3 light{3.5f * std::sin(angle), 2.5f, 3.5f * std::cos(angle)};
            // Stencil starts in the middle of an 8-bit range, because the first pass counts down:
            // from 0 it would have no room below.
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 128);
            device->BeginScene();
            Model::VolumeDraw how;
            if (program_) {
                how.extrusionProgram = program.handle;
                // The whole-program form leaves light and eye at their defaults, and that is its
                // only difference from the culled form.
                if (form == culledProgram) {
                    how.light = light;
                    how.eye = eyeOf(matrixMultiply(world, projection));
                }
                // The matrix fills constants 0 to 3, the light constant 4, and the extrusion
                // values constants 8 and 9. The program file has to read them from the same
                // places.
                device->SetVertexShaderConstant(0, &toClip, 4);
                const float light4[4] = {light.x, light.y, light.z, 1};
                device->SetVertexShaderConstant(4, light4, 1);
                const float constants[8] = {shadowExtrusion, 0, 1, 0, 0, 0, 0, 1};
                device->SetVertexShaderConstant(8, constants, 2);
            } else {
                // The rebuild runs before the query begins, so it adds to the frame's time but not
                // to the counted invocations.
                caster.updateShadow(light);
            }
            device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
            device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
            device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            // Reset just ahead of the two passes, so the totals returned below belong to this
            // frame's volumes alone.
            frameDrawCalls = 0;
            frameTriangles = 0;
            glBeginQuery(GL_VERTEX_SHADER_INVOCATIONS_ARB, query);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
            device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
            // The cull mode is given twice, to the device and to the draw call, and the two must
            // agree: the draw call leaves out caps by this value. The second pass switches both
            // along with the stencil operation.
            how.cull = D3DCULL_CW;
            caster.drawShadowVolumes(how);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
            device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
            how.cull = D3DCULL_CCW;
            caster.drawShadowVolumes(how);
            glEndQuery(GL_VERTEX_SHADER_INVOCATIONS_ARB);
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr, nullptr);
            GLuint64 shaded = 0;
            // Waits until the GPU has the count ready, so each timed frame includes the vertex
            // work of its volumes. It also frees the single query object for the next frame.
            glGetQueryObjectui64v(query, GL_QUERY_RESULT, &shaded);
            return Sent{static_cast<double>(shaded), frameDrawCalls, frameTriangles};
        };

        const int frames = 40;
        const int reps = 7;
        std::vector<double> ratios, gpuMs, cpuMs;
        for (int f = 0; f < frames; ++f) {
            // An untimed run of 40 frames, so that first-use costs of the program path do not fall
            // into the first repetition.
            frame(wholeProgram, f);
        }
        for (int rep = 0; rep < reps; ++rep) {
            double ms[2] = {0, 0};
            for (int side = 0; side < 2; ++side) {
                // Swaps the order in each repetition: the program goes first in even ones, the
                // processor in odd ones. Neither form gains from always running second.
                const bool gpu = (side == 0) == (rep % 2 == 0);
                const auto start = std::chrono::steady_clock::now();
                for (int f = 0; f < frames; ++f) {
                    // Both forms go through the same steps within a repetition, and the next one
                    // carries on from there: repetition 2, frame 5 is step 85. The light therefore
                    // moves in every frame.
                    frame(gpu ? culledProgram : processor, rep * frames + f);
                }
                // Index 0 is the program and 1 the processor, whichever ran first; the value is
                // the mean time of a frame.
                ms[gpu ? 0 : 1] =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
            }
            gpuMs.push_back(ms[0]);
            cpuMs.push_back(ms[1]);
            // Compares two runs made one after the other under the same lights. Below 1, the
            // program's form is faster.
            ratios.push_back(ms[0] / ms[1]);
        }
        std::printf("caster: %d triangles in %zu objects\n", triangles, caster.objects.size());
        // What each form sends for the light of the last timed frame.
        Sent sent[3];
        for (Form form : {culledProgram, wholeProgram, processor}) {
            // Step 7 x 40 - 1 = 279 for all three, so their counts are for one and the same light.
            sent[form] = frame(form, reps * frames - 1);
        }
        std::printf("vertices shaded per frame (two passes): vertex program %.0f (%.0f without culling), processor "
                    "%.0f\n",
                    sent[culledProgram].shaded, sent[wholeProgram].shaded, sent[processor].shaded);
        std::printf("draws and triangles per frame (two passes): vertex program %d, %d (%d, %d without culling), "
                    "processor %d, %d\n",
                    sent[culledProgram].draws, sent[culledProgram].triangles, sent[wholeProgram].draws,
                    sent[wholeProgram].triangles, sent[processor].draws, sent[processor].triangles);
        // The median here is that of the seven paired ratios, which need not equal the quotient of
        // the two median times printed after it.
        std::printf("stencil passes GPU / CPU: min %.3f, median %.3f (GPU median %.1f ms, CPU %.1f ms), %d reps of %d "
                    "frames\n",
                    *std::min_element(ratios.begin(), ratios.end()), median(ratios), median(gpuMs), median(cpuMs), reps,
                    frames);
        // Deleted while the GL context is still there; the window and device go only after this
        // block.
        glDeleteQueries(1, &query);
    }
    test::releaseWindowAndDevice(&window, &direct3d, &device);
    return 0;
}
