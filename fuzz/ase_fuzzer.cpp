// Scene files of any content through the reader and every device-free step of model building,
// then the shadow volumes for a few lights, on an in-memory test device. Texture files named by
// the input are not opened.

#include "app/process/globals.h"
#include "model/mesh_math.h"
#include "model/model.h"
#include "tests/support/recording_device.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    static test::RecordingDevice* recorder = [] {
        auto* d = new test::RecordingDevice;
        device = d;
        return d;
    }();
    {
        Model model;
        model.castsShadow = true;
        model.file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (!model.file) {
            return 0;
        }
        bool read = model.readAseFile();
        std::fclose(model.file);
        model.file = nullptr;
        if (read) {
            for (AseGeomObject& o : model.objects) {
                o.usable = objectArraysConsistent(o);
                if (o.usable && o.faceCount > 0) {
                    o.links.assign(o.faceCount, FaceLink{});
                }
            }
            model.swapAxes();
            model.applyScale(0.1f);
            model.computeBounds();
            model.linkFaces();
            for (AseGeomObject& o : model.objects) {
                model.computeNormals(o);
            }
            model.computeTangentSpace();
            model.buildShadowData();
            model.buildObjectBuffers();
            for (Vec3 light : {Vec3{0, 2.5f, 3.5f}, Vec3{-3, 1, 0}, Vec3{0, 0, 0}}) {
                model.updateShadow(light);
            }
            model.drawShadowVolumes();
        }
    }
    recorder->clearCalls();
    return 0;
}
