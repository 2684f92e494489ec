#pragma once

#include "core/Settings.h"

namespace lectorix {

// The voice, volume and rate chosen in the main window when a call starts.
struct VoiceSettings {
    int voiceIndex = -1;  // position in the voice list; -1: the engine's default voice
    int volume = keys::kVolumeLevel.defaultNumber;  // within that key's bounds
    int rate = keys::kSpeechRate.defaultNumber;
};

}  // namespace lectorix
