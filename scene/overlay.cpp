// The text overlay over the finished 3D image: draw statistics, the camera's vectors and the help
// screen on its translucent panel. Everything here runs inside the font's 2D bracket.
#include "scene/scene.h"

#include "app/process/globals.h"
#include "math/color.h"
#include "math/matrix.h"
#include "model/statistics.h"

#include <cmath>

namespace {


struct HelpLine {
    int row;
    const char* english;
    const char* slovak;
};

// Row 5 is the heading at column 10, the others start at column 2; row 14 stays empty.
constexpr HelpLine helpLines[] = {
    {5, "Controls:", "Pouzivane klavesy:"},
    {6, "space and right button - jump", "medzernik a prave tlacitko - skok"},
    {7, "left button - shot, with shift one light", "lave tlacitko - vystreli svetlo, s shift iba jedno svetlo"},
    {8, "F1 - show/hide menu", "F1 - zobrazy/skryje menu"},
    {9, "Menu is to control arrow and mouse.", "Menu sa ovlada sipkamy a mysov."},
    {10, "Character on right is to use to control item out of menu.",
     "Znak na pravo sa pouziva na ovladanie danej polozky mimo menu"},
    {11, "Setting press relevant key, cancellation press backspace",
     "Nastavenie stlacenim prislusnej klavesy, zrusenie backspace"},
    {12, "Setting of numeric value, arrow right, left, shift, mouse",
     "Nastavenie ciselnej hodnoty, sipky vpravo vlavo, shift, mysov"},
    {13, "In program, press key increase, shift+key. decrease", "V programe, klavesov zvysovanie, shift+klav. znizovanie"},
    {15, "F4 - switch to window", "F4 - prepne do okna"},
    {16, "F12 - take screenshot", "F12 - ulozi obrazovku do subora"},
    {17, "H - help", "H - help"},
    {18, "mouse, button on mouse - moving", "mys, tlacitka na mysi - pohyb"},
    {19, "W, S, A, D, arrows, Page Up,Page Down, mouse - moving", "W, S, A, D, sipky, Page Up,Page Down, mys - pohyb"},
    {20, "shift - slow moving", "shift - pomaly alebo rychli pohyb"},
    {21, "R - reset camera", "R - reset kamery"},
};

}  // namespace

bool Scene::createHelpPanel(float x0, float y0, float x1, float y1, float alpha)
{
    if (helpPanel != nullptr) {
        helpPanel->Release();
        helpPanel = nullptr;
    }
    helpPanel = makePanel(x0, y0, x1, y1, packColor(0, 0, 0, alpha));
    return helpPanel != nullptr;
}

void Scene::drawHelp()
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    const D3DMATRIX identity = matrixIdentity();
    device->SetTransform(D3DTS_WORLD, &identity);
    font.drawPanel(helpPanel);

    font.drawText(21, 3, "Program: Kalvex", 0);
    font.color[0] = 1;
    font.color[1] = 1;
    font.color[2] = 1;
    font.color[3] = 1;
    for (const HelpLine& line : helpLines) {
        font.drawText(line.row == 5 ? 10 : 2, line.row, englishLanguage ? line.english : line.slovak, 1);
    }
}

void Scene::drawStatistics()
{
    font.drawInt(0, 1, frameDrawCalls, "DrawPrimitive count:");
    font.drawInt(0, 2, frameVertices, "vertex count:");
    font.drawInt(0, 3, frameTriangles, "triangle count:");
    // Estimates per second: this frame's counts times the averaged rate.
    const int counts[3] = {frameDrawCalls, frameVertices, frameTriangles};
    for (int i = 0; i < 3; ++i) {
        const double perSecond = std::floor(static_cast<double>(counts[i]) * static_cast<double>(shownRate));
        font.drawFloat(30, 1 + i, static_cast<float>(perSecond), nullptr, 9);
    }
}

void Scene::drawVariables()
{
    font.drawVector(0, 4, camera.position, "vp");
    font.drawVector(0, 5, camera.right, "vr");
    font.drawVector(0, 6, camera.up, "vu");
    font.drawVector(0, 7, camera.direction, "vd");
}

void Scene::drawTechniqueStatus()
{
    // Under the three statistics lines, or under the camera's four when those are shown too.
    shadows.drawStatusLines(font, printVariables ? 8 : 4);
}
