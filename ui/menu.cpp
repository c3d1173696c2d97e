// Menu: building, input, shortcuts and drawing of the settings box.
#include "ui/menu.h"

#include "app/process/globals.h"
#include "math/matrix.h"
#include "platform/d3d8.h"
#include "ui/bitmap_font.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs the settings menu: builds its lines, turns cursor and KeyState into changes of the bound
// settings, and draws the box. Shown, a frame goes from runInput through handleInput to draw;
// hidden, applyShortcuts works on the same lines. Input and drawing each compute the layout from
// the items, so the row under the mouse is the row on the screen. Option calls act on the last
// line and must directly follow their addChoice. A press is used up by zeroing its KeyState entry.
// Lines keep bare pointers to the settings, which must outlive the menu.
bool held(int key) { return key >= 0 && key < 256 && KeyState[key] != 0; }

void consume(int key)
{
    if (key >= 0 && key < 256) {
        KeyState[key] = 0;
    }
}

// The keys a line can take as its shortcut, in the order they are looked at; the camera's
// movement and reset keys (A, D, R, S, W) are left out.
bool assignableLetter(int code) { return code != 'A' && code != 'D' && code != 'R' && code != 'S' && code != 'W'; }

// A new last line of `kind` with its shortcut, its bound setting and its caption cut to `limit`.
MenuItem& appendItem(std::vector<MenuItem>& items, int kind, const char* caption, int limit, int key, void* setting)
{
    // The returned reference holds only until the next append, since a growing vector moves its
    // items; callers use it at once.
    MenuItem& item = items.emplace_back();
    item.kind = kind;
    item.key = key;
    item.value = setting;
    // The caption is copied, so the caller's string may go away afterwards; the setting is kept as
    // a pointer.
    copyMenuText(item.caption, caption, limit);
    return item;
}

// A momentary or trigger line: 0 written into its setting, its key's KeyState entry released.
void appendPressLine(std::vector<MenuItem>& items, int kind, const char* caption, int key, int* setting)
{
    appendItem(items, kind, caption, menuShortCaption, key, setting);
    if (setting != nullptr) {
        *setting = 0;
    }
    // A key still down while the menu is built could otherwise turn the fresh 0 into a 1 at the
    // next applyShortcuts.
    consume(key);
}

}  // namespace

MenuLayout computeMenuLayout(const std::vector<MenuItem>& items)
{
    MenuLayout layout;
    for (const MenuItem& item : items) {
        layout.textWidth = std::max(layout.textWidth, item.textWidth());
        layout.tailWidth = std::max(layout.tailWidth, item.tailWidth());
    }
    // Example: texts up to 20 wide and a widest tail of 11 give width 31 and left (72 - 31) / 2 +
    // 1 = 21; ten lines give top (35 - 10) / 2 + 1 = 13 and bottom 23. At the full width of 72,
    // left is 1, which keeps column 0 for the left frame piece.
    layout.width = std::min(layout.textWidth + layout.tailWidth, menuMaxWidth);
    layout.count = static_cast<int>(items.size());
    layout.left = (menuMaxWidth - layout.width) / 2 + 1;
    layout.top = (menuGridRows - layout.count) / 2 + 1;
    layout.bottom = layout.top + layout.count;
    return layout;
}

MenuPointer cursorToGrid(POINT cursor, const RECT& window, const RECT& client, const RECT& adjusted)
{
    MenuPointer pointer;
    pointer.cursor = cursor;
    const int width = client.right;
    const int height = client.bottom;
    // Avoids a division by zero. The result still carries the cursor, so movement is tracked
    // although no cell is known.
    if (width <= 0 || height <= 0) {
        return pointer;
    }
    // `adjusted.left` and `adjusted.top` are zero or negative border sizes, so adding them steps
    // inwards from the window's corner. Example: cursor 508, window left 100 and border -8 give
    // client x 400.
    const float x = static_cast<float>(cursor.x - window.left + adjusted.left);
    const float y = static_cast<float>(cursor.y - window.top + adjusted.top);
    // Scales to the virtual screen, then divides by the cell size: 0.09090909 is 1/11 and 0.0625
    // is 1/16. In a client area 800 wide, x 400 gives 36.36, so column 36. Pixels and rows both
    // count downwards, so y needs no flip.
    const float column = x * (800.0f / static_cast<float>(width)) * 0.09090909f;
    const float row = y * (600.0f / static_cast<float>(height)) * 0.0625f;
    pointer.inGrid = true;
    pointer.column = static_cast<int>(column);
    pointer.row = static_cast<int>(row);
    return pointer;
}

Menu::~Menu()
{
    // The quad belongs to the menu and is released here; the font is only borrowed.
    if (background != nullptr) {
        background->Release();
    }
}

