// Menu: layout, cursor mapping, input handling, shortcuts, language hand-over and drawing.
#include "ui/menu.h"

#include "support/glyph_recorder.h"
#include "ui/bitmap_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using uitest::ScopedGlyphRecorder;

// KeyState is global and outlives a test, so a key left at 1 would act as a press in the next one.
void releaseAllKeys() { std::fill(std::begin(KeyState), std::end(KeyState), BYTE{0}); }

// ---- layout ----

struct LayoutCase {
    const char* name;
    int lines;            // labels of `labelLength` characters, plus one slider if `slider`
    int labelLength;
    bool slider;
    MenuLayout expected;  // t, a, w, n, L, T, B
};

// The width is text plus tail, each the largest among the lines. The expected boxes follow left =
// (74 - width) / 2, top = (37 - count) / 2 and bottom = top + count in whole numbers: width 27
// gives 23, and 24 lines give top 6 and bottom 30. Bottom is therefore the row after the last
// line.
TEST(MenuLayout, BoxFollowsTheItems)
{
    const LayoutCase cases[] = {
        {"24 lines, widest text 39, a slider", 23, 39, true, {39, 11, 50, 24, 12, 6, 30}},
        {"23 lines", 22, 39, true, {39, 11, 50, 23, 12, 7, 30}},
        {"labels only", 5, 20, false, {20, 7, 27, 5, 23, 16, 21}},
        {"widest captions: 58 + 11", 3, 70, true, {58, 11, 69, 4, 2, 16, 20}},
        {"one line", 0, 0, true, {9, 11, 20, 1, 27, 18, 19}},
        {"empty menu", 0, 0, false, {0, 0, 0, 0, 37, 18, 18}},
    };
    for (const LayoutCase& c : cases) {
        Menu menu;
        // In the case with 70 characters the label is cut to 58 when it is added, and that is the
        // text width the layout reports.
        const std::string text(static_cast<std::size_t>(c.labelLength), 'x');
        for (int i = 0; i < c.lines; ++i) {
            menu.addLabel(text.c_str());
        }
        float value = 0;
        if (c.slider) {
            menu.addSlider("ambient R", 'Z', &value, 0, 1, 0);
        }
        const MenuLayout got = computeMenuLayout(menu.items);
        EXPECT_EQ(got.textWidth, c.expected.textWidth) << c.name;
        EXPECT_EQ(got.tailWidth, c.expected.tailWidth) << c.name;
        EXPECT_EQ(got.width, c.expected.width) << c.name;
        EXPECT_EQ(got.count, c.expected.count) << c.name;
        EXPECT_EQ(got.left, c.expected.left) << c.name;
        EXPECT_EQ(got.top, c.expected.top) << c.name;
        EXPECT_EQ(got.bottom, c.expected.bottom) << c.name;
    }
}

