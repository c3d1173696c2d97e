// SDL keys to virtual-key codes.
#include "platform/win32/internal.h"

namespace {

struct KeyPair {
    SDL_Scancode scancode;
    int code;
};

// Keys named by their position: the same key gives the same code on every layout.
constexpr KeyPair positionalKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},     {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_BACKSPACE, VK_BACK},    {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_RETURN, VK_RETURN},     {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT},      {SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {SDL_SCANCODE_LCTRL, VK_CONTROL},     {SDL_SCANCODE_RCTRL, VK_CONTROL},
    {SDL_SCANCODE_LALT, VK_MENU},         {SDL_SCANCODE_RALT, VK_MENU},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},      {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_END, VK_END},           {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_LEFT, VK_LEFT},         {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},       {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_INSERT, VK_INSERT},     {SDL_SCANCODE_DELETE, VK_DELETE},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY}, {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT}, {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
};

}  // namespace

namespace win32 {

int virtualKeyOf(SDL_Keycode symbol, SDL_Scancode scancode)
{
    // Letters and digits of the main block: what the layout puts on the key.
    if (symbol >= SDLK_a && symbol <= SDLK_z) {
        return static_cast<int>(symbol - SDLK_a) + 'A';
    }
    if (symbol >= SDLK_0 && symbol <= SDLK_9 && !(scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0)) {
        return static_cast<int>(symbol - SDLK_0) + '0';
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        return VK_F1 + static_cast<int>(scancode - SDL_SCANCODE_F1);
    }
    // Keypad digits (SDL numbers them 1..9, then 0).
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return VK_NUMPAD0 + 1 + static_cast<int>(scancode - SDL_SCANCODE_KP_1);
    }
    if (scancode == SDL_SCANCODE_KP_0) {
        return VK_NUMPAD0;
    }
    for (const KeyPair& pair : positionalKeys) {
        if (pair.scancode == scancode) {
            return pair.code;
        }
    }
    // A layout whose letter keys type something else (Cyrillic, Greek): the key's position.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<int>(scancode - SDL_SCANCODE_A) + 'A';
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return static_cast<int>(scancode - SDL_SCANCODE_1) + '1';
    }
    if (scancode == SDL_SCANCODE_0) {
        return '0';
    }
    return 0;
}

}  // namespace win32
