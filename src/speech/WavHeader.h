#pragma once

#include <QByteArray>

namespace lectorix {

inline constexpr int kWavHeaderBytes = 44;

// The 44-byte RIFF header of a PCM WAV file with that much sample data.
QByteArray PcmWavHeader(quint32 sampleRate, quint16 channels, quint16 bitsPerSample,
                        quint32 dataBytes);

}  // namespace lectorix
