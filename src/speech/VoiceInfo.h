#pragma once

#include <QString>

namespace lectorix {

// One voice as the voice list shows it and the speech helper loads it.
struct VoiceInfo {
    QString id;             // what the engine needs to load the voice
    QString description;    // the name shown in the voice list
    QString engine = {};    // the engine that speaks with it ("espeak-ng")
    QString language = {};  // its main language as the engine names it ("en-gb")
};

}  // namespace lectorix
