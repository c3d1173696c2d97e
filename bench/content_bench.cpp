// The content pipeline at scale: building a model of 1,000,000 triangles (without file reading),
// one shadow-volume rebuild of it compared with writing the same bytes with memcpy, and reading a
// 50 MB scene file. Face indices are 16-bit, so the mesh is 16 closed tori of 62,500 triangles
// (31,250 positions) each, the way an exporter splits a large mesh into objects.

#include "model/mesh_math.h"
#include "model/model.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

// Every allocation of the process is counted, so that a benchmark can show that a loop makes none.
// The replacement pair is malloc and free, which the compiler cannot see as matching.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long long> allocations{0};

void* operator new(size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int ringSegments = 250;
constexpr int tubeSegments = 125;
constexpr int objectCount = 16;  // 16 x 2 x 250 x 125 = 1,000,000 triangles

// A closed torus, consistently wound, with texture coordinates per position.
AseGeomObject torus(Vec3 centre)
{
    AseGeomObject o;
    const float pi = 3.14159265f;
    for (int i = 0; i < ringSegments; ++i) {
        for (int j = 0; j < tubeSegments; ++j) {
            float a = 2 * pi * i / ringSegments;
            float b = 2 * pi * j / tubeSegments;
            float r = 3 + std::cos(b);
            o.positions.push_back(centre + Vec3{r * std::cos(a), std::sin(b), r * std::sin(a)});
            o.texCoords.push_back(TexCoord{static_cast<float>(i) / ringSegments, static_cast<float>(j) / tubeSegments});
        }
    }
    auto index = [](int i, int j) {
        return static_cast<uint16_t>((i % ringSegments) * tubeSegments + (j % tubeSegments));
    };
    for (int i = 0; i < ringSegments; ++i) {
        for (int j = 0; j < tubeSegments; ++j) {
            uint16_t a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
            o.faces.push_back(FaceIndices{a, d, c});
            o.faces.push_back(FaceIndices{a, c, b});
        }
    }
    o.vertexCount = static_cast<int>(o.positions.size());
    o.faceCount = static_cast<int>(o.faces.size());
    o.texCoordCount = o.vertexCount;
    o.texFaces = o.faces;
    return o;
}

std::vector<AseGeomObject> bigScene()
{
    std::vector<AseGeomObject> objects;
    for (int k = 0; k < objectCount; ++k) {
        objects.push_back(torus(Vec3{(k % 4) * 10.0f, 0, (k / 4) * 10.0f}));
    }
    return objects;
}

// Everything loadScene computes after the file is read and the textures are made.
void buildGeometry(Model& model)
{
    for (AseGeomObject& o : model.objects) {
        o.usable = objectArraysConsistent(o);
    }
    model.swapAxes();
    model.applyScale(0.1f);
    model.computeBounds();
    for (AseGeomObject& o : model.objects) {
        o.links.assign(o.faceCount, FaceLink{});
    }
    model.linkFaces();
    for (AseGeomObject& o : model.objects) {
        model.computeNormals(o);
    }
    model.computeTangentSpace();
}

void BM_LoadSceneComputation(benchmark::State& state)
{
    const std::vector<AseGeomObject> source = bigScene();
    for (auto _ : state) {
        state.PauseTiming();
        Model model;
        model.castsShadow = true;
        model.objects = source;
        state.ResumeTiming();
        buildGeometry(model);
        benchmark::DoNotOptimize(model.objects[0].tangents.data());
        state.PauseTiming();
        model.objects.clear();
        state.ResumeTiming();
    }
    state.counters["triangles"] = objectCount * 2.0 * ringSegments * tubeSegments;
}

// One rebuild as updateShadow runs it (classify, silhouette, volume vertices), written into
// memory that stands in for the locked buffers.
struct ShadowScene {
    ShadowScene()
    {
        model.castsShadow = true;
        model.objects = bigScene();
        buildGeometry(model);
        model.shadowVolumes.resize(model.objects.size());
        size_t most = 0;
        for (size_t i = 0; i < model.objects.size(); ++i) {
            model.shadowVolumes[i].litFaces.assign(model.objects[i].faceCount, 0);
            // Room for every face plus an edge for every face: more than any silhouette needs.
            most = std::max(most, static_cast<size_t>(model.objects[i].faceCount) * 3 * 9);
            model.shadowVolumes[i].edges.reserve(model.objects[i].faceCount * 3);
        }
        memory.assign(most * model.objects.size(), 0);
    }
    size_t rebuild(const Vec3& light)
    {
        model.classifyFaces(light);
        model.findSilhouette();
        size_t bytes = 0;
        for (size_t i = 0; i < model.objects.size(); ++i) {
            ShadowVolume& v = model.shadowVolumes[i];
            v.triangleCount = model.objects[i].faceCount + 2 * static_cast<int>(v.edges.size());
            writeVolumeVertices(model.objects[i], v, light, memory.data() + bytes / sizeof(float));
            bytes += static_cast<size_t>(v.triangleCount) * 36;
        }
        return bytes;
    }
    Model model;
    std::vector<float> memory;
};

void BM_UpdateShadowRebuild(benchmark::State& state)
{
    ShadowScene scene;
    const Vec3 lights[2] = {{1.5f, 2.5f, 3.5f}, {1.6f, 2.4f, 3.4f}};
    scene.rebuild(lights[1]);  // the first rebuild sizes the scratch arrays
    size_t bytes = 0;
    long long before = allocations.load();
    int n = 0;
    for (auto _ : state) {
        bytes = scene.rebuild(lights[n++ & 1]);
        benchmark::DoNotOptimize(scene.memory.data());
    }
    long long made = allocations.load() - before;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["allocations_per_rebuild"] = static_cast<double>(made) / static_cast<double>(state.iterations());
    state.counters["volume_MB"] = bytes / 1e6;

    // The same number of bytes written by memcpy, timed here so that the ratio is of one run.
    std::vector<char> from(bytes, 1), to(bytes, 0);
    std::memcpy(to.data(), from.data(), bytes);
    auto start = std::chrono::steady_clock::now();
    const int copies = 20;
    for (int i = 0; i < copies; ++i) {
        from[i] = static_cast<char>(i);
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    double copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / copies;
    start = std::chrono::steady_clock::now();
    const int rebuilds = 20;
    for (int i = 0; i < rebuilds; ++i) {
        scene.rebuild(lights[i & 1]);
    }
    double rebuildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rebuilds;
    state.counters["memcpy_ms"] = copySeconds * 1e3;
    state.counters["rebuild_over_memcpy"] = rebuildSeconds / copySeconds;
    std::printf("shadow rebuild %.2f ms, memcpy of the same %.1f MB %.2f ms, ratio %.2f\n", rebuildSeconds * 1e3,
                bytes / 1e6, copySeconds * 1e3, rebuildSeconds / copySeconds);
}

// A scene file of about 50 MB in the exporter's layout, written once.
std::string bigFile()
{
    std::string path = (std::filesystem::temp_directory_path() / "content_bench_50mb.ase").string();
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 50'000'000) {
        return path;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    AseGeomObject o = torus(Vec3{0, 0, 0});
    long written = 0;
    for (int k = 0; written < 50'000'000; ++k) {
        written += std::fprintf(out, "*GEOMOBJECT {\n\t*NODE_NAME \"Torus%d\"\n\t*MESH {\n\t\t*MESH_NUMVERTEX %d\n"
                                     "\t\t*MESH_NUMFACES %d\n\t\t*MESH_VERTEX_LIST {\n",
                                k, o.vertexCount, o.faceCount);
        for (int i = 0; i < o.vertexCount; ++i) {
            const Vec3& p = o.positions[i];
            written += std::fprintf(out, "\t\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t%.4f\n", i, p.x, p.y, p.z);
        }
        written += std::fprintf(out, "\t\t}\n\t\t*MESH_FACE_LIST {\n");
        for (int f = 0; f < o.faceCount; ++f) {
            const FaceIndices& c = o.faces[f];
            written += std::fprintf(out,
                                    "\t\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0\t "
                                    "*MESH_SMOOTHING 1 \t*MESH_MTLID 0\n",
                                    f, c[0], c[1], c[2]);
        }
        written += std::fprintf(out, "\t\t}\n\t}\n}\n");
    }
    std::fclose(out);
    return path;
}

void BM_ReadAseFile(benchmark::State& state)
{
    std::string path = bigFile();
    size_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        AseScene scene;
        scene.file = std::fopen(path.c_str(), "rb");
        bool ok = scene.readAseFile();
        std::fclose(scene.file);
        if (!ok) {
            state.SkipWithError("the generated file did not read");
        }
        benchmark::DoNotOptimize(scene.objects.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
}

}  // namespace

BENCHMARK(BM_LoadSceneComputation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdateShadowRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAseFile)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
