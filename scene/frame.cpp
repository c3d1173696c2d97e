// The frame driver: what happens between two frames (device check, language, menu visibility,
// filtering), the frame's bracket around the 3D passes, the frame-time measurement, the overlay,
// the menu and the screenshot frames.
#include "scene/frame_benchmark.h"
#include "scene/frame_rate.h"
#include "scene/scene.h"

#include "app/process/globals.h"
#include "model/statistics.h"
#include "scene/render_state.h"

namespace {

constexpr D3DCOLOR clearColor = 0xff000000;
constexpr float menuStep = 0.02f;
constexpr int rateDigits = 4;
// Letter keys are their capitals' codes.
constexpr int languageKey = 'L';
constexpr int helpKey = 'H';

}  // namespace

void Scene::reportDeviceLost()
{
    MessageBox(mainWindow, "Device Lost", "ERROR", MB_ICONERROR);
    KeyState[VK_ESCAPE] = 1;
}

void Scene::frame()
{
    if (activeBenchmark != nullptr) {
        activeBenchmark->frameStarts(*this);
    }
    // A lost device is never reset: the program ends at the main loop's next idle pass.
    if (device->TestCooperativeLevel() != D3D_OK) {
        reportDeviceLost();
        return;
    }
    takeHandedModel();

    // The settings are shared by both menus; only what the user did to the items moves across.
    if ((KeyState[languageKey] && KeyState[VK_CONTROL]) || switchLanguage) {
        KeyState[languageKey] = 0;
        const Menu& previous = menus[englishLanguage ? 0 : 1];
        englishLanguage = !englishLanguage;
        switchLanguage = FALSE;
        menus[englishLanguage ? 0 : 1].copyUserState(previous);
    }

    if (KeyState[VK_F1]) {
        KeyState[VK_F1] = 0;
        menuShown = !menuShown;
        if (menuShown) {
            SetCursorPos(menuCursor.x, menuCursor.y);
            ShowCursor(TRUE);
        } else {
            // The camera's mouse look holds the cursor at the capture point while the menu is away.
            GetCursorPos(&menuCursor);
            SetCursorPos(startupSettings.width / 2, startupSettings.height / 2);
            ShowCursor(FALSE);
        }
    }

    shadows.switchOnKeys();
    views.switchOnKeys();
    // F8, F9 and Return hold the frame and step through its passes (or --hold N holds it).
    framePasses.frameStarts();
    const bool wasHeld = framePasses.held();
    framePasses.actOnKeys();
    // Let go with the menu hidden, the mouse look starts again from its capture point, so the
    // cursor's moves while the frame was held do not turn the camera.
    if (wasHeld && !framePasses.held() && !menuShown) {
        SetCursorPos(startupSettings.width / 2, startupSettings.height / 2);
    }

    // Filtering states are touched only when the setting changed.
    if (anisotropy != appliedAnisotropy) {
        appliedAnisotropy = anisotropy;
        for (DWORD stage = 0; stage < deviceCaps.MaxSimultaneousTextures; ++stage) {
            if (anisotropy != 0) {
                device->SetTextureStageState(stage, D3DTSS_MAXANISOTROPY, static_cast<DWORD>(anisotropy));
                device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_ANISOTROPIC);
            } else {
                device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
            }
        }
    }

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, clearColor, 1.0f, clearStencil);
    device->BeginScene();
    frameDrawCalls = 0;
    frameVertices = 0;
    frameTriangles = 0;

    device->SetRenderState(D3DRS_FILLMODE, wireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    // Without face culling the cull mode stays as the last frame left it: none.
    if (cullFace) {
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    }
    renderPasses();

    // The overlay draws flat, unlit and two-sided.
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_AMBIENT, 0xff000000);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    font.begin2D();
    // The stencil view colours the picture before any text goes over it.
    views.drawCounts(font);
    views.drawLegend(font, englishLanguage);
    // The overlay is the frame's last pass: the frame rate, the texts and the menu.
    const bool overlayDrawn = framePasses.begins(FramePass::Overlay);
    // A held frame's caption at the bottom, or above the stencil view's legend.
    const int captionRow = views.view == LearnerView::Stencil ? stencilLegendTitleRow - 1 : captionLastRow;

    // The time measured here moves the light and the camera in the next frame.
    frameTime = timer.elapsed();
    frameRate = 1.0f / frameTime;
    timer.mark();
    accumulateFrameRate(frameTime, rateTime, rateFrames, shownRate);
    formatSignificant(shownRate, rateDigits, rateText, sizeof rateText);
    if (overlayDrawn) {
        font.drawText(0, 0, rateText, 0);
    }

    // While F12 is held every frame is written out, with its rate but without the rest; a held
    // frame with its caption.
    if (KeyState[VK_F12]) {
        framePasses.drawCaption(font, englishLanguage, captionRow);
        font.end2D();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        takeScreenshot();
        return;
    }

    if (overlayDrawn && printStatistics) {
        drawStatistics();
        drawTechniqueStatus();
    }
    if (overlayDrawn && printVariables) {
        drawVariables();
    }
    // The help shows only while H is held.
    if (overlayDrawn && KeyState[helpKey]) {
        drawHelp();
    }
    framePasses.drawCaption(font, englishLanguage, captionRow);
    font.end2D();

    // A frame held before its overlay does not show the menu, which still takes its keys and the
    // mouse, so that it lets go of the pointer as ever.
    if (menuShown && overlayDrawn) {
        menus[englishLanguage ? 0 : 1].runFrame(menuStep);
    } else if (menuShown) {
        menus[englishLanguage ? 0 : 1].runInput(menuStep);
    }

    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
