// The image pipeline of a model load at texture sizes: reading a 24-bit bitmap from memory, the
// normal-map filter, the in-memory bitmap, the loaders' box-filtered mip chain and the
// normalisation cube map with its file block.

#include "image/cube_map.h"
#include "image/image.h"
#include "platform/d3dx8/texture_image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A height picture with hills, red first, edge x edge.
Image hills(int edge)
{
    Image image;
    image.bytesPerPixel = 3;
    image.width = edge;
    image.height = edge;
    // Widening edge to size_t first makes the whole product size_t. Rows are packed without
    // padding, which is what the offset below relies on.
    image.pixels.resize(static_cast<size_t>(edge) * edge * 3);
    for (int y = 0; y < edge; ++y) {
        for (int x = 0; x < edge; ++x) {
            // The product of sine and cosine stays within -1 to 1, so the value stays within 0 to
            // 255 and fits a BYTE; the cast drops the fraction. At x = 0 the sine is 0 and v is
            // 127.
            auto v = static_cast<BYTE>(127.5 + 127.5 * std::sin(x * 0.05) * std::cos(y * 0.07));
            BYTE* p = image.pixels.data() + (static_cast<size_t>(y) * edge + x) * 3;
            p[0] = p[1] = p[2] = v;
        }
    }
    return image;
}

void BM_ReadBmpMemory(benchmark::State& state)
{
    const int edge = static_cast<int>(state.range(0));
    // The input is encoded once, outside the loop, so only the reading is timed.
    std::vector<BYTE> file = hills(edge).toBitmapFile();
    for (auto _ : state) {
        Image image;
        benchmark::DoNotOptimize(image.readBmpMemory(file.data(), file.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ReadBmpMemory)->Arg(512)->Arg(1024);

void BM_MakeNormalMap(benchmark::State& state)
{
    const Image source = hills(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // The filter changes the image it is called on, so each pass needs a fresh copy of the
        // source; the clock is stopped while it is made.
        Image image = source;
        state.ResumeTiming();
        image.makeNormalMap(0, 1.0f);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(0));
}
BENCHMARK(BM_MakeNormalMap)->Arg(512)->Arg(1024);

void BM_ToBitmapFile(benchmark::State& state)
{
    const Image image = hills(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.toBitmapFile());
    }
    // The rate is based on the pixel bytes, not on the length of the returned file: 1024 x 1024 x
    // 3 = 3,145,728 per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.pixels.size()));
}
BENCHMARK(BM_ToBitmapFile)->Arg(1024);

// The whole chain below a level 0 of edge x edge, as the loaders make it.
void BM_BoxMipChain(benchmark::State& state)
{
    const UINT edge = static_cast<UINT>(state.range(0));
    kx::Picture top;
    top.width = edge;
    top.height = edge;
    top.texels.resize(static_cast<size_t>(edge) * edge);
    for (size_t i = 0; i < top.texels.size(); ++i) {
        // The cast keeps the low 32 bits. The odd multiplier makes every texel different: texel 1
        // is 2654435761, texel 2 wraps to 1013904226.
        top.texels[i] = static_cast<DWORD>(i * 2654435761u);
    }
    for (auto _ : state) {
        // This copy of level 0 is inside the timed part, so it counts towards the result along
        // with the resizes.
        kx::Picture level = top;
        while (level.width > 1 || level.height > 1) {
            // Halving rounds down, and the lower bound of 1 keeps a side from reaching 0 while the
            // other is still larger. From 512 the loop makes 9 levels, from 1024 it makes 10.
            level = kx::boxResize(level, std::max(1u, level.width / 2), std::max(1u, level.height / 2));
        }
        benchmark::DoNotOptimize(level.texels.data());
    }
    // Items are the texels of level 0 only; the smaller levels are not added.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * edge * edge);
}
BENCHMARK(BM_BoxMipChain)->Arg(512)->Arg(1024);

void BM_NormalizationCubeMapFile(benchmark::State& state)
{
    const int edge = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<Image> faces;
        makeNormalizationFaces(edge, faces);
        benchmark::DoNotOptimize(normalizationCubeMapFile(faces, edge));
    }
}
BENCHMARK(BM_NormalizationCubeMapFile)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
