// Sets an environment variable for the life of the object (TMPDIR for the
// temporary folder, a driver choice), restoring what was there before.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace duztest {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : mName(name)
    {
        const char* saved = std::getenv(name);
        mHad = saved != nullptr;
        if (mHad)
            mSaved = saved;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (mHad)
            setenv(mName.c_str(), mSaved.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string mName;
    std::string mSaved;
    bool mHad = false;
};

}  // namespace duztest