// The client origin is the window corner minus the adjusted corner, 100 + 8 = 108 and 50 + 31 = 81
// for the framed case. The offset from it is scaled to 800 x 600 and divided by the 11 x 16 cell.
TEST(MenuCursor, MapsClientPixelsToTheGrid)
{
    struct Case {
        const char* name;
        POINT cursor;
        RECT window, client, adjusted;
        bool inGrid;
        int column, row;
    };
    // A window whose client area starts at screen (108, 81) behind an 8-pixel frame and a
    // 23-pixel caption.
    const RECT framed{100, 50, 916, 689};
    const RECT frame{-8, -31, 808, 608};
    // For the case that is twice as large, x = 2 x 450 scales back to 450, and 450 / 11 gives
    // column 40; y = 2 x 321 becomes 321, and 321 / 16 gives row 20. An empty client area leaves
    // nothing to scale by, so the pointer is reported outside the grid.
    const Case cases[] = {
        {"full screen origin", {0, 0}, {0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0, 800, 600}, true, 0, 0},
        {"full screen cell", {12 * 11 + 3, 6 * 16 + 15}, {0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0, 800, 600}, true, 12, 6},
        {"last cell", {799, 599}, {0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0, 800, 600}, true, 72, 37},
        {"window frame taken off", {108 + 12 * 11 + 3, 81 + 6 * 16}, framed, {0, 0, 800, 600}, frame, true, 12, 6},
        {"twice as wide", {2 * (12 * 11 + 3), 6 * 16}, {0, 0, 1600, 600}, {0, 0, 1600, 600}, {0, 0, 1600, 600}, true, 12, 6},
        {"twice as large", {2 * (40 * 11 + 10), 2 * (20 * 16 + 1)}, {0, 0, 1600, 1200}, {0, 0, 1600, 1200}, {0, 0, 1600, 1200}, true, 40, 20},
        {"no client area", {5, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const MenuPointer pointer = cursorToGrid(c.cursor, c.window, c.client, c.adjusted);
        EXPECT_EQ(pointer.inGrid, c.inGrid) << c.name;
        // The raw cursor is passed on unchanged even when it is outside the grid.
        EXPECT_EQ(pointer.cursor.x, c.cursor.x) << c.name;
        if (c.inGrid) {
            EXPECT_EQ(pointer.column, c.column) << c.name;
            EXPECT_EQ(pointer.row, c.row) << c.name;
        }
    }
}

// ---- input ----

// A menu of the program's shape: a title, a blank, toggles, a momentary, sliders, a choice and
// the language trigger. Its box starts at column 16 and row 14.
class MenuInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before the lines are added and before the first frame, so that no key from an
        // earlier test counts as typed.
        releaseAllKeys();
        menu.addLabel("F1 - Show/hide menu   H - help");     // 0
        menu.addLabel("");                                     // 1
        menu.addToggle("Show shadow volume", 'V', &shadow, 0);  // 2
        menu.addMomentary("set light position", 'U', &hold);   // 3
        menu.addSliderWithDefault("ambient R", 'Z', &ambient[0], 0, 1, 0.2f);  // 4
        menu.addSliderWithDefault("ambient G", 'Z', &ambient[1], 0, 1, 0.2f);  // 5
        menu.addSliderWithDefault("ambient B", 'Z', &ambient[2], 0, 1, 0.1f);  // 6
        menu.addChoice("anisotropic_filter", -1, &anisotropy);                 // 7
        for (int v : {0, 2, 4}) {
            menu.addChoiceOption(("anisotropic filter: " + std::to_string(v)).c_str(), v);
        }
        menu.selectChoiceOption(0);
        menu.addTrigger("Slovensky jazyk", -1, &language);  // 8
        layout = computeMenuLayout(menu.items);
        // The pointers of the tests are built from this layout. The widest text has 30 columns and
        // a slider tail 11, so left = (74 - 41) / 2 = 16, and nine lines give top = (37 - 9) / 2 =
        // 14.
        ASSERT_EQ(layout.top, 14);
        ASSERT_EQ(layout.left, 16);
        // The first frame only learns where the cursor is.
        frame(pointerOver(-1, 20));
    }
    void TearDown() override { releaseAllKeys(); }

    // A pointer over `line` of the box (or outside it), `dx` pixels right of the text column.
    MenuPointer pointerOver(int line, int dx = 0)
    {
        MenuPointer pointer;
        pointer.inGrid = true;
        // Client pixels at 800 x 600, aimed at the middle of the 16-pixel row. Line -1 is the
        // frame row above the box, and a dx of 11 x width is the first pixel right of it.
        pointer.cursor = {11 * layout.left + dx, 16 * (layout.top + line) + 8};
        pointer.column = pointer.cursor.x / 11;
        pointer.row = pointer.cursor.y / 16;
        return pointer;
    }
    // The pointer of the previous frame: the mouse rests.
    MenuPointer still()
    {
        // Repeating the last cursor exactly is what makes handleInput see a mouse at rest.
        MenuPointer pointer = last;
        return pointer;
    }
    void frame(const MenuPointer& pointer)
    {
        // The second argument is the unit that scales slider changes by key; 0.02 stands for one
        // frame here.
        menu.handleInput(pointer, 0.02f);
        last = pointer;
    }

    Menu menu;
    MenuLayout layout;
    MenuPointer last;
    int shadow = 0, hold = 0, anisotropy = 0, language = 0;
    float ambient[4] = {};
};

