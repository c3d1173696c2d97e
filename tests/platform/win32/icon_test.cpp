// Icons from the program's resources: the icon group the build binds in (from app/resources/),
// loaded by LoadIcon and shown on a window of a class that names it; broken icon data gives no
// icon rather than a wrong one.
#include "platform/win32/internal.h"
#include "platform/win32_resources.h"
#include "support/window_and_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifdef KALVEX_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

// Follows icons from resource bytes to a window: the program's own group must hold the expected
// pictures, hand-made icon data must load or be refused, and a window must end up with the small
// icon of its class. The tests look pictures up through pictureOfSize, which matches both width
// and height and returns null when none fits, so the order of pictures in a group does not matter.
// The byte cases go in through kx::addResource and come back through LoadIcon. The window case
// needs a display and, with X11, reads the icon back over its own connection.
const HICON__::Picture* pictureOfSize(HICON icon, int size)
{
    for (const HICON__::Picture& p : icon->pictures) {
        if (p.width == size && p.height == size) {
            return &p;
        }
    }
    return nullptr;
}

TEST(Win32Icon, TheProgramsIconGroupHoldsA32And16PixelPicture)
{
    const HICON icon = LoadIcon(GetModuleHandle(nullptr), makeIntResource(101));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIcon(GetModuleHandle(nullptr), makeIntResource(101)), icon) << "loaded icons are shared";
    EXPECT_EQ(icon->pictures.size(), 2u);
    for (int size : {32, 16}) {
        const HICON__::Picture* picture = pictureOfSize(icon, size);
        ASSERT_NE(picture, nullptr) << size;
        ASSERT_EQ(picture->argb.size(), static_cast<size_t>(size * size));
        // Rounded corners are transparent, the middle (the crate) is opaque and coloured.
        EXPECT_EQ(picture->argb[0] >> 24, 0u) << size;
        EXPECT_EQ(picture->argb.back() >> 24, 0u) << size;
        // Pixels lie row by row, so the middle is index 16 * 32 + 16 = 528 in the large picture
        // and 8 * 16 + 8 = 136 in the small one.
        const Uint32 middle = picture->argb[static_cast<size_t>(size / 2) * size + size / 2];
        EXPECT_EQ(middle >> 24, 255u) << size;
        EXPECT_GT((middle >> 16) & 0xFF, middle & 0xFF) << "the crate is warmer than blue";
    }
    // Only the program's own groups exist: the large icon's identifier names none.
    EXPECT_EQ(LoadIcon(GetModuleHandle(nullptr), makeIntResource(32517)), nullptr);
    EXPECT_EQ(LoadIcon(GetModuleHandle(nullptr), makeIntResource(102)), nullptr);
}

