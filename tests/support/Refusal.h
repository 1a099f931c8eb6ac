// Runs a service call that should fail and gives the message of the FileSystemError it threw.
#pragma once

#include "Models/FileSystemError.h"

#include <QString>
#include <functional>

// Empty when the call threw nothing.
inline QString refusal(const std::function<void()> &call)
{
    try {
        call();
    } catch (const FileSystemError &e) {
        return e.message();
    }
    return {};
}