TEST_F(MenuInput, MouseSelectsAndTheClickActsOnlyInALaterFrame)
{
    EXPECT_EQ(menu.selected, 0);
    KeyState[VK_LBUTTON] = 1;
    // The movement changes the selection from 0 to 2. The press that comes in the same frame is
    // consumed without acting on the new line.
    frame(pointerOver(2));
    EXPECT_EQ(menu.selected, 2);
    EXPECT_EQ(shadow, 0) << "the click came with the change of selection";
    EXPECT_EQ(KeyState[VK_LBUTTON], 0);

    KeyState[VK_LBUTTON] = 1;
    frame(still());
    EXPECT_EQ(shadow, 1);

    // Held on: the press was consumed, so it flips once; a new press flips it back.
    frame(still());
    EXPECT_EQ(shadow, 1);
    KeyState[VK_LBUTTON] = 1;
    // The mouse moves but stays on the selected line, so the press acts at once and flips the
    // toggle back to 0.
    frame(pointerOver(2, 30));
    EXPECT_EQ(shadow, 0);

    // Outside the box a movement selects nothing.
    frame(pointerOver(-2));
    // The first column right of the box; the last call below tests the first row under its last
    // line in the same way.
    frame(pointerOver(2, 11 * layout.width));
    EXPECT_EQ(menu.selected, 2);
    frame(pointerOver(static_cast<int>(menu.items.size())));
    EXPECT_EQ(menu.selected, 2);
}

TEST_F(MenuInput, ArrowsWrapAndWaitForTheMouseToRest)
{
    struct Step {
        const char* name;
        int key;
        bool moveMouse;
        int expectedSelected;
        bool keyLeftHeld;
    };
    const int lastLine = static_cast<int>(menu.items.size()) - 1;
    // The fourth step moves the mouse, so the press of the down key is neither acted on nor
    // consumed. The fifth step sets no key itself: the waiting press moves the selection from 1 to
    // 2 once the mouse rests.
    const Step steps[] = {
        {"up from the first wraps to the last", VK_UP, false, lastLine, false},
        {"down from the last wraps to the first", VK_DOWN, false, 0, false},
        {"down", VK_DOWN, false, 1, false},
        {"down while the mouse moves outside waits", VK_DOWN, true, 1, true},
        {"and acts once the mouse rests", 0, false, 2, false},
        {"up", VK_UP, false, 1, false},
    };
    int dx = 0;
    for (const Step& s : steps) {
        if (s.key != 0) {
            KeyState[s.key] = 1;
        }
        // Counting dx up gives a cursor that differs from the previous frame, which is what makes
        // it a movement; line -3 keeps it outside the box so that it selects nothing itself.
        frame(s.moveMouse ? pointerOver(-3, ++dx) : still());
        EXPECT_EQ(menu.selected, s.expectedSelected) << s.name;
        EXPECT_EQ(KeyState[VK_UP] + KeyState[VK_DOWN] != 0, s.keyLeftHeld) << s.name;
    }
}

TEST_F(MenuInput, ToggleAndChoiceArrowsAndClicks)
{
    menu.selected = 2;
    struct Step {
        int key;
        int expectedShadow;
    };
    // Right switches on and left switches off, so the second right leaves 1 in place, yet its key
    // is consumed all the same. The click flips the setting.
    for (const Step s : {Step{VK_RIGHT, 1}, Step{VK_RIGHT, 1}, Step{VK_LEFT, 0}, Step{VK_LBUTTON, 1}}) {
        KeyState[s.key] = 1;
        frame(still());
        EXPECT_EQ(shadow, s.expectedShadow) << s.key;
        EXPECT_EQ(KeyState[s.key], 0) << s.key;
    }

    menu.selected = 7;
    struct ChoiceStep {
        int key;
        int expectedAnisotropy;
    };
    // The options are 0, 2 and 4 with the first selected: left wraps to 4, right wraps back to 0,
    // and a click steps on to 2 like right does.
    for (const ChoiceStep s : {ChoiceStep{VK_LEFT, 4}, ChoiceStep{VK_RIGHT, 0}, ChoiceStep{VK_LBUTTON, 2}}) {
        KeyState[s.key] = 1;
        frame(still());
        EXPECT_EQ(anisotropy, s.expectedAnisotropy) << s.key;
        EXPECT_EQ(KeyState[s.key], 0) << s.key;
    }
}

