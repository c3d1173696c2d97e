// The volume-pixel count of the statistics never waits for the device: a count still on its way
// leaves the last known one on screen, and comes up in the frame that finds it finished.
#include "support/recording_device.h"

#include "app/process/globals.h"
#include "scene/volume_pixel_count.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An occlusion query whose answer arrives when the test says so, or after 50 looks (so that a
// count that waits for it spins visibly instead of hanging the test).
class ScriptedQuery : public IDirect3DQuery9 {
public:
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_OCCLUSION; }
    DWORD GetDataSize() override { return sizeof(DWORD); }
    HRESULT Issue(DWORD flags) override
    {
        if (flags == D3DISSUE_BEGIN) {
            ++begins;
            ready = false;
            looksWhileWaiting = 0;
        }
        return D3D_OK;
    }
    HRESULT GetData(void* data, DWORD size, DWORD) override
    {
        ++reads;
        if (!ready && ++looksWhileWaiting >= 50) {
            ready = true;
        }
        if (!ready) {
            return S_FALSE;
        }
        if (data != nullptr && size == sizeof(DWORD)) {
            *static_cast<DWORD*>(data) = answer;
        }
        return S_OK;
    }

    ULONG references = 1;
    int begins = 0;
    int reads = 0;
    int looksWhileWaiting = 0;
    bool ready = false;
    DWORD answer = 0;
};

class ScriptedQueryDevice : public test::RecordingDevice {
public:
    HRESULT CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** query) override
    {
        if (made >= 2) {
            return D3DERR_NOTAVAILABLE;
        }
        *query = &queries[made++];
        return D3D_OK;
    }
    ScriptedQuery queries[2];
    int made = 0;
};

TEST(VolumePixelCount, AnswerStillOnItsWayKeepsTheLastCountAndNeverWaits)
{
    ScriptedQueryDevice recorder;
    IDirect3DDevice8* previous = device;
    device = &recorder;
    {
        Model caster;
        VolumePixelCount count;
        ScriptedQuery* q = recorder.queries;
        int readsBefore = 0;
        auto frameCounting = [&]() {
            readsBefore = q[0].reads + q[1].reads;
            count.frameStarts();
            count.count(caster, Model::VolumeDraw{});
            // One look at each query at most: a frame never spins on an answer.
            EXPECT_LE(q[0].reads + q[1].reads - readsBefore, 2);
        };

        frameCounting();  // frame 1 counts into the first query
        ASSERT_EQ(recorder.made, 2);
        EXPECT_EQ(q[0].begins, 1);
        EXPECT_EQ(count.pixels, -1);

        frameCounting();  // frame 2: the first answer is not there yet; the second query counts
        EXPECT_EQ(count.pixels, -1);
        EXPECT_EQ(q[1].begins, 1);

        frameCounting();  // frame 3: both still on their way: nothing is issued, nothing waits
        EXPECT_EQ(count.pixels, -1);
        EXPECT_EQ(q[0].begins + q[1].begins, 2);

        q[0].ready = true;
        q[0].answer = 1234;
        frameCounting();  // frame 4: the first answer is taken up and its query counts again
        EXPECT_EQ(count.pixels, 1234);
        EXPECT_EQ(q[0].begins, 2);

        frameCounting();  // frame 5: nothing new: the last known count stays
        EXPECT_EQ(count.pixels, 1234);

        // Both come back in one frame: the newer count (frame 4's, in the first query) is kept.
        q[1].ready = true;
        q[1].answer = 99;
        q[0].ready = true;
        q[0].answer = 4321;
        frameCounting();
        EXPECT_EQ(count.pixels, 4321);
    }
    device = previous;
}

}  // namespace