TEST(Win32Icon, BrokenIconDataGivesNoIcon)
{
    // A valid directory of one 2 x 2 picture to start from: header, entry, bitmap, mask.
    std::vector<unsigned char> good = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0, 64, 0, 0, 0, 22, 0, 0, 0};
    // The bitmap header gives width 2, height 4, one plane and 32 bits. Its height counts colour
    // and mask rows together, hence twice the entry's 2; the bytes not listed are zero.
    const unsigned char bitmap[40] = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};
    good.insert(good.end(), bitmap, bitmap + 40);
    for (int i = 0; i < 4; ++i) {
        good.insert(good.end(), {10, 20, 30, 255});
    }
    good.insert(good.end(), 8, 0);  // two mask rows of four bytes
    // 6 bytes of header and 16 of entry, then 40 + 16 + 8 = 64 of picture, the size the entry
    // states. The byte positions changed below rely on this layout.
    ASSERT_EQ(good.size(), 22u + 64u);

    struct Case {
        const char* what;
        std::vector<unsigned char> data;
        bool loads;
    };
    std::vector<Case> cases = {{"the valid group", good, true}, {"empty", {}, false}};
    // Each broken case differs from the valid group in one respect, so a refusal can have only
    // that cause. Here it is the type at byte 2: 1 is an icon, 2 a cursor.
    Case cursor{"a cursor file", good, false};
    cursor.data[2] = 2;
    Case noPictures{"no pictures", good, false};
    noPictures.data[4] = 0;
    Case offsetBeyond{"picture beyond the end", good, false};
    // The low byte of the picture's offset: 22 becomes 255, past the end of the 86 bytes.
    offsetBeyond.data[18] = 0xFF;
    // The colours start at 22 + 40 = 62, so 70 bytes hold two of the four pixels and no mask.
    Case cut{"cut in the middle of the colours", std::vector<unsigned char>(good.begin(), good.begin() + 70), false};
    Case paletted{"an 8-bit picture", good, false};
    paletted.data[22 + 14] = 8;
    Case wrongHeight{"bitmap height not twice the entry's", good, false};
    wrongHeight.data[22 + 8] = 2;
    for (Case* c : {&cursor, &noPictures, &offsetBeyond, &cut, &paletted, &wrongHeight}) {
        cases.push_back(*c);
    }
    std::vector<std::vector<unsigned char>> kept;  // resources are not copied
    kept.reserve(cases.size());
    int id = 900;
    for (const Case& c : cases) {
        kept.push_back(c.data);
        // Adding must succeed even for empty or broken data; the refusal is expected from
        // LoadIcon. Identifiers 900 to 907 keep the cases apart.
        ASSERT_TRUE(kx::addResource(kx::ResourceType::IconGroup, id, kept.back().data(), kept.back().size()));
        const HICON icon = LoadIcon(nullptr, makeIntResource(id));
        EXPECT_EQ(icon != nullptr, c.loads) << c.what;
        if (icon != nullptr) {
            ASSERT_EQ(icon->pictures.size(), 1u);
            EXPECT_EQ(icon->pictures[0].argb[0], 0xFF1E140Au) << "alpha, red, green, blue from B, G, R, A";
        }
        ++id;
    }
}

TEST(Win32Icon, AWindowShowsItsClasssSmallIcon)
{
    if (std::getenv("DISPLAY") == nullptr || !win32::startVideo()) {
        GTEST_SKIP() << "no display";
    }
    const HICON icon = LoadIcon(GetModuleHandle(nullptr), makeIntResource(101));
    ASSERT_NE(icon, nullptr);
    WNDCLASSEX windowClass = test::quietClass("icon test");
    // This group does not exist, so hIcon is null and the window's icon can only come from
    // hIconSm.
    windowClass.hIcon = LoadIcon(GetModuleHandle(nullptr), makeIntResource(32517));
    windowClass.hIconSm = icon;
    ASSERT_NE(RegisterClassEx(&windowClass), 0);
    HWND window = CreateWindowEx(0, "icon test", "icon test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150,
                                 nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(win32::windowIcon(window), icon);
#ifdef KALVEX_HAVE_X11
    // What the window manager reads: width, height, then the 32 x 32 picture's pixels.
    ASSERT_NE(window->x11Window, 0u) << "a window on X11 knows its X window";
    {
        Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        XSync(x, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom property = XInternAtom(x, "_NET_WM_ICON", False);
        ASSERT_EQ(XGetWindowProperty(x, window->x11Window, property, 0, 2 + 32 * 32, False, XA_CARDINAL, &type, &format,
                                     &count, &after, &data),
                  Success);
        ASSERT_NE(data, nullptr);
        ASSERT_GE(count, 2u + 32 * 32);
        // Xlib hands 32-bit property items back as unsigned longs, which may be wider than 32
        // bits; hence the mask on the pixel below.
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        EXPECT_EQ(values[0], 32u);
        EXPECT_EQ(values[1], 32u);
        // Width and height come first, so pixel 528 of the picture is item 530 of the property.
        EXPECT_EQ(values[2 + 16 * 32 + 16] & 0xFFFFFFFFu, pictureOfSize(icon, 32)->argb[16 * 32 + 16]);
        XFree(data);
        XCloseDisplay(x);
    }
#endif
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(win32::windowIcon(window), nullptr);
    EXPECT_TRUE(UnregisterClass("icon test", GetModuleHandle(nullptr)));
}

}  // namespace