TEST_F(MenuInput, SliderDragAndKeys)
{
    struct Case {
        const char* name;
        float start;
        bool shift;
        int pixels;
        float expected;
    };
    // A pixel moves the slider by 0.003 of its range, and a tenth of that with shift. So 100
    // pixels take 0.2 to 0.2 + 0.3 = 0.5, or to 0.23 with shift; past the ends the position is
    // clamped.
    const Case cases[] = {
        {"drag 100 pixels right", 0.2f, false, 100, 0.5f},
        {"with shift", 0.2f, true, 100, 0.23f},
        {"drag left", 0.5f, false, -100, 0.2f},
        {"stops at 1", 0.9f, false, 100, 1.0f},
        {"stops at 0", 0.1f, false, -200, 0.0f},
    };
    for (const Case& c : cases) {
        menu.selected = 4;
        menu.items[4].position = c.start;
        KeyState[VK_SHIFT] = c.shift ? 1 : 0;
        // Brings the pointer to the start of the drag with the button up. Without this frame the
        // jump from the previous place would count as part of the movement.
        frame(pointerOver(4, 200));
        // Ten frames of 10 pixels each with the button held, along the slider's line.
        for (int i = 1; i <= 10; ++i) {
            KeyState[VK_LBUTTON] = 1;
            frame(pointerOver(4, 200 + c.pixels * i / 10));
        }
        // The tolerance leaves room for the rounding of ten additions in single precision.
        EXPECT_NEAR(menu.items[4].position, c.expected, 1e-5) << c.name;
        EXPECT_NEAR(ambient[0], c.expected, 1e-5) << c.name;
        EXPECT_EQ(menu.selected, 4) << c.name;
        KeyState[VK_LBUTTON] = 0;
    }
    // Moving without the button, or the button without moving, changes nothing.
    menu.items[4].position = 0.5f;
    // A movement without the button, after which the next frame has the button without a movement;
    // the position has to survive both.
    frame(pointerOver(4, 300));
    KeyState[VK_LBUTTON] = 1;
    frame(still());
    EXPECT_FLOAT_EQ(menu.items[4].position, 0.5f);
    KeyState[VK_LBUTTON] = 0;

    // Arrow keys change the slider every frame they are held, by unit x step.
    KeyState[VK_SHIFT] = 0;
    // Two frames at unit 0.02 add 0.002 each, so 0.5 becomes 0.504. With shift a frame changes a
    // tenth of that, and left gives 0.504 - 0.0002 = 0.5038. The key has to stay set, since
    // holding it is what repeats the change.
    KeyState[VK_RIGHT] = 1;
    frame(still());
    frame(still());
    EXPECT_NEAR(menu.items[4].position, 0.504f, 1e-6);
    KeyState[VK_RIGHT] = 0;
    KeyState[VK_LEFT] = 1;
    KeyState[VK_SHIFT] = 1;
    frame(still());
    EXPECT_NEAR(menu.items[4].position, 0.5038f, 1e-6);
    EXPECT_EQ(KeyState[VK_LEFT], 1) << "slider keys are not consumed";
    // The line of ambient G has the same shortcut, Z, but arrow keys act on the selection and not
    // on shortcuts.
    EXPECT_FLOAT_EQ(ambient[1], 0.2f) << "only the selected slider moves";
}

