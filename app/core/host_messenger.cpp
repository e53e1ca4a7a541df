/*
 * Keeps one process-wide messenger pointer, not owned here, null until set.
 */
#include "core/host_messenger.h"

namespace velan {

namespace {
BinaryMessenger* g_messenger = nullptr;
}

void setHostMessenger(BinaryMessenger* messenger)
{
    g_messenger = messenger;
}

BinaryMessenger* hostMessenger()
{
    return g_messenger;
}

}  // namespace velan
