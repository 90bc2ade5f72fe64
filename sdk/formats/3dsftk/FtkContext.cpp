#include "sdk/formats/3dsftk/FtkContext.h"

#include "sdk/formats/3dsftk/FtkFile.h"

namespace duzsdk {

constinit thread_local FtkContext* tFtkCurrentContext = nullptr;

FtkContext::~FtkContext()
{
    FtkContextScope self(*this);
    // Every file closed and the table freed, whatever failed before.
    FtkReset();
}

FtkContext& FtkThreadContext()
{
    thread_local FtkContext own;
    // Current from now on, so that calls outside any scope find it at once.
    tFtkCurrentContext = &own;
    return own;
}

} // namespace duzsdk