TEST_F(MenuInput, TypedKeysBecomeTheLinesShortcut)
{
    struct Case {
        const char* name;
        std::string keys;  // held together in one frame
        int line;
        int expectedKey;
        std::string consumed;
        std::string leftHeld;
    };
    // A, D, R, S and W are left in KeyState for the camera. Of several accepted keys the last in
    // scan order counts, not the last in the string: digits, then letters, then space or
    // backspace, so `9KB` gives K. The losing keys are consumed too, or they would replace the
    // shortcut in the next frame.
    const Case cases[] = {
        {"a letter", "K", 2, 'K', "K", ""},
        {"a digit", "7", 4, '7', "7", ""},
        {"H is taken too", "H", 3, 'H', "H", ""},
        {"camera keys are ignored", "W", 2, 'V', "", "W"},
        {"all camera keys", "ADRSW", 2, 'V', "", "ADRSW"},
        {"the last in order wins", "9KB", 2, 'K', "9KB", ""},
        {"space after letters", std::string("K") + char(VK_SPACE), 2, ' ', std::string("K") + char(VK_SPACE), ""},
        {"backspace removes the key", std::string("K") + char(VK_BACK), 2, -1, std::string("K") + char(VK_BACK), ""},
        {"a label takes a key as well", "Q", 1, 'Q', "Q", ""},
    };
    for (const Case& c : cases) {
        releaseAllKeys();
        menu.items[2].key = 'V';
        menu.selected = c.line;
        for (char k : c.keys) {
            // The cast keeps the index from going negative where char is signed.
            KeyState[static_cast<BYTE>(k)] = 1;
        }
        frame(still());
        EXPECT_EQ(menu.items[static_cast<std::size_t>(c.line)].key, c.expectedKey) << c.name;
        for (char k : c.consumed) {
            EXPECT_EQ(KeyState[static_cast<BYTE>(k)], 0) << c.name << ": " << k;
        }
        for (char k : c.leftHeld) {
            EXPECT_EQ(KeyState[static_cast<BYTE>(k)], 1) << c.name << ": " << k;
        }
    }
    MenuLineText pieces[4];
    menu.items[2].key = -1;
    const int count = menu.items[2].lineTexts(layout.textWidth, pieces);
    // The shortcut is the last piece of a line, and -1 is shown as a dash.
    EXPECT_STREQ(pieces[count - 1].text, "-");
}

TEST_F(MenuInput, LanguageTriggerIsSetByAClick)
{
    menu.selected = 8;
    KeyState[VK_LBUTTON] = 1;
    frame(still());
    EXPECT_EQ(language, 1);
    EXPECT_EQ(KeyState[VK_LBUTTON], 0);
    // Labels and momentary lines ignore clicks and arrows.
    language = 0;
    for (int line : {0, 3}) {
        menu.selected = line;
        KeyState[VK_LBUTTON] = 1;
        KeyState[VK_RIGHT] = 1;
        frame(still());
        EXPECT_EQ(hold, 0);
        EXPECT_EQ(KeyState[VK_LBUTTON], 1);
        EXPECT_EQ(KeyState[VK_RIGHT], 1);
    }
}

TEST(MenuEmpty, InputAndDrawingNeedNoItems)
{
    releaseAllKeys();
    ScopedGlyphRecorder recorder;
    BitmapFont font;
    ASSERT_TRUE(font.load(uitest::glyphBitmapFile().c_str()));
    Menu menu;
    ASSERT_TRUE(menu.init(&font));
    MenuPointer pointer;
    pointer.inGrid = true;
    KeyState[VK_DOWN] = 1;
    KeyState[VK_UP] = 1;
    KeyState[VK_LBUTTON] = 1;
    // With no line to take it, a typed key must not be stored through the selected index 0, which
    // points past the empty list.
    KeyState[BYTE{'K'}] = 1;
    menu.handleInput(pointer, 0.02f);
    // The first call only learns the cursor. In this second one the mouse rests, so the arrow keys
    // reach the wrapping code, which has to cope with a count of zero.
    menu.handleInput(pointer, 0.02f);
    EXPECT_EQ(menu.selected, 0);
    menu.draw();
    menu.applyShortcuts(0.02f);
    // The frame corners are still drawn around the empty box.
    EXPECT_EQ(recorder->textOnRow(17, 36), (std::string{FrameTopLeft, FrameTopRight}));
    releaseAllKeys();
}

