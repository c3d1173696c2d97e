// MenuItem: value operations and line texts.
#include "ui/menu_item.h"

#include "ui/bitmap_font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Implements a single menu line: how input changes its setting and which texts it shows. The
// untyped `value` is reached through intValue and floatValue, which go by `kind` and return null
// for the wrong kind as well as for an unbound line. Choices and sliders change their own state
// first and then write the setting from it; toggles and triggers keep their state in the setting
// alone. The widths reported here feed the menu's layout, whose common text width comes back into
// lineTexts.
void copyMenuText(char (&out)[menuTextLength + 1], const char* text, int limit)
{
    // The clamp keeps text and terminator inside the buffer whatever limit is passed. "Brightness"
    // with limit 6 becomes "Bright"; a null text becomes an empty one.
    const std::size_t most = static_cast<std::size_t>(std::clamp(limit, 0, menuTextLength));
    const std::size_t length = text != nullptr ? strnlen(text, most) : 0;
    if (length > 0) {
        std::memcpy(out, text, length);
    }
    out[length] = '\0';
}

int* MenuItem::intValue() const
{
    if (kind == Label || kind == Slider) {
        return nullptr;
    }
    // The cast relies on the line having been built with an int setting, as the append operations
    // for these kinds require.
    return static_cast<int*>(value);
}

float* MenuItem::floatValue() const { return kind == Slider ? static_cast<float*>(value) : nullptr; }

void MenuItem::writeSelectedOption()
{
    int* bound = intValue();
    // An index outside the options leaves the setting untouched.
    if (bound != nullptr && selectedOption >= 0 && selectedOption < static_cast<int>(options.size())) {
        *bound = options[static_cast<std::size_t>(selectedOption)].value;
    }
}

void MenuItem::writeSlider()
{
    // Example: a range of 2 to 10 at position 0.25 writes 4.
    if (float* bound = floatValue()) {
        *bound = minimum + (maximum - minimum) * position;
    }
}

void MenuItem::activate()
{
    int* bound = intValue();
    switch (kind) {
    case Toggle:
        if (bound != nullptr) {
            *bound = *bound == 0 ? 1 : 0;
        }
        break;
    case Choice:
        next();
        break;
    case Trigger:
        if (bound != nullptr) {
            *bound = 1;
        }
        break;
    // Momentary lines end here: their setting follows the key's state in Menu::applyShortcuts
    // instead.
    default:
        break;
    }
}

void MenuItem::next()
{
    if (kind == Toggle) {
        if (int* bound = intValue()) {
            *bound = 1;
        }
    } else if (kind == Choice && !options.empty()) {
        // With three options, 2 wraps to 0, and a stray 9 is first cut to 2 and so also gives 0.
        const int count = static_cast<int>(options.size());
        // A selection copied from elsewhere may lie outside this item's options.
        selectedOption = (std::clamp(selectedOption, -1, count - 1) + 1) % count;
        writeSelectedOption();
    }
}

void MenuItem::previous()
{
    if (kind == Toggle) {
        if (int* bound = intValue()) {
            *bound = 0;
        }
    } else if (kind == Choice && !options.empty()) {
        const int count = static_cast<int>(options.size());
        // The upper bound is `count`, not `count - 1`, so a stray index lands on the last option:
        // with three options 9 becomes 2. Index 0 becomes -1 and wraps to 2.
        selectedOption = std::clamp(selectedOption, 0, count) - 1;
        if (selectedOption < 0) {
            selectedOption = count - 1;
        }
        writeSelectedOption();
    }
}

void MenuItem::shift(float amount)
{
    if (kind != Slider) {
        return;
    }
    // `amount` is a fraction of the range, not a value in the setting's units.
    position += amount;
    if (position > 1) {
        position = 1;
    }
    if (position < 0) {
        position = 0;
    }
    writeSlider();
}

int MenuItem::textWidth() const
{
    if (kind == Choice && !options.empty()) {
        // Measures every option, not just the selected one, so the box keeps its width while the
        // choice changes.
        std::size_t longest = 0;
        for (const MenuOption& option : options) {
            longest = std::max(longest, std::strlen(option.text));
        }
        return static_cast<int>(longest);
    }
    return static_cast<int>(std::strlen(caption));
}

int MenuItem::tailWidth() const
{
    // These widths must match the columns used in lineTexts: a toggle's key sits at offset 6, a
    // slider's at 10 and the others' at 2, each needing one column more.
    switch (kind) {
    case Label:
    case Toggle:
        return 7;
    case Slider:
        return 11;
    default:  // Momentary, Choice, Trigger
        return 3;
    }
}

// Digits, capital letters and space have key codes equal to their character codes, so the cast
// gives the printable character.
char MenuItem::keyCharacter() const { return key == -1 ? '-' : static_cast<char>(key); }

int MenuItem::lineTexts(int textWidth, MenuLineText out[4]) const
{
    int count = 0;
    // Fills the next slot of `out` without a bounds check; no kind may add more than four pieces.
    auto add = [&](int column, const char* text) {
        out[count].column = column;
        copyMenuText(out[count].text, text, menuTextLength);
        ++count;
    };
    const char keyText[2] = {keyCharacter(), '\0'};
    switch (kind) {
    case Label:
        add(0, caption);
        break;
    case Toggle: {
        const int* bound = intValue();
        add(0, caption);
        add(textWidth, bound != nullptr && *bound != 0 ? ": ON" : ": OFF");
        add(textWidth + 6, keyText);
        break;
    }
    case Choice:
        // Falls back to the caption when there are no options or the index is out of range.
        if (selectedOption >= 0 && selectedOption < static_cast<int>(options.size())) {
            add(0, options[static_cast<std::size_t>(selectedOption)].text);
        } else {
            add(0, caption);
        }
        add(textWidth, ":");
        add(textWidth + 2, keyText);
        break;
    case Slider: {
        char number[32];
        const float* bound = floatValue();
        // Shows the setting itself when bound, so changes made outside the menu appear too;
        // otherwise the value is worked out from the position. With four digits, 1234.6 reads
        // "1235".
        formatSignificant(bound != nullptr ? *bound : minimum + (maximum - minimum) * position, 4, number, sizeof number);
        add(0, caption);
        add(textWidth, ":");
        add(textWidth + 2, number);
        add(textWidth + 10, keyText);
        break;
    }
    default:  // Momentary, Trigger
        add(0, caption);
        add(textWidth, ":");
        add(textWidth + 2, keyText);
        break;
    }
    return count;
}
