// The translucent panels over the 3D picture, on the real device: the help panel and the menu's
// background each darken the whole of their rectangle, every corner of it, and nothing around.
#include "render_fixture.h"

#include <algorithm>
#include <functional>

namespace rendertest {
namespace {

struct Area {
    int left, top, right, bottom;  // window pixels, rows from the top
};

int brightness(DWORD c) { return static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; }

class Panels : public SceneRender {
protected:
    void SetUp() override { startScene(); }

    // The 3D picture, then `overlay` drawn over it as the frame draws it; both read back.
    void drawOver(const std::function<void()>& overlay)
    {
        drawPasses();
        before = colors;
        device->BeginScene();
        overlay();
        device->EndScene();
        ASSERT_TRUE(kx::testing::readBackBuffer(device, &colors, nullptr, nullptr));
    }

    // Of the pixels in `area` bright enough to show it, the share the overlay made darker by a
    // fifth or more.
    double darkenedShare(Area area) const
    {
        long bright = 0, darkened = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                const size_t at = static_cast<size_t>(y) * width + x;
                const int was = brightness(before[at]);
                if (was < 40) {
                    continue;
                }
                ++bright;
                darkened += brightness(colors[at]) * 5 < was * 4;
            }
        }
        return bright < 100 ? -1.0 : static_cast<double>(darkened) / bright;
    }

    // Each quarter of the rectangle (inset by `inset`) darkened for the most part, the rest being
    // the lines written on it: a panel drawn as one triangle leaves the quarter at its missing
    // corner as it was.
    void expectQuartersDarkened(Area box, int inset, const char* what)
    {
        const int midX = (box.left + box.right) / 2, midY = (box.top + box.bottom) / 2;
        const Area quarters[4] = {{box.left + inset, box.top + inset, midX, midY},
                                  {midX, box.top + inset, box.right - inset, midY},
                                  {box.left + inset, midY, midX, box.bottom - inset},
                                  {midX, midY, box.right - inset, box.bottom - inset}};
        const char* names[4] = {"top left", "top right", "bottom left", "bottom right"};
        for (int i = 0; i < 4; ++i) {
            const double share = darkenedShare(quarters[i]);
            ASSERT_GE(share, 0) << what << ", " << names[i] << ": too little lit picture under it";
            EXPECT_GT(share, 0.5) << what << ", " << names[i] << " quarter not darkened";
        }
    }

    std::vector<DWORD> before;
};

TEST_F(Panels, TheHelpPanelDarkensItsWholeRectangle)
{
    drawOver([&] {
        scene->font.begin2D();
        scene->drawHelp();
        scene->font.end2D();
    });
    // The panel of the demo: x 10..720, y 45..370 of the window.
    expectQuartersDarkened({10, 45, 720, 370}, 4, "help panel");
    // Below it the picture stays as it was.
    EXPECT_LT(darkenedShare({10, 380, 720, 590}), 0.02);
}

TEST_F(Panels, TheMenuBackgroundDarkensItsWholeBox)
{
    drawOver([&] { scene->menus[0].draw(); });
    // The box of the demo's menu, frame rows and columns included: x 121..698, y 80..496.
    expectQuartersDarkened({121, 80, 698, 496}, 14, "menu background");
    EXPECT_LT(darkenedShare({0, 510, 800, 600}), 0.02);
}

}  // namespace
}  // namespace rendertest
