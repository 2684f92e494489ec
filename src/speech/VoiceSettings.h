#pragma once

namespace lectorix {

// The voice, volume and rate chosen in the main window when a call starts.
struct VoiceSettings {
    int voiceIndex = -1;  // position in the voice list; -1: the engine's default voice
    int volume = 70;      // 0 to 100
    int rate = -3;        // -10 to 10
};

}  // namespace lectorix
