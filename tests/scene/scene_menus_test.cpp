// The two settings menus as the Scene builds them: lines, texts, keys, defaults and the box.
#include "scene/scene.h"

#include "support/glyph_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using uitest::ScopedGlyphRecorder;

// One expected menu line: kind and key are compared with the item as built, english with menus[0]
// and slovak with menus[1]. A key of -1 marks a line that no shortcut reaches.
struct Line {
    int kind;
    const char* english;
    const char* slovak;
    int key;
};

// Every line but the anisotropy choice, in order.
const Line lines[] = {
    {Label, "F1 - Show/hide menu            H - help", "F1 - Zobrazenie/skrytie menu   H - help", -1},
    {Label, "", "", -1},
    {Toggle, "Per pixel lighting", "Osvetlenie po pixeli", 'B'},
    {Toggle, "Attenuation", "Utlm (attenuation)", 'N'},
    {Toggle, "Show shadow volume", "Ukaz tienove teleso", 'V'},
    {Momentary, "set light position", "nastav poziciu svetla", 'U'},
    {Label, "", "", -1},
    {Slider, "ambient R", "ambient R", 'Z'},
    {Slider, "ambient G", "ambient G", 'Z'},
    {Slider, "ambient B", "ambient B", 'Z'},
    {Slider, "diffuse R", "diffuse R", 'X'},
    {Slider, "diffuse G", "diffuse G", 'X'},
    {Slider, "diffuse B", "diffuse B", 'X'},
    {Slider, "specular R", "specular R", 'F'},
    {Slider, "specular G", "specular G", 'F'},
    {Slider, "specular B", "specular B", 'F'},
    {Label, "", "", -1},
    {Toggle, "light moving", "pohyb svetla", 'J'},
    {Toggle, "wire frame", "kresli ciary", 'P'},
    {Toggle, "Cull face", "Cull face", 'C'},
    {Toggle, "print statistic", "vypisuj statistiku", 'T'},
    {Toggle, "print variable", "vypisuj premenne", -1},
    {Trigger, "Slovensky jazyk", "English language", -1},
};

// The shared scene is empty until a test calls build(). Tests that need several devices or
// starting values make their own Scene instead and leave this one alone.
class SceneMenus : public ::testing::Test {
protected:
    // Describes a device through the global deviceCaps, spoils some settings and then builds the
    // menus. The caps have to be in place before buildMenus(), because they decide whether there
    // is an anisotropy line and how many options it offers.
    void build(DWORD rasterCaps, DWORD maxAnisotropy, BOOL perPixelCapable)
    {
        deviceCaps.RasterCaps = rasterCaps;
        deviceCaps.MaxAnisotropy = maxAnisotropy;
        scene.perPixelCapable = perPixelCapable;
        ASSERT_TRUE(scene.font.load(uitest::glyphBitmapFile().c_str()));
        // Values the menus must overwrite with their defaults.
        scene.attenuation = 7;
        // 9 is not among the offered values 0, 2, 4, 8 and 16, so a leftover cannot pass for a
        // chosen option.
        scene.anisotropy = 9;
        scene.appliedAnisotropy = 9;
        scene.switchLanguage = 1;
        std::fill(scene.ambientColor, scene.ambientColor + 3, 0.9f);
        ASSERT_TRUE(scene.buildMenus());
    }
    // KeyState is global and outlives the fixture, so a key left down here would still be held in
    // the next test.
    void TearDown() override { std::fill(std::begin(KeyState), std::end(KeyState), BYTE{0}); }

    // Declared before the scene, so it is constructed first and destroyed last: the scene lives
    // wholly within the recorder's lifetime.
    ScopedGlyphRecorder recorder;
    Scene scene;
};

