#include "speech/WavHeader.h"

#include <QtEndian>

namespace lectorix {

QByteArray PcmWavHeader(quint32 sampleRate, quint16 channels, quint16 bitsPerSample,
                        quint32 dataBytes) {
    QByteArray h;
    h.reserve(kWavHeaderBytes);
    auto u32 = [&h](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    auto u16 = [&h](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    const quint16 blockAlign = quint16(channels * bitsPerSample / 8);
    h += "RIFF";
    u32(dataBytes + kWavHeaderBytes - 8);
    h += "WAVE";
    h += "fmt ";
    u32(16);
    u16(1);  // PCM
    u16(channels);
    u32(sampleRate);
    u32(sampleRate * blockAlign);
    u16(blockAlign);
    u16(bitsPerSample);
    h += "data";
    u32(dataBytes);
    return h;
}

}  // namespace lectorix
