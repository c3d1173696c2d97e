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
// inside an occlusion query. The query read is the one issued a frame earlier, which is finished
// by now, so the count never waits for the frame being drawn.
void VolumePixelCount::count(Model& caster, const Model::VolumeDraw& how)
{
    if (unavailable) {
        return;
    }
    const int slot = static_cast<int>(frame & 1);
    for (IDirect3DQuery9*& query : queries) {
        if (query == nullptr && FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query))) {
            query = nullptr;
            unavailable = true;
            pixels = -1;
            return;
        }
    }
    IDirect3DQuery9* previous = queries[slot ^ 1];
    if (queryFrame[slot ^ 1] == frame - 1) {
        DWORD counted = 0;
        HRESULT result = S_FALSE;
        while ((result = previous->GetData(&counted, sizeof counted, D3DGETDATA_FLUSH)) == S_FALSE) {
        }
        pixels = result == S_OK ? static_cast<long long>(counted) : -1;
    }
    Model::VolumeDraw counting = how;
    counting.counted = false;
    IDirect3DQuery9* query = queries[slot];
    query->Issue(D3DISSUE_BEGIN);
    setState(D3DRS_ZENABLE, D3DZB_FALSE);
    setState(D3DRS_STENCILENABLE, FALSE);
    setState(D3DRS_CULLMODE, D3DCULL_NONE);
    caster.drawShadowVolumes(counting);
    query->Issue(D3DISSUE_END);
    setState(D3DRS_ZENABLE, D3DZB_TRUE);
    setState(D3DRS_STENCILENABLE, TRUE);
    queryFrame[slot] = frame;
}
