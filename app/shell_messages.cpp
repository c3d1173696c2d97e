#include "app/shell_messages.h"

#include "app/process/globals.h"

namespace {

struct MessageText {
    const char* text;
    const char* caption;
    UINT icon;
};

struct MessageRow {
    MessageText english;
    MessageText slovak;
};

// In the order of ShellMessage.
const MessageRow rows[] = {
    {{"Couldn't initialize Direct3D\nMake sure you have DirectX 8.1 or later installed.", "Error", MB_ICONERROR},
     {"Nemozem inicializovat DX8.1\nPravdepodobne DX8.1 nie je spravne nainstalovany", "Error", MB_ICONERROR}},
    {{"Failed To Register The Window Class.", "ERROR", MB_ICONERROR},
     {"Chyba pri registracii triedy okna.", "ERROR", MB_ICONERROR}},
    {{"Window Creation Error.", "ERROR", MB_ICONEXCLAMATION}, {"Chyba pri tvorbe okna.", "ERROR", MB_ICONEXCLAMATION}},
    {{"Error in GetAdapterDisplayMode.", "ERROR", MB_ICONEXCLAMATION},
     {"Error in GetAdapterDisplayMode.", "ERROR", MB_ICONEXCLAMATION}},
    {{"Couldn't create Direct3D device interface.", "Error", MB_ICONERROR},
     {"Nemozem vytvorit rozhranie pre kreslenie.\r\nPravdepodobne zariadenie nepodporuje pozadovane rozlisenie a "
      "rezim.\r\nCreat IDirect3DDevice8 fail.",
      "ERROR", MB_ICONEXCLAMATION}},
    {{"Couldn't initialize scene.", "ERROR", MB_ICONEXCLAMATION},
     {"Chyba pri vytvarani sceny.", "ERROR", MB_ICONEXCLAMATION}},
    {{"Error: hWnd.", "ERROR", MB_ICONINFORMATION}, {"Chyba: hWnd.", "ERROR", MB_ICONINFORMATION}},
    {{"Couldn't unregister window class", "ERROR", MB_ICONINFORMATION},
     {"Nejde odregistrovat okno.", "ERROR", MB_ICONINFORMATION}},
};

static_assert(sizeof(rows) / sizeof(rows[0]) == static_cast<int>(ShellMessage::classNotUnregistered) + 1);

}  // namespace

void showShellMessage(ShellMessage message)
{
    const MessageRow& row = rows[static_cast<int>(message)];
    const MessageText& shown = englishLanguage ? row.english : row.slovak;
    MessageBox(nullptr, shown.text, shown.caption, MB_OK | shown.icon);
}

bool askFullScreenQuestion()
{
    const char* text = englishLanguage ? "Would You Like To Run In Fullscreen Mode?" : "Cela obrazovka?";
    const char* caption = englishLanguage ? "Start FullScreen?" : "Nastavenie obrazovky (pocas behu pomocou F4)";
    return MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION) != IDNO;
}