bool Menu::init(BitmapFont* withFont)
{
    // Lets init run again without leaking the earlier quad. This comes before the font check, so a
    // call with a null font also drops the quad but leaves the old font in place.
    if (background != nullptr) {
        background->Release();
        background = nullptr;
    }
    if (withFont == nullptr) {
        return false;
    }
    font = withFont;
    selected = 0;
    // The unit square, placed and stretched around the lines by the world transform.
    background = makePanel(0, 1, 1, 0, menuBackgroundColor);
    // The font stays stored even when this fails, so draw can still show the lines and the frame.
    return background != nullptr;
}

// ---- append operations ----

void Menu::addLabel(const char* text)
{
    MenuItem& item = items.emplace_back();
    item.kind = Label;
    copyMenuText(item.caption, text, menuTextLength);
}

void Menu::addToggle(const char* caption, int key, int* setting, int initial)
{
    // The setting may be null; such a line can be selected and always reads OFF.
    appendItem(items, Toggle, caption, menuShortCaption, key, setting);
    if (setting != nullptr) {
        *setting = initial;
    }
}

void Menu::addMomentary(const char* caption, int key, int* setting) { appendPressLine(items, Momentary, caption, key, setting); }

void Menu::addChoice(const char* caption, int key, int* setting)
{
    // The caption may have the full text length because it takes the same place as the option
    // texts and shows only while no valid option is selected. The setting is not written until an
    // option is chosen.
    appendItem(items, Choice, caption, menuTextLength, key, setting).selectedOption = 0;
}

void Menu::addChoiceOption(const char* text, int value)
{
    if (items.empty() || items.back().kind != Choice) {
        return;
    }
    MenuOption& option = items.back().options.emplace_back();
    copyMenuText(option.text, text, menuTextLength);
    option.value = value;
}

void Menu::selectChoiceOption(int index)
{
    if (items.empty() || items.back().kind != Choice || items.back().options.empty()) {
        return;
    }
    MenuItem& item = items.back();
    const int last = static_cast<int>(item.options.size()) - 1;
    // With three options, index 7 selects option 2 and index -1 selects option 0.
    item.selectedOption = std::clamp(index, 0, last);
    if (int* bound = item.intValue()) {
        *bound = item.options[static_cast<std::size_t>(item.selectedOption)].value;
    }
}

void Menu::addSlider(const char* caption, int key, float* setting, float minimum, float maximum, float position)
{
    // The setting keeps its value until the first shift, which overwrites it with the value
    // computed from the position.
    MenuItem& item = appendItem(items, Slider, caption, menuSliderCaption, key, setting);
    item.minimum = minimum;
    item.maximum = maximum;
    // Written this way round so that a position that is not a number starts at 0.
    item.position = position > 1 ? 1 : (position >= 0 ? position : 0);
}

void Menu::addSliderWithDefault(const char* caption, int key, float* setting, float minimum, float maximum,
                                float initial)
{
    if (setting != nullptr) {
        *setting = initial;
    }
    // An empty range has no position to speak of: it starts at 0.
    const float range = maximum - minimum;
    // Example: a range of 0.5 to 2.5 with initial 1 starts at (1 - 0.5) / 2 = 0.25. A result
    // outside 0..1 is clamped by addSlider.
    addSlider(caption, key, setting, minimum, maximum, range != 0 ? (initial - minimum) / range : 0.0f);
}

void Menu::addTrigger(const char* caption, int key, int* setting) { appendPressLine(items, Trigger, caption, key, setting); }

// ---- the shown menu ----

void Menu::runFrame(float step)
{
    // Input comes first so that the picture already shows this frame's selection and values.
    runInput(step);
    draw();
}

void Menu::runInput(float step)
{
    POINT cursor = lastCursor;
    if (!GetCursorPos(&cursor)) {
        cursor = lastCursor;  // no cursor to read: the mouse counts as still
    }
    RECT window{};
    RECT client{};
    MenuPointer pointer;
    pointer.cursor = cursor;
    // If either rectangle cannot be read, `inGrid` stays false: the mouse then selects nothing,
    // but keys and slider drags still work.
    if (GetWindowRect(mainWindow, &window) && GetClientRect(mainWindow, &client)) {
        // The border sizes of the window's style: AdjustWindowRectEx moves left and top outwards.
        RECT adjusted = client;
        // A plain popup window has no border, so `adjusted` stays equal to the client rectangle
        // and the correction is 0.
        if (startupSettings.fullScreen) {
            AdjustWindowRectEx(&adjusted, WS_POPUP, FALSE, WS_EX_APPWINDOW);
        } else {
            AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
        }
        pointer = cursorToGrid(cursor, window, client, adjusted);
    }
    handleInput(pointer, step);
}

