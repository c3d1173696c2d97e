// Occlusion queries around one more drawing of the volumes; see count() for why they never wait
// for the frame being drawn.
#include "scene/volume_pixel_count.h"

#include "app/process/globals.h"
#include "scene/render_state.h"

VolumePixelCount::~VolumePixelCount()
{
    for (IDirect3DQuery9*& query : queries) {
        if (query != nullptr) {
            query->Release();
            query = nullptr;
        }
    }
}

// The pixels touched are every fragment the passes rasterise, whether it then passed the depth
// test or not: the volumes drawn once more, unculled, without depth test or writes of any kind,
// inside an occlusion query. A count is taken up when the device has it and never waited for: the
// statistics show the last known count until a newer one is there, so counting never stalls the
// frame.
void VolumePixelCount::count(Model& caster, const Model::VolumeDraw& how)
{
    if (unavailable) {
        return;
    }
    for (IDirect3DQuery9*& query : queries) {
        if (query == nullptr && FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query))) {
            query = nullptr;
            unavailable = true;
            pixels = -1;
            return;
        }
    }
    // The older of the two first, so that the newest answer is the one kept.
    const int older = pendingFrame[0] <= pendingFrame[1] ? 0 : 1;
    for (int slot : {older, older ^ 1}) {
        if (pendingFrame[slot] < 0 || pendingFrame[slot] >= frame) {
            continue;
        }
        DWORD counted = 0;
        const HRESULT result = queries[slot]->GetData(&counted, sizeof counted, D3DGETDATA_FLUSH);
        if (result == S_FALSE) {
            continue;
        }
        if (pendingFrame[slot] > pixelsFrame) {
            pixels = result == S_OK ? static_cast<long long>(counted) : -1;
            pixelsFrame = pendingFrame[slot];
        }
        pendingFrame[slot] = -1;
    }
    int free = -1;
    for (int slot = 0; slot < 2 && free < 0; ++slot) {
        free = pendingFrame[slot] < 0 ? slot : -1;
    }
    if (free < 0) {
        return;
    }
    Model::VolumeDraw counting = how;
    counting.counted = false;
    counting.cull = D3DCULL_NONE;
    IDirect3DQuery9* query = queries[free];
    if (FAILED(query->Issue(D3DISSUE_BEGIN))) {
        return;
    }
    setState(D3DRS_ZENABLE, D3DZB_FALSE);
    setState(D3DRS_STENCILENABLE, FALSE);
    setState(D3DRS_CULLMODE, D3DCULL_NONE);
    caster.drawShadowVolumes(counting);
    if (SUCCEEDED(query->Issue(D3DISSUE_END))) {
        pendingFrame[free] = frame;
    }
    setState(D3DRS_ZENABLE, D3DZB_TRUE);
    setState(D3DRS_STENCILENABLE, TRUE);
}
