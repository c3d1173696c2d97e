// Frames after the first allocate nothing: the global allocation functions of this test program
// count while a test asks them to.
#include "render_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

class FrameAllocation : public rendertest::SceneRender {
protected:
    void SetUp() override { startScene(true); }

    long allocationsIn(int frames)
    {
        allocations = 0;
        counting = true;
        for (int i = 0; i < frames; ++i) {
            scene->frame();
        }
        counting = false;
        return allocations.load();
    }
};

TEST_F(FrameAllocation, FramesAfterTheFirstAllocateNothing)
{
    // The counter sees the allocations of this program.
    allocations = 0;
    counting = true;
    int* volatile probe = new int(1);
    delete probe;
    counting = false;
    ASSERT_EQ(allocations.load(), 1);

    struct Setting {
        const char* name;
        BOOL menuShown, perPixelLighting, printStatistics, showShadowVolume;
        LearnerView view = LearnerView::Normal;
        VolumeExtrusion extrusion = VolumeExtrusion::Processor;
    } settings[] = {
        {"menu shown, programs", TRUE, TRUE, FALSE, FALSE},
        {"menu hidden, moving light, statistics, volumes", FALSE, TRUE, TRUE, TRUE},
        {"fixed-function light", FALSE, FALSE, TRUE, FALSE},
        {"stencil view", FALSE, TRUE, FALSE, FALSE, LearnerView::Stencil},
        {"silhouettes view", FALSE, TRUE, FALSE, FALSE, LearnerView::Silhouettes},
        {"silhouettes view, program's extrusion", FALSE, TRUE, FALSE, FALSE, LearnerView::Silhouettes,
         VolumeExtrusion::VertexProgram},
    };
    for (const Setting& s : settings) {
        scene->menuShown = s.menuShown;
        scene->perPixelLighting = s.perPixelLighting;
        scene->printStatistics = s.printStatistics;
        scene->printVariables = s.printStatistics;
        scene->showShadowVolume = s.showShadowVolume;
        scene->lightMoving = TRUE;
        scene->views.view = s.view;
        scene->shadows.technique.extrusion = s.extrusion;
        KeyState[int{'H'}] = s.printStatistics ? 1 : 0;
        // The first frame of a setting may build what it needs (programs of the device).
        scene->frame();
        scene->frame();
        EXPECT_EQ(allocationsIn(20), 0) << s.name;
    }
    KeyState[int{'H'}] = 0;
}

}  // namespace