// ---- shortcuts of the hidden menu ----

TEST_F(MenuInput, ShortcutsActOncePerPressAndTogetherOnSharedKeys)
{
    struct Step {
        const char* name;
        std::string keys;
        bool shift;
        int expectedShadow;
        int expectedHold;
        float expectedAmbient[3];
        std::string leftHeld;
    };
    // Each call adds 0.1 x 0.02 = 0.002 to the three sliders on Z, and shift turns the direction
    // round without making the step smaller, unlike with the arrow keys in handleInput. Toggle
    // presses are consumed; slider and momentary keys stay held, because these lines depend on the
    // key being down.
    const Step steps[] = {
        {"toggle key", "V", false, 1, 0, {0.2f, 0.2f, 0.1f}, ""},
        {"toggle key again", "V", false, 0, 0, {0.2f, 0.2f, 0.1f}, ""},
        {"shared slider key raises all three", "Z", false, 0, 0, {0.202f, 0.202f, 0.102f}, "Z"},
        {"and keeps raising while held", "Z", false, 0, 0, {0.204f, 0.204f, 0.104f}, "Z"},
        {"shift lowers", "Z", true, 0, 0, {0.202f, 0.202f, 0.102f}, "Z"},
        {"momentary follows its key", "U", false, 0, 1, {0.202f, 0.202f, 0.102f}, "U"},
        {"and falls back when released", "", false, 0, 0, {0.202f, 0.202f, 0.102f}, ""},
    };
    for (const Step& s : steps) {
        // Releasing first makes each step state exactly what is held. In the last step no key is
        // down, and the momentary setting has to drop back to 0.
        releaseAllKeys();
        KeyState[VK_SHIFT] = s.shift ? 1 : 0;
        for (char k : s.keys) {
            KeyState[static_cast<BYTE>(k)] = 1;
        }
        menu.applyShortcuts(0.02f);
        EXPECT_EQ(shadow, s.expectedShadow) << s.name;
        EXPECT_EQ(hold, s.expectedHold) << s.name;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(ambient[c], s.expectedAmbient[c], 1e-6) << s.name << " component " << c;
        }
        for (char k : s.keys) {
            EXPECT_EQ(KeyState[static_cast<BYTE>(k)], s.leftHeld.find(k) != std::string::npos ? 1 : 0) << s.name;
        }
    }

    // A toggle and a choice that share one key both act on one press, then the key is consumed.
    menu.items[7].key = 'V';
    releaseAllKeys();
    KeyState[BYTE{'V'}] = 1;
    // The key may be cleared only after all lines have looked at it; clearing it at the toggle
    // would hide the press from the choice further down.
    menu.applyShortcuts(0.02f);
    EXPECT_EQ(shadow, 1);
    EXPECT_EQ(anisotropy, 2);
    EXPECT_EQ(KeyState[BYTE{'V'}], 0);
    KeyState[BYTE{'V'}] = 1;
    // With shift the choice steps back, from 2 to 0. Shift stays held for the trigger check below,
    // which sets its setting regardless.
    KeyState[VK_SHIFT] = 1;
    menu.applyShortcuts(0.02f);
    EXPECT_EQ(anisotropy, 0);
    // A trigger with a key sets its setting.
    menu.items[8].key = 'G';
    KeyState[BYTE{'G'}] = 1;
    menu.applyShortcuts(0.02f);
    EXPECT_EQ(language, 1);
    EXPECT_EQ(KeyState[BYTE{'G'}], 0);
}

// ---- language hand-over ----

