#pragma once

#include "speech/VoiceInfo.h"

#include <QList>
#include <memory>

namespace lectorix {

// The installed voices, as the window, the command line and the batch see them.
class VoiceCatalogue {
public:
    virtual ~VoiceCatalogue() = default;

    // Every installed voice, in the same order on every call, so a position in
    // the voice list names the same voice at the next enumeration. Throws
    // AppError when the engine cannot start.
    virtual QList<VoiceInfo> voices() = 0;
};

// The voices of every engine of this build.
std::shared_ptr<VoiceCatalogue> CreateVoiceCatalogue();

}  // namespace lectorix
