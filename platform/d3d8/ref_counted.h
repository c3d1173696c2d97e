// The reference count every COM-style object of the stand-in keeps.
#pragma once

#include "platform/d3d8.h"

namespace kx::d3d {

// AddRef and Release for an interface; the object deletes itself when the count reaches zero.
template <class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    ~RefCounted() override = default;

private:
    ULONG references_ = 1;
};

}  // namespace kx::d3d
