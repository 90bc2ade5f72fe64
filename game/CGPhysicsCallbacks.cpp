/*
 * Gives the physics engine its error reporter and allocator. Reports and prints go to GameLog with
 * a "file:line" place. An assertion is printed to standard error and answered Ignore, so the
 * engine carries on. The controller manager's memory comes from malloc, realloc and free.
 */
#include "game/CGPhysicsCallbacks.h"

#include "game/GameUtil.h"

#include <cstdio>
#include <cstdlib>

std::string ErrorStream::Place(const char* file, int line) {
    std::string place = file != nullptr ? file : "";
    const size_t folder = place.find_last_of("/\\");
    if (folder != std::string::npos) place.erase(0, folder + 1);
    return place + ":" + std::to_string(line);
}

void ErrorStream::ReportError(duzplatform::PhysicsErrorCode code, const char* message, const char* file, int line) {
    GameLog("physics error %d: %s (%s)", static_cast<int>(code), message != nullptr ? message : "",
            Place(file, line).c_str());
}

duzplatform::PhysicsAssertAnswer ErrorStream::ReportAssertViolation(const char* message, const char* file, int line) {
    std::fprintf(stderr, "AssertViolation, see console for details.\n%s (%s)\n", message != nullptr ? message : "",
                 Place(file, line).c_str());
    // Always answers Ignore, whatever the message.
    return duzplatform::PhysicsAssertAnswer::Ignore;
}

void ErrorStream::Print(const char* message) { GameLog("%s", message != nullptr ? message : ""); }

void* ControllerManagerAllocator::Allocate(size_t size) { return std::malloc(size); }
void* ControllerManagerAllocator::Allocate(size_t size, const char*, int) { return std::malloc(size); }
void* ControllerManagerAllocator::Reallocate(void* memory, size_t size) { return std::realloc(memory, size); }
void ControllerManagerAllocator::Release(void* memory) { std::free(memory); }
