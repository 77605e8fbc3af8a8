// The eject thread of every system: EjectMedia of this system's implementation, detached.
#include "platform/eject.h"

#include <thread>

void StartEjectThread(std::string path)
{
    try {
        std::thread([path = std::move(path)]() noexcept {
            try {
                EjectMedia(path);
            } catch (...) {
                // Nothing is reported: the medium simply stays in.
            }
        }).detach();
    } catch (...) {
        // No thread could be started: the medium stays in, as after any other failure.
    }
}
