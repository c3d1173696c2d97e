// MenuItem value operations, the append operations and the line texts.
#include "ui/menu.h"

#include "app/process/globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The pieces of a line joined on one string, column by column ('~' for an empty column).
std::string lineOf(const MenuItem& item, int textWidth)
{
    // Pieces come with their own column, so the line is rebuilt by position and not by joining the
    // texts. The caller provides room for four, and lineTexts returns how many it filled.
    MenuLineText pieces[4];
    const int count = item.lineTexts(textWidth, pieces);
    std::string line;
    for (int p = 0; p < count; ++p) {
        // Padding up to the column comes first because replace throws when its position lies
        // beyond the end of the string. A piece that starts before the current end overwrites what
        // is there, so an overlap shows up in the expected text.
        if (static_cast<int>(line.size()) < pieces[p].column) {
            line.append(static_cast<std::size_t>(pieces[p].column) - line.size(), '~');
        }
        line.replace(static_cast<std::size_t>(pieces[p].column), std::strlen(pieces[p].text), pieces[p].text);
    }
    return line;
}

TEST(MenuItemOperations, TogglesChoicesAndTriggers)
{
    enum Op { Activate, Next, Previous };
    struct Case {
        const char* name;
        int kind;
        int options;  // choice options with values 10, 20, 30 ...
        int selected;
        int value;
        Op op;
        int expectedValue;
        int expectedSelected;
    };
    // A toggle treats any nonzero value as on, so 5 is switched to 0, while next and previous set
    // 1 and 0 outright. A choice steps through its options with wrapping; from the invalid
    // selection 9 of 3, next lands on the first option and previous on the last. Without options
    // it leaves the setting alone.
    const Case cases[] = {
        {"toggle off on", Toggle, 0, 0, 0, Activate, 1, 0},
        {"toggle on off", Toggle, 0, 0, 1, Activate, 0, 0},
        {"toggle set elsewhere to 5", Toggle, 0, 0, 5, Activate, 0, 0},
        {"toggle next", Toggle, 0, 0, 0, Next, 1, 0},
        {"toggle next stays on", Toggle, 0, 0, 1, Next, 1, 0},
        {"toggle previous", Toggle, 0, 0, 1, Previous, 0, 0},
        {"choice activate", Choice, 3, 0, 10, Activate, 20, 1},
        {"choice next wraps", Choice, 3, 2, 30, Next, 10, 0},
        {"choice previous wraps", Choice, 3, 0, 10, Previous, 30, 2},
        {"choice previous", Choice, 3, 2, 30, Previous, 20, 1},
        {"choice of one", Choice, 1, 0, 10, Next, 10, 0},
        {"choice without options", Choice, 0, 0, 7, Next, 7, 0},
        {"choice selection out of range", Choice, 3, 9, 7, Next, 10, 0},
        {"choice selection out of range back", Choice, 3, 9, 7, Previous, 30, 2},
        {"trigger", Trigger, 0, 0, 0, Activate, 1, 0},
        {"trigger next does nothing", Trigger, 0, 0, 0, Next, 0, 0},
        {"momentary has no operation", Momentary, 0, 0, 0, Activate, 0, 0},
    };
    for (const Case& c : cases) {
        int value = c.value;
        MenuItem item;
        item.kind = c.kind;
        // The item works on the setting through this pointer, so the local has to outlive the
        // calls below.
        item.value = &value;
        for (int i = 0; i < c.options; ++i) {
            item.options.push_back({});
            item.options.back().value = 10 * (i + 1);
        }
        // Written directly, past any clamping, so that the cases can start from a selection that
        // is out of range.
        item.selectedOption = c.selected;
        switch (c.op) {
        case Activate:
            item.activate();
            break;
        case Next:
            item.next();
            break;
        case Previous:
            item.previous();
            break;
        }
        EXPECT_EQ(value, c.expectedValue) << c.name;
        EXPECT_EQ(item.selectedOption, c.expectedSelected) << c.name;
    }
}

