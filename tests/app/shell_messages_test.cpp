#include "app/process/globals.h"
#include "app/shell_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ShellMessages : public ::testing::Test {
protected:
    void SetUp() override { setenv("KALVEX_NO_DIALOGS", "1", 1); }
    void TearDown() override
    {
        unsetenv("KALVEX_NO_DIALOGS");
        englishLanguage = true;
    }
};

TEST_F(ShellMessages, EveryRowInBothLanguages)
{
    struct Row {
        ShellMessage message;
        const char* english;
        const char* slovak;
    };
    const Row rows[] = {
        {ShellMessage::direct3dNotCreated,
         "Error: Couldn't initialize Direct3D\\nMake sure you have DirectX 8.1 or later installed.",
         "Error: Nemozem inicializovat DX8.1\\nPravdepodobne DX8.1 nie je spravne nainstalovany"},
        {ShellMessage::classNotRegistered, "ERROR: Failed To Register The Window Class.",
         "ERROR: Chyba pri registracii triedy okna."},
        {ShellMessage::windowNotCreated, "ERROR: Window Creation Error.", "ERROR: Chyba pri tvorbe okna."},
        {ShellMessage::desktopModeNotRead, "ERROR: Error in GetAdapterDisplayMode.",
         "ERROR: Error in GetAdapterDisplayMode."},
        {ShellMessage::deviceNotCreated, "Error: Couldn't create Direct3D device interface.",
         "ERROR: Nemozem vytvorit rozhranie pre kreslenie.\\nPravdepodobne zariadenie nepodporuje pozadovane "
         "rozlisenie a rezim.\\nCreat IDirect3DDevice8 fail."},
        {ShellMessage::sceneNotStarted, "ERROR: Couldn't initialize scene.", "ERROR: Chyba pri vytvarani sceny."},
        {ShellMessage::windowNotDestroyed, "ERROR: Error: hWnd.", "ERROR: Chyba: hWnd."},
        {ShellMessage::classNotUnregistered, "ERROR: Couldn't unregister window class",
         "ERROR: Nejde odregistrovat okno."},
    };
    for (const Row& row : rows) {
        for (bool english : {true, false}) {
            englishLanguage = english;
            ::testing::internal::CaptureStderr();
            showShellMessage(row.message);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                      std::string("MessageBox: ") + (english ? row.english : row.slovak) + "\n");
        }
    }
}

TEST_F(ShellMessages, TheQuestionAnswersYesByDefault)
{
    for (bool english : {true, false}) {
        englishLanguage = english;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(askFullScreenQuestion());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  english ? "MessageBox: Start FullScreen?: Would You Like To Run In Fullscreen Mode?\n"
                          : "MessageBox: Nastavenie obrazovky (pocas behu pomocou F4): Cela obrazovka?\n");
    }
}

}  // namespace
