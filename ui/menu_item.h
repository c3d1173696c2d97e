// One line of the settings menu: its kind, its text, its shortcut key and the Scene setting it is
// bound to, with the value operations the menu's input calls.
#pragma once

#include <cstddef>
#include <vector>

enum MenuItemKind : int {
    Label = 1,      // a text line: title, help line or blank separator
    Momentary = 2,  // int: 1 while the item's key is held, else 0
    Toggle = 3,     // int: a switch, 0 or 1
    Choice = 4,     // int: the value of one of a list of options
    Slider = 5,     // float: minimum + (maximum - minimum) * position
    Trigger = 6,    // int: set to 1 when activated; the setting's owner resets it to 0
};

// Longest caption or option text, without the terminator.
constexpr int menuTextLength = 58;
// How many characters the add operations keep of a caption, per kind.
constexpr int menuShortCaption = 38;   // toggle, momentary, trigger
constexpr int menuSliderCaption = 48;  // slider

struct MenuOption {
    char text[menuTextLength + 1] = {};
    int value = 0;
};

// One drawn piece of a line: its text and its column relative to the line's left column.
struct MenuLineText {
    int column = 0;
    char text[menuTextLength + 1] = {};
};

class MenuItem {
public:
    char caption[menuTextLength + 1] = {};
    // Virtual-key code of the shortcut, -1 for none.
    int key = -1;
    int kind = Label;
    // The bound setting: an int for every kind but Slider (a float) and Label (none).
    void* value = nullptr;
    std::vector<MenuOption> options;
    int selectedOption = 0;
    float minimum = 0;
    float maximum = 0;
    // 0..1; the slider's setting is always minimum + (maximum - minimum) * position.
    float position = 0;

    // The bound int, or null for a Label, a Slider or an unbound item.
    int* intValue() const;
    // The bound float of a Slider, or null.
    float* floatValue() const;

    // Toggle: 0 becomes 1, anything else 0. Choice: next option, wrapping. Trigger: 1.
    void activate();
    // Toggle: 1. Choice: next option, wrapping.
    void next();
    // Toggle: 0. Choice: previous option, wrapping to the last.
    void previous();
    // Slider: position += amount, clamped to 0..1, and the setting recomputed.
    void shift(float amount);

    // Characters of the line's text column: the longest option text for a Choice with options,
    // else the caption.
    int textWidth() const;
    // Characters the line needs right of its text column, by kind.
    int tailWidth() const;
    // The shortcut as shown at the line's end: the key code as a character, '-' for none.
    char keyCharacter() const;
    // The pieces of the line for a text column `textWidth` wide, left to right; returns how many
    // (at most 4) were written.
    int lineTexts(int textWidth, MenuLineText out[4]) const;

private:
    // Writes the selected option's value into the bound int.
    void writeSelectedOption();
    void writeSlider();
};

// Copies at most `limit` characters (and never more than fit) of `text` into `out`, terminated.
void copyMenuText(char (&out)[menuTextLength + 1], const char* text, int limit);