TEST(MenuItemOperations, SliderShiftClampsAndWritesTheValue)
{
    struct Case {
        float minimum, maximum, position, amount;
        float expectedPosition, expectedValue;
    };
    // The position runs from 0 to 1 and is clamped there; the setting is minimum + position x
    // (maximum - minimum). For the range 2 to 6, 0.5 + 0.25 = 0.75 gives 2 + 0.75 x 4 = 5.
    const Case cases[] = {
        {0, 1, 0.2f, 0.3f, 0.5f, 0.5f},
        {0, 1, 0.9f, 0.3f, 1.0f, 1.0f},
        {0, 1, 1.0f, 0.002f, 1.0f, 1.0f},
        {0, 1, 0.1f, -0.5f, 0.0f, 0.0f},
        {2, 6, 0.5f, 0.25f, 0.75f, 5.0f},
        {-1, 1, 0.5f, 0, 0.5f, 0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so a shift that failed to write the setting would be noticed, also
        // in the case with amount 0.
        float value = -99;
        MenuItem item;
        item.kind = Slider;
        item.value = &value;
        item.minimum = c.minimum;
        item.maximum = c.maximum;
        item.position = c.position;
        item.shift(c.amount);
        EXPECT_FLOAT_EQ(item.position, c.expectedPosition) << c.position << " + " << c.amount;
        EXPECT_FLOAT_EQ(value, c.expectedValue) << c.position << " + " << c.amount;
    }
    // Other kinds ignore shifts.
    int flag = 0;
    MenuItem toggle;
    toggle.kind = Toggle;
    toggle.value = &flag;
    toggle.shift(1);
    EXPECT_EQ(flag, 0);
}

TEST(MenuAppend, WritesInitialValuesAndReleasesKeys)
{
    Menu menu;
    int toggle = -1, momentary = -1, trigger = -1, choice = -1;
    float slider = -1, plain = -1;
    // A key still held from before would fire the new line at once, so adding a momentary or a
    // trigger clears its key as well as its setting.
    KeyState[BYTE{'U'}] = 1;
    KeyState[BYTE{'Q'}] = 1;
    menu.addToggle("Attenuation", 'N', &toggle, 1);
    menu.addMomentary("set light position", 'U', &momentary);
    menu.addTrigger("Slovensky jazyk", 'Q', &trigger);
    menu.addSliderWithDefault("ambient R", 'Z', &slider, 0, 1, 0.2f);
    // The start value 1.5 lies outside the range and is clamped to position 1.
    menu.addSlider("plain", -1, &plain, 0, 1, 1.5f);
    menu.addChoice("anisotropic_filter", -1, &choice);
    for (int v : {0, 2, 4, 8, 16, 32}) {
        menu.addChoiceOption(("option " + std::to_string(v)).c_str(), v);
    }
    // The argument is an index and not a value. Six options exist, so 10 is clamped to the last
    // index, 5, whose value is 32; further down, -3 is clamped to index 0.
    menu.selectChoiceOption(10);
    EXPECT_EQ(toggle, 1);
    EXPECT_EQ(momentary, 0);
    EXPECT_EQ(trigger, 0);
    EXPECT_EQ(KeyState[BYTE{'U'}], 0);
    EXPECT_EQ(KeyState[BYTE{'Q'}], 0);
    EXPECT_FLOAT_EQ(slider, 0.2f);
    EXPECT_FLOAT_EQ(menu.items[3].position, 0.2f);
    EXPECT_FLOAT_EQ(menu.items[4].position, 1.0f);
    EXPECT_FLOAT_EQ(plain, -1);  // addSlider leaves the setting alone
    EXPECT_EQ(menu.items[5].selectedOption, 5);
    EXPECT_EQ(choice, 32);
    menu.selectChoiceOption(-3);
    EXPECT_EQ(menu.items[5].selectedOption, 0);
    EXPECT_EQ(choice, 0);

    // Options and selections only apply to a choice as the last line.
    menu.addLabel("");
    menu.addChoiceOption("stray", 1);
    menu.selectChoiceOption(0);
    EXPECT_TRUE(menu.items.back().options.empty());
    EXPECT_EQ(choice, 0);
    ASSERT_EQ(menu.items.size(), 7u);

    // A slider with an empty range starts at position 0 instead of dividing by zero.
    float flat = 0;
    // With minimum equal to maximum the position cannot be worked out by division. Position 0
    // still gives the right setting: 3 + 0 x 0 = 3.
    menu.addSliderWithDefault("flat", -1, &flat, 3, 3, 3);
    EXPECT_FLOAT_EQ(menu.items.back().position, 0);
    EXPECT_FLOAT_EQ(flat, 3);
}

TEST(MenuAppend, CaptionsAreCutPerKind)
{
    // Longer than the largest limit, so each caption below is cut.
    const std::string longText(80, 'x');
    Menu menu;
    int i = 0;
    float f = 0;
    menu.addLabel(longText.c_str());
    menu.addToggle(longText.c_str(), -1, &i, 0);
    menu.addMomentary(longText.c_str(), -1, &i);
    menu.addTrigger(longText.c_str(), -1, &i);
    menu.addSlider(longText.c_str(), -1, &f, 0, 1, 0);
    menu.addChoice(longText.c_str(), -1, &i);
    menu.addChoiceOption(longText.c_str(), 0);
    // In the order of the calls above: a label and a choice keep 58 characters, a toggle, a
    // momentary and a trigger 38, and a slider 48. The text of an option is cut at 58 like the
    // caption of its choice.
    const std::size_t expected[] = {58, 38, 38, 38, 48, 58};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(std::strlen(menu.items[k].caption), expected[k]) << k;
    }
    EXPECT_EQ(std::strlen(menu.items[5].options[0].text), 58u);
}