// The order matters: the selection is settled first, then the selected line reacts, then typed
// keys become its shortcut, and the cursor is remembered last because the slider needs the old
// position.
void Menu::handleInput(const MenuPointer& pointer, float step)
{
    const MenuLayout layout = computeMenuLayout(items);
    const int count = layout.count;
    const bool moved = cursorKnown && (pointer.cursor.x != lastCursor.x || pointer.cursor.y != lastCursor.y);
    const int before = selected;

    // Selection: the mouse wins; arrow keys wait for a frame in which it rests.
    if (moved) {
        const int row = pointer.row - layout.top;
        const int column = pointer.column - layout.left;
        // A mouse moving outside the box leaves the selection as it was. Frame pieces lie outside
        // the tested area.
        if (pointer.inGrid && row >= 0 && row < count && column >= 0 && column < layout.width) {
            selected = row;
        }
    } else if (count > 0) {
        if (held(VK_DOWN)) {
            selected = (selected + 1) % count;
            consume(VK_DOWN);
        }
        if (held(VK_UP)) {
            selected = selected - 1;
            if (selected < 0) {
                selected = count - 1;
            }
            consume(VK_UP);
        }
    }

    // A press that arrives with a change of selection belongs to the old line: it is dropped.
    bool click = false;
    if (selected != before) {
        consume(VK_LBUTTON);
        consume(VK_RIGHT);
        consume(VK_LEFT);
    } else {
        click = held(VK_LBUTTON);
    }

    // Fails for an empty menu, so no item is touched and typed keys stay unconsumed.
    if (selected >= 0 && selected < count) {
        MenuItem& item = items[static_cast<std::size_t>(selected)];
        switch (item.kind) {
        // A click flips the setting, while right always means on and left always means off,
        // whatever it was before.
        case Toggle:
            if (click) {
                item.activate();
                consume(VK_LBUTTON);
            }
            if (held(VK_RIGHT)) {
                item.next();
                consume(VK_RIGHT);
            }
            if (held(VK_LEFT)) {
                item.previous();
                consume(VK_LEFT);
            }
            break;
        case Choice:
            if (!item.options.empty()) {
                // Click and right arrow held together still advance by one option only.
                if (click || held(VK_RIGHT)) {
                    item.next();
                }
                if (held(VK_LEFT)) {
                    item.previous();
                }
            }
            consume(VK_LBUTTON);
            consume(VK_RIGHT);
            consume(VK_LEFT);
            break;
        case Slider: {
            // Nothing is consumed: holding keeps changing the value, dragging works continuously.
            const float unit = held(VK_SHIFT) ? 0.01f : 0.1f;
            // Dragging needs both a held button and movement. Ten pixels shift the position by 10
            // * 0.1 * 0.03 = 0.03 of the range, or 0.003 with Shift. `step` is left out because
            // the distance moved already grows with the frame's length.
            if (click && moved) {
                item.shift(static_cast<float>(pointer.cursor.x - lastCursor.x) * unit * 0.03f);
            }
            if (held(VK_RIGHT)) {
                // Arrow keys scale with `step`: at step 0.5 the position moves by 0.05, or 0.005
                // with Shift.
                item.shift(unit * step);
            }
            if (held(VK_LEFT)) {
                item.shift(-unit * step);
            }
            break;
        }
        case Trigger:
            if (click) {
                // Writes 1; after building, the menu never sets it back to 0.
                item.activate();
                consume(VK_LBUTTON);
            }
            break;
        default:  // Label, Momentary
            break;
        }

        // Key assignment; when several keys are held the last one looked at wins.
        for (int code = '0'; code <= '9'; ++code) {
            if (held(code)) {
                item.key = code;
                consume(code);
            }
        }
        for (int code = 'A'; code <= 'Z'; ++code) {
            if (assignableLetter(code) && held(code)) {
                item.key = code;
                consume(code);
            }
        }
        if (held(VK_SPACE)) {
            item.key = VK_SPACE;
            consume(VK_SPACE);
        }
        if (held(VK_BACK)) {
            // -1 stands for no shortcut: the line shows '-' and applyShortcuts passes over it.
            item.key = -1;
            consume(VK_BACK);
        }
    }

    // Must stay after the slider code, which measures the drag from the old value.
    lastCursor = pointer.cursor;
    cursorKnown = true;
}

