// The two settings menus, English and Slovak: the same lines in the same order, bound to the same
// Scene settings, so that a language switch can hand the user's state over line by line.
#include "scene/scene.h"

#include "app/process/globals.h"

bool Scene::buildMenus()
{
    Menu& english = menus[0];
    Menu& slovak = menus[1];
    // A menu that cannot make its background still works; it is drawn without the shade.
    english.init(&font);
    slovak.init(&font);

    // Each line goes to the English menu, then to the Slovak one.
    auto label = [&](const char* en, const char* sk) {
        english.addLabel(en);
        slovak.addLabel(sk);
    };
    auto toggle = [&](const char* en, const char* sk, int key, int* setting, int initial) {
        english.addToggle(en, key, setting, initial);
        slovak.addToggle(sk, key, setting, initial);
    };
    auto momentary = [&](const char* en, const char* sk, int key, int* setting) {
        english.addMomentary(en, key, setting);
        slovak.addMomentary(sk, key, setting);
    };
    auto slider = [&](const char* caption, int key, float* setting, float initial) {
        english.addSliderWithDefault(caption, key, setting, 0, 1, initial);
        slovak.addSliderWithDefault(caption, key, setting, 0, 1, initial);
    };
    auto trigger = [&](const char* en, const char* sk, int key, int* setting) {
        english.addTrigger(en, key, setting);
        slovak.addTrigger(sk, key, setting);
    };

    label("F1 - Show/hide menu            H - help", "F1 - Zobrazenie/skrytie menu   H - help");
    label("", "");
    toggle("Per pixel lighting", "Osvetlenie po pixeli", 'B', &perPixelLighting, perPixelCapable ? 1 : 0);
    toggle("Attenuation", "Utlm (attenuation)", 'N', &attenuation, 1);
    toggle("Show shadow volume", "Ukaz tienove teleso", 'V', &showShadowVolume, 0);
    momentary("set light position", "nastav poziciu svetla", 'U', &setLightPosition);
    label("", "");
    slider("ambient R", 'Z', &ambientColor[0], 0.2f);
    slider("ambient G", 'Z', &ambientColor[1], 0.2f);
    slider("ambient B", 'Z', &ambientColor[2], 0.1f);
    slider("diffuse R", 'X', &diffuseColor[0], 1);
    slider("diffuse G", 'X', &diffuseColor[1], 1);
    slider("diffuse B", 'X', &diffuseColor[2], 1);
    slider("specular R", 'F', &specularColor[0], 1);
    slider("specular G", 'F', &specularColor[1], 1);
    slider("specular B", 'F', &specularColor[2], 1);
    label("", "");
    toggle("light moving", "pohyb svetla", 'J', &lightMoving, 1);
    toggle("wire frame", "kresli ciary", 'P', &wireFrame, 0);
    toggle("Cull face", "Cull face", 'C', &cullFace, 1);
    toggle("print statistic", "vypisuj statistiku", 'T', &printStatistics, 0);
    toggle("print variable", "vypisuj premenne", -1, &printVariables, 0);

    anisotropy = 0;
    appliedAnisotropy = 0;
    if (deviceCaps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) {
        struct Degree {
            int value;
            const char* text;
        };
        constexpr Degree degrees[] = {{2, "anisotropic filter: 2"},
                                      {4, "anisotropic filter: 4"},
                                      {8, "anisotropic filter: 8"},
                                      {16, "anisotropic filter: 16"},
                                      {32, "anisotropic filter: 32"}};
        for (Menu* menu : {&english, &slovak}) {
            menu->addChoice("anisotropic_filter", -1, &anisotropy);
            menu->addChoiceOption("anisotropic filter: OFF", 0);
            for (const Degree& degree : degrees) {
                if (deviceCaps.MaxAnisotropy >= static_cast<DWORD>(degree.value)) {
                    menu->addChoiceOption(degree.text, degree.value);
                }
            }
            menu->selectChoiceOption(0);
        }
    }

    switchLanguage = 0;
    // Each menu offers the other language, in that language.
    trigger("Slovensky jazyk", "English language", -1, &switchLanguage);
    return true;
}