TEST(MenuItemLines, TextsPerKind)
{
    Menu menu;
    int on = 0, off = 0, five = 0, hold = 0, trigger = 0, choice = 0;
    float slider = 0, top = 0;
    menu.addLabel("title");
    menu.addToggle("Attenuation", 'N', &on, 1);
    menu.addToggle("wire frame", -1, &off, 0);
    menu.addToggle("odd", 'P', &five, 0);
    // Set after addToggle, which writes the initial value 0 to the setting. The line then reads
    // the setting when it is drawn and shows ON for any nonzero value.
    five = 5;
    menu.addMomentary("set light position", 'U', &hold);
    menu.addTrigger("English language", -1, &trigger);
    menu.addSliderWithDefault("ambient R", 'Z', &slider, 0, 1, 0.2f);
    menu.addSliderWithDefault("top", 'X', &top, 0, 1, 1);
    menu.addChoice("anisotropic_filter", -1, &choice);
    menu.addChoice("longer caption", 'C', &choice);
    menu.addChoiceOption("aniso: OFF", 0);
    menu.addChoiceOption("aniso: 16", 16);
    menu.selectChoiceOption(1);
    // The space bar as a shortcut is printed as a plain space, which is why the expected slider
    // line ends in one after the empty columns.
    menu.items[6].key = ' ';
    menu.items[7].shift(0.5f);

    // The colon stands in column 20, right after the text width. The shortcut follows in column 26
    // for a toggle, 22 for a momentary, a trigger or a choice, and 30 for a slider, whose value
    // starts in column 22. A key of -1 prints as a dash.
    const char* expected[] = {
        "title",
        "Attenuation~~~~~~~~~: ON~~N",
        "wire frame~~~~~~~~~~: OFF~-",
        "odd~~~~~~~~~~~~~~~~~: ON~~P",
        "set light position~~:~U",
        "English language~~~~:~-",
        "ambient R~~~~~~~~~~~:~0.2~~~~~ ",
        "top~~~~~~~~~~~~~~~~~:~1.~~~~~~X",
        "anisotropic_filter~~:~-",
        "aniso: 16~~~~~~~~~~~:~C",
    };
    for (std::size_t k = 0; k < menu.items.size(); ++k) {
        EXPECT_EQ(lineOf(menu.items[k], 20), expected[k]) << k;
    }
    // Text widths: a choice with options counts its longest option, everything else its caption.
    EXPECT_EQ(menu.items[8].textWidth(), 18);
    // `aniso: OFF` has 10 characters and `aniso: 16` has 9. The longest counts even when another
    // is selected, so the box keeps its width while the choice changes; the caption with its 14
    // characters is not shown and not counted.
    EXPECT_EQ(menu.items[9].textWidth(), 10);
    // The tail is the number of columns from the colon to the shortcut: 26 - 20 + 1 = 7 for a
    // toggle, 3 for a momentary and 11 for a slider. A label prints no tail but still reports 7.
    const int tails[] = {7, 7, 7, 7, 3, 3, 11, 11, 3, 3};
    for (std::size_t k = 0; k < menu.items.size(); ++k) {
        EXPECT_EQ(menu.items[k].tailWidth(), tails[k]) << k;
    }
}

}  // namespace