TEST_F(SceneMenus, LinesTextsAndKeysInBothLanguages)
{
    build(D3DPRASTERCAPS_ANISOTROPY, 16, TRUE);
    for (int m = 0; m < 2; ++m) {
        const Menu& menu = scene.menus[m];
        // Fatal on a mismatch, since the code below indexes item 22 and the table by position.
        ASSERT_EQ(menu.items.size(), 24u) << m;
        for (std::size_t i = 0, j = 0; i < menu.items.size(); ++i) {
            const MenuItem& item = menu.items[i];
            if (i == 22) {
                EXPECT_EQ(item.kind, Choice);
                EXPECT_EQ(item.key, -1);
                continue;
            }
            const Line& line = lines[j++];
            EXPECT_EQ(item.kind, line.kind) << m << " line " << i;
            EXPECT_STREQ(item.caption, m == 0 ? line.english : line.slovak) << m << " line " << i;
            EXPECT_EQ(item.key, line.key) << m << " line " << i;
        }
        // The anisotropy options, English in both menus, up to the device's maximum.
        const MenuItem& choice = menu.items[22];
        const char* texts[] = {"anisotropic filter: OFF", "anisotropic filter: 2", "anisotropic filter: 4",
                               "anisotropic filter: 8", "anisotropic filter: 16"};
        const int values[] = {0, 2, 4, 8, 16};
        ASSERT_EQ(choice.options.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_STREQ(choice.options[k].text, texts[k]);
            EXPECT_EQ(choice.options[k].value, values[k]);
        }
        // Option 0 is the OFF entry with value 0, which agrees with the default that buildMenus()
        // writes to anisotropy.
        EXPECT_EQ(choice.selectedOption, 0);
        // Both menus bind the same settings.
        for (std::size_t i = 0; i < menu.items.size(); ++i) {
            // For m = 0 this compares the menu with itself; the second pass is the one that ties
            // the Slovak lines to the settings of the English ones.
            EXPECT_EQ(menu.items[i].value, scene.menus[0].items[i].value) << i;
        }
        // The box: 50 columns from column 12, rows 6 to 29, frame rows 5 and 30.
        const MenuLayout layout = computeMenuLayout(menu.items);
        // 39 is the length of the help line in either language: 19 + 12 + 8 characters in English,
        // 28 + 3 + 8 in Slovak. The spaces inside those captions therefore count towards the box.
        EXPECT_EQ(layout.textWidth, 39);
        EXPECT_EQ(layout.tailWidth, 11);
        EXPECT_EQ(layout.width, 50);
        EXPECT_EQ(layout.left, 12);
        EXPECT_EQ(layout.top, 6);
        // bottom is the row after the last line: 6 + 24 lines = 30.
        EXPECT_EQ(layout.bottom, 30);
    }
}

// The raster capability alone decides whether the choice line exists; the maximum only sets the
// number of its options. One line fewer moves the top of the box from row 6 to row 7.
TEST_F(SceneMenus, WithoutAnisotropyThereAre23Lines)
{
    struct Case {
        DWORD rasterCaps;
        DWORD maxAnisotropy;
        std::size_t lines;
        std::size_t options;
        int top;
    };
    // Without the capability a maximum of 16 changes nothing. With it, a maximum of 1 leaves just
    // OFF, and 32 gives six options: OFF, 2, 4, 8, 16 and 32.
    for (const Case c : {Case{0, 16, 23, 0, 7}, Case{D3DPRASTERCAPS_ANISOTROPY, 1, 24, 1, 6},
                         Case{D3DPRASTERCAPS_ANISOTROPY, 32, 24, 6, 6}}) {
        ScopedGlyphRecorder local;
        Scene fresh;
        deviceCaps.RasterCaps = c.rasterCaps;
        deviceCaps.MaxAnisotropy = c.maxAnisotropy;
        ASSERT_TRUE(fresh.font.load(uitest::glyphBitmapFile().c_str()));
        ASSERT_TRUE(fresh.buildMenus());
        for (const Menu& menu : fresh.menus) {
            ASSERT_EQ(menu.items.size(), c.lines) << c.maxAnisotropy;
            EXPECT_EQ(computeMenuLayout(menu.items).top, c.top) << c.maxAnisotropy;
            if (c.options > 0) {
                EXPECT_EQ(menu.items[22].options.size(), c.options) << c.maxAnisotropy;
            }
            // The loop takes the menus by reference, so comparing addresses tells which one this
            // is; a copy would never match. Each menu ends with the name of the other language.
            EXPECT_STREQ(menu.items.back().caption, &menu == &fresh.menus[0] ? "Slovensky jazyk" : "English language");
        }
    }
}