void Menu::draw()
{
    if (font == nullptr) {
        return;
    }
    const MenuLayout layout = computeMenuLayout(items);
    const int left = layout.left;
    const int width = layout.width;
    const int top = layout.top;
    const int bottom = layout.bottom;

    // The bracket has to open before the world transform is changed, because begin2D saves that
    // transform for end2D to restore.
    font->begin2D();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    if (background != nullptr) {
        // The unit quad stretched from 6 units inside the left frame column's outer edge to 5
        // inside the outer edges of the right column and of the top and bottom frame rows.
        D3DMATRIX box = matrixIdentity();
        // Example with width 31, left 21, ten lines and bottom 23: the quad is 357 wide and 182
        // high with its lower left corner at (226, 221).
        box.m[0][0] = static_cast<float>(fontCellWidth * width + 16);
        box.m[1][1] = static_cast<float>(fontCellHeight * layout.count + 22);
        box.m[3][0] = static_cast<float>(fontCellWidth * left - 5);
        box.m[3][1] = static_cast<float>(589 - fontCellHeight * bottom);
        device->SetTransform(D3DTS_WORLD, &box);
    }
    // Called without a quad too, because it also sets the text state for the strings below.
    font->drawPanel(background);

    // Four slots cover the longest line, a slider: caption, colon, number and key.
    MenuLineText texts[4];
    for (int i = 0; i < layout.count; ++i) {
        if (i == selected) {
            font->color[0] = 1;
            font->color[1] = 0;
            font->color[2] = 0;
            font->color[3] = 1;
        }
        // Passing the common text width lines up the colons of all lines in one column.
        const int pieces = items[static_cast<std::size_t>(i)].lineTexts(layout.textWidth, texts);
        for (int p = 0; p < pieces; ++p) {
            font->drawText(left + texts[p].column, top + i, texts[p].text, 0);
        }
        // Back to white after each line, or the red would run on into the following lines and the
        // frame.
        std::fill(font->color, font->color + 4, 1.0f);
    }

    // The frame, white, in the second bank.
    char edge[menuMaxWidth + 1];
    // computeMenuLayout caps the width at menuMaxWidth, so the row and its terminator fit into
    // `edge`.
    std::memset(edge, FrameTop, static_cast<std::size_t>(width));
    edge[width] = '\0';
    font->drawText(left, top - 1, edge, 1);
    std::memset(edge, FrameBottom, static_cast<std::size_t>(width));
    // `bottom` is already the row after the last line, so it needs no offset, unlike `top - 1`
    // above.
    font->drawText(left, bottom, edge, 1);
    const char leftEdge[2] = {FrameLeft, '\0'};
    const char rightEdge[2] = {FrameRight, '\0'};
    for (int row = top; row < bottom; ++row) {
        font->drawText(left - 1, row, leftEdge, 1);
        font->drawText(left + width, row, rightEdge, 1);
    }
    const char topLeft[2] = {FrameTopLeft, '\0'};
    const char topRight[2] = {FrameTopRight, '\0'};
    const char bottomLeft[2] = {FrameBottomLeft, '\0'};
    const char bottomRight[2] = {FrameBottomRight, '\0'};
    font->drawText(left - 1, top - 1, topLeft, 1);
    font->drawText(left + width, top - 1, topRight, 1);
    font->drawText(left - 1, bottom, bottomLeft, 1);
    font->drawText(left + width, bottom, bottomRight, 1);
    font->end2D();
}

// ---- the hidden menu ----

void Menu::applyShortcuts(float step)
{
    const bool shift = held(VK_SHIFT);
    for (MenuItem& item : items) {
        // Matters for Momentary lines: without a key they leave their setting alone instead of
        // writing 0 on every call.
        if (item.key == -1) {
            continue;
        }
        const bool down = held(item.key);
        if (down) {
            switch (item.kind) {
            case Toggle:
            case Trigger:
                item.activate();
                break;
            case Choice:
                if (shift) {
                    item.previous();
                } else {
                    item.next();
                }
                break;
            case Slider:
                // The key is not consumed for sliders, so holding it keeps moving the value, by a
                // tenth of the range per unit of `step`.
                item.shift(shift ? -step * 0.1f : step * 0.1f);
                break;
            default:
                break;
            }
        }
        // Stands outside the test for a pressed key because the release has to be written as well.
        if (item.kind == Momentary) {
            if (int* bound = item.intValue()) {
                *bound = down ? 1 : 0;
            }
        }
    }
    // Consumed only now, so that every line sharing a key acts on the same press.
    for (const MenuItem& item : items) {
        // Momentary and Slider lines are left out since they depend on the key staying down. Once
        // a shared key is zeroed, later lines with it simply fail the test.
        if (item.key != -1 && (item.kind == Toggle || item.kind == Choice || item.kind == Trigger) && held(item.key)) {
            consume(item.key);
        }
    }
}

void Menu::copyUserState(const Menu& from)
{
    // Lines are matched by position alone, so both menus should list the same lines in the same
    // order; surplus lines are left unchanged. The bound settings are not written, and a copied
    // option index may lie outside this menu's options.
    const std::size_t count = std::min(items.size(), from.items.size());
    for (std::size_t i = 0; i < count; ++i) {
        items[i].key = from.items[i].key;
        items[i].selectedOption = from.items[i].selectedOption;
        items[i].position = from.items[i].position;
    }
}