TEST(MenuCopyUserState, CopiesKeysChoicesAndPositionsButNotTheSelection)
{
    int toggle = 0, choice = 0;
    float slider = 0;
    Menu english, slovak;
    for (Menu* menu : {&english, &slovak}) {
        // The two menus share their settings but not their captions. The copy therefore goes by
        // position in the list, and both languages have to add their lines in the same order.
        menu->addToggle(menu == &english ? "Show shadow volume" : "Ukaz tienove teleso", 'V', &toggle, 0);
        menu->addSliderWithDefault("ambient R", 'Z', &slider, 0, 1, 0.2f);
        menu->addChoice("anisotropic_filter", -1, &choice);
        menu->addChoiceOption("off", 0);
        menu->addChoiceOption("2", 2);
        menu->selectChoiceOption(0);
    }
    // These fields are set directly in one menu, so equal values in the other can only come from
    // the copy.
    english.items[0].key = 'K';
    english.items[1].position = 0.7f;
    english.items[2].selectedOption = 1;
    english.selected = 2;
    slovak.selected = 1;
    slovak.copyUserState(english);
    EXPECT_EQ(slovak.items[0].key, 'K');
    EXPECT_FLOAT_EQ(slovak.items[1].position, 0.7f);
    EXPECT_EQ(slovak.items[2].selectedOption, 1);
    EXPECT_EQ(slovak.selected, 1);
    EXPECT_EQ(english.selected, 2);
    EXPECT_STREQ(slovak.items[0].caption, "Ukaz tienove teleso");

    // Back again after changes in the other menu; a shorter menu copies what it has.
    slovak.items[0].key = -1;
    // A removed shortcut, -1, is copied like any other key; treating it as nothing to copy would
    // bring back the K of the other menu.
    english.copyUserState(slovak);
    EXPECT_EQ(english.items[0].key, -1);
    Menu shorter;
    shorter.addToggle("only", 'B', &toggle, 0);
    // Only the first line has a counterpart, so the selected option of the third keeps its 1. The
    // opposite direction below must likewise stop after the one line the shorter menu has.
    english.copyUserState(shorter);
    EXPECT_EQ(english.items[0].key, 'B');
    EXPECT_EQ(english.items[2].selectedOption, 1);
    english.items[0].key = 'J';
    shorter.copyUserState(english);
    EXPECT_EQ(shorter.items[0].key, 'J');
}

// ---- drawing ----

class MenuDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        releaseAllKeys();
        ASSERT_TRUE(font.load(uitest::glyphBitmapFile().c_str()));
        ASSERT_TRUE(menu.init(&font));
        menu.addLabel("Title");
        menu.addToggle("Cull face", 'C', &cull, 1);
        menu.addSliderWithDefault("diffuse R", 'X', &diffuse, 0, 1, 1);
        layout = computeMenuLayout(menu.items);
    }
    // The order of these members matters: the font and the menu are destroyed before the recorder
    // that stands behind their device objects, and the menu, which was given a pointer to the
    // font, goes before the font.
    ScopedGlyphRecorder recorder;
    BitmapFont font;
    Menu menu;
    MenuLayout layout;
    int cull = 0;
    float diffuse = 0;
};

