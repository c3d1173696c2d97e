// The on-screen settings menu: a framed, half-transparent box of MenuItems in the middle of the
// screen, the selected line in red. Shown, it is driven by the mouse and the arrow keys and takes
// typed keys as the selected line's shortcut; hidden, the shortcuts change the settings directly.
#pragma once

#include "platform/win32.h"
#include "ui/menu_item.h"

#include <vector>

class BitmapFont;
struct IDirect3DVertexBuffer8;

// Widest box in columns, and the grid size the box is centred in.
constexpr int menuMaxWidth = 72;
constexpr int menuGridRows = 35;
// Colour of the background's unit quad (a PanelVertex strip, ui/panel.h).
constexpr DWORD menuBackgroundColor = 0x7F000000;

// Where the box lies in the character grid, recomputed from the items every frame.
struct MenuLayout {
    int textWidth = 0;  // t: the widest line text
    int tailWidth = 0;  // a: the widest tail of any item's kind
    int width = 0;      // w: t + a, at most 72
    int count = 0;      // n: the number of lines
    int left = 0;       // L: the first text column
    int top = 0;        // T: the row of line 0
    int bottom = 0;     // B: the bottom frame row, T + n
};
MenuLayout computeMenuLayout(const std::vector<MenuItem>& items);

// The cursor as one frame of the menu sees it.
struct MenuPointer {
    POINT cursor = {0, 0};  // screen pixels
    bool inGrid = false;    // false when the window could not be measured
    int column = 0;         // grid cell under the cursor, cut toward zero
    int row = 0;
};

// The grid cell under a cursor: the cursor in client pixels (window rectangle and the border sizes
// `adjusted` that AdjustWindowRectEx gives for the client rectangle), scaled from the client size
// to the 800 x 600 grid. A client area of zero size gives no cell.
MenuPointer cursorToGrid(POINT cursor, const RECT& window, const RECT& client, const RECT& adjusted);

class Menu {
public:
    BitmapFont* font = nullptr;
    std::vector<MenuItem> items;
    int selected = 0;
    // The cursor at the end of the previous runFrame; `cursorKnown` is false until one ran, so that
    // the first shown frame does not count as a mouse movement.
    POINT lastCursor = {0, 0};
    bool cursorKnown = false;
    IDirect3DVertexBuffer8* background = nullptr;

    Menu() = default;
    virtual ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    // Stores the font and builds the background quad; false without a font or when the buffer
    // cannot be created or locked.
    bool init(BitmapFont* font);

    // Append operations, each adding one line at the end.
    void addLabel(const char* text);
    // Writes `initial` into the setting.
    void addToggle(const char* caption, int key, int* setting, int initial);
    // Writes 0 into the setting and releases the key's KeyState entry.
    void addMomentary(const char* caption, int key, int* setting);
    // Option 0 selected; options follow with addChoiceOption.
    void addChoice(const char* caption, int key, int* setting);
    // Appends an option to the last line if it is a Choice; otherwise does nothing.
    void addChoiceOption(const char* text, int value);
    // If the last line is a Choice with options: selects `index` clamped to the options and writes
    // its value into the setting.
    void selectChoiceOption(int index);
    // Position clamped to 0..1; the setting is not written.
    void addSlider(const char* caption, int key, float* setting, float minimum, float maximum, float position);
    // Writes `initial` into the setting and starts the position there.
    void addSliderWithDefault(const char* caption, int key, float* setting, float minimum, float maximum,
                              float initial);
    // Writes 0 into the setting and releases the key's KeyState entry.
    void addTrigger(const char* caption, int key, int* setting);

    // One frame of the shown menu: reads the cursor and the window, handles input, draws.
    void runFrame(float step);
    // runFrame without the drawing: the menu works on, unseen (a frame held before its overlay).
    void runInput(float step);
    // The input half of runFrame for a given pointer: selection, value changes, key assignment;
    // ends by remembering the pointer's cursor.
    void handleInput(const MenuPointer& pointer, float step);
    // The drawing half of runFrame: background, lines and frame inside the font's 2D bracket.
    // Without a font nothing is drawn; without a background quad the box is drawn unshaded.
    void draw();
    // The shortcut keys of the hidden menu, two passes so that lines sharing a key all act.
    void applyShortcuts(float step);
    // Takes each line's key, choice and slider position from the same line of `from`.
    void copyUserState(const Menu& from);
};
