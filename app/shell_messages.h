// The shell's message boxes: the full-screen question and the start-up and teardown failures,
// each in English and Slovak, chosen by `englishLanguage` when it is shown.
#pragma once

enum class ShellMessage {
    direct3dNotCreated,
    classNotRegistered,
    windowNotCreated,
    desktopModeNotRead,
    deviceNotCreated,
    sceneNotStarted,
    windowNotDestroyed,
    classNotUnregistered,
};

// Shows the message without owner, with only an OK button.
void showShellMessage(ShellMessage message);

// Asks whether to run full screen (Yes/No, question icon); true for Yes.
bool askFullScreenQuestion();
