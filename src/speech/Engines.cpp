// The engines of this build, behind the factories of VoiceCatalogue.h and
// Synthesiser.h.

#include "speech/EspeakEngine.h"

namespace lectorix {

std::shared_ptr<VoiceCatalogue> CreateVoiceCatalogue() {
    return std::make_shared<EspeakEngine>();
}

std::shared_ptr<Synthesiser> CreateSynthesiser() {
    return std::make_shared<EspeakEngine>();
}

}  // namespace lectorix