// The seeded settings start away from their defaults, so one that buildMenus() skipped would show.
// Both capabilities are tried because perPixelLighting takes its default from perPixelCapable,
// while the other defaults are fixed.
TEST_F(SceneMenus, WritesEveryDefault)
{
    for (BOOL capable : {TRUE, FALSE}) {
        ScopedGlyphRecorder local;
        Scene fresh;
        fresh.perPixelCapable = capable;
        fresh.attenuation = 7;
        fresh.lightMoving = 0;
        fresh.cullFace = 0;
        fresh.showShadowVolume = 1;
        fresh.anisotropy = 4;
        fresh.appliedAnisotropy = 4;
        fresh.switchLanguage = 1;
        std::fill(fresh.diffuseColor, fresh.diffuseColor + 3, 0.5f);
        deviceCaps.RasterCaps = D3DPRASTERCAPS_ANISOTROPY;
        deviceCaps.MaxAnisotropy = 8;
        ASSERT_TRUE(fresh.font.load(uitest::glyphBitmapFile().c_str()));
        ASSERT_TRUE(fresh.buildMenus());
        EXPECT_EQ(fresh.perPixelLighting, capable);
        EXPECT_EQ(fresh.attenuation, 1);
        EXPECT_EQ(fresh.showShadowVolume, 0);
        EXPECT_EQ(fresh.setLightPosition, 0);
        EXPECT_EQ(fresh.lightMoving, 1);
        EXPECT_EQ(fresh.wireFrame, 0);
        EXPECT_EQ(fresh.cullFace, 1);
        EXPECT_EQ(fresh.printStatistics, 0);
        EXPECT_EQ(fresh.printVariables, 0);
        EXPECT_EQ(fresh.anisotropy, 0);
        EXPECT_EQ(fresh.appliedAnisotropy, 0);
        EXPECT_EQ(fresh.switchLanguage, 0);
        const float colors[3][3] = {{0.2f, 0.2f, 0.1f}, {1, 1, 1}, {1, 1, 1}};
        const float* members[3] = {fresh.ambientColor, fresh.diffuseColor, fresh.specularColor};
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(members[c][k], colors[c][k]) << c << " " << k;
                // Items 7 to 15 are the sliders in the order of the members array: c = 1, k = 2
                // gives item 12, "diffuse B". A slider's position equals the colour component
                // itself.
                EXPECT_FLOAT_EQ(fresh.menus[0].items[static_cast<std::size_t>(7 + 3 * c + k)].position, colors[c][k]);
            }
        }
        // The first toggle reads ": OFF" on a device without pixel shader 1.1.
        MenuLineText pieces[4];
        fresh.menus[0].items[2].lineTexts(39, pieces);
        EXPECT_STREQ(pieces[1].text, capable ? ": ON" : ": OFF");
    }
}

TEST_F(SceneMenus, SharedKeysAndTheLanguageLine)
{
    build(D3DPRASTERCAPS_ANISOTROPY, 16, TRUE);
    // Z raises the three ambient components together; Shift+Z lowers them.
    KeyState[int{'Z'}] = 1;
    // The components move by 0.1 per unit of time: 0.1 * 0.02 = 0.002, so 0.2 becomes 0.202.
    scene.menus[0].applyShortcuts(0.02f);
    EXPECT_NEAR(scene.ambientColor[0], 0.202f, 1e-6);
    EXPECT_NEAR(scene.ambientColor[1], 0.202f, 1e-6);
    EXPECT_NEAR(scene.ambientColor[2], 0.102f, 1e-6);
    KeyState[VK_SHIFT] = 1;
    scene.menus[0].applyShortcuts(0.02f);
    // The second step takes the value below where it started, 0.202 - 2 * 0.002 = 0.198, so merely
    // undoing the rise would not pass.
    scene.menus[0].applyShortcuts(0.02f);
    EXPECT_NEAR(scene.ambientColor[0], 0.198f, 1e-6);
    // Both keys are released before U is tried, otherwise the next calls would go on moving the
    // ambient colour.
    KeyState[int{'Z'}] = 0;
    KeyState[VK_SHIFT] = 0;
    // U keeps the light at the eye only while held.
    KeyState[int{'U'}] = 1;
    scene.menus[0].applyShortcuts(0.02f);
    EXPECT_EQ(scene.setLightPosition, 1);
    KeyState[int{'U'}] = 0;
    scene.menus[0].applyShortcuts(0.02f);
    EXPECT_EQ(scene.setLightPosition, 0);

    // Choosing the last line of the English menu asks for the switch.
    Menu& english = scene.menus[0];
    // The language line is at 23 only because build() asked for anisotropy; without the choice
    // line it would be at 22.
    english.selected = 23;
    MenuPointer still;
    // The first call sees the button up and the second sees it down, so the press falls between
    // them. The pointer is the same in both.
    english.handleInput(still, 0.02f);
    KeyState[VK_LBUTTON] = 1;
    english.handleInput(still, 0.02f);
    EXPECT_EQ(scene.switchLanguage, 1);
}

}  // namespace