TEST_F(MenuDraw, DrawsBackgroundLinesAndFrame)
{
    menu.selected = 1;
    menu.draw();
    // t = 9, a = 11, w = 20, n = 3: L = 27, T = 17, B = 20.
    ASSERT_EQ(layout.left, 27);
    ASSERT_EQ(layout.top, 17);
    ASSERT_EQ(layout.bottom, 20);
    ASSERT_FALSE(recorder->draws.empty());
    // The box has to be the first draw, since depth testing is off in the bracket and a later box
    // would cover the text.
    const uitest::Draw& box = recorder->draws.front();
    EXPECT_EQ(box.vertexShader, 0x42u);
    EXPECT_EQ(box.stream, menu.background);
    // The box is 11 x 20 + 16 = 236 wide and 16 x 3 + 22 = 70 high, placed at x = 297 - 5 = 292
    // and y = 589 - 320 = 269. The additions make it a little larger than the text area.
    EXPECT_FLOAT_EQ(box.scaleX, 11 * 20 + 16);
    EXPECT_FLOAT_EQ(box.scaleY, 16 * 3 + 22);
    EXPECT_FLOAT_EQ(box.x, 11 * 27 - 5);
    EXPECT_FLOAT_EQ(box.y, 589 - 16 * 20);

    // The frame lies one cell outside the text area: column 26 = left - 1, row 16 = top - 1 and
    // row 20 = bottom, with 20 pieces between the corners.
    const std::string top = std::string(1, FrameTopLeft) + std::string(20, FrameTop) + std::string(1, FrameTopRight);
    const std::string bottom =
        std::string(1, FrameBottomLeft) + std::string(20, FrameBottom) + std::string(1, FrameBottomRight);
    EXPECT_EQ(recorder->textOnRow(16, 26), top);
    EXPECT_EQ(recorder->textOnRow(17, 26), std::string(1, FrameLeft) + "Title" + std::string(15, '~') + std::string(1, FrameRight));
    // The tail of a toggle has 7 columns while the box allows the 11 of a slider, so four empty
    // cells remain before the frame.
    EXPECT_EQ(recorder->textOnRow(18, 26), std::string(1, FrameLeft) + "Cull face: ON~~C~~~~" + std::string(1, FrameRight));
    EXPECT_EQ(recorder->textOnRow(19, 26), std::string(1, FrameLeft) + "diffuse R:~1.~~~~~~X" + std::string(1, FrameRight));
    EXPECT_EQ(recorder->textOnRow(20, 26), bottom);

    // The selected line is red, everything else white; the font is white afterwards.
    for (const uitest::Draw& draw : recorder->draws) {
        if (draw.vertexShader != 0x102) {
            continue;
        }
        // Reverses y = 584 - 16 x row to find the line of a glyph. The frame pieces of the
        // selected row stand in columns 26 and 47, outside the range tested next, and have to stay
        // white.
        const int row = (584 - static_cast<int>(draw.y)) / 16;
        const bool onSelectedLine = row == 18 && draw.x >= 11 * 27 && draw.x < 11 * 47;
        EXPECT_EQ(draw.ambient, onSelectedLine ? 0x00FF0000u : 0x00FFFFFFu) << "row " << row << " x " << draw.x;
    }
    EXPECT_EQ(font.color[1], 1.0f);
    // The bracket was closed.
    EXPECT_EQ(recorder->renderStates[D3DRS_ZENABLE], static_cast<DWORD>(TRUE));
}

TEST_F(MenuDraw, WithoutBackgroundOrFontNothingDrawsFromAMissingBuffer)
{
    // The buffer of the background cannot be created, so init reports false, but the font is still
    // usable and the lines are drawn without a box.
    recorder->failVertexBufferCreation = 1;
    Menu noBackground;
    EXPECT_FALSE(noBackground.init(&font));
    noBackground.addLabel("still drawn");
    noBackground.draw();
    ASSERT_FALSE(recorder->draws.empty());
    for (const uitest::Draw& draw : recorder->draws) {
        EXPECT_NE(draw.stream, nullptr);
        EXPECT_EQ(draw.vertexShader, 0x102u);
    }

    recorder->draws.clear();
    recorder->failVertexBufferLock = 1;
    Menu lockFails;
    // Here the buffer is created and then cannot be locked. It has to be released again, or the
    // count of live objects below would be 4.
    EXPECT_FALSE(lockFails.init(&font));
    EXPECT_EQ(lockFails.background, nullptr);
    EXPECT_EQ(recorder->liveObjects, 3);  // texture, glyphs and the fixture menu's background

    Menu noFont;
    // Without a font there is nothing to write with, and draw has to leave out the box as well.
    EXPECT_FALSE(noFont.init(nullptr));
    noFont.addLabel("nothing");
    noFont.draw();
    EXPECT_TRUE(recorder->draws.empty());
}

}  // namespace
