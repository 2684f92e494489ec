/*
 * Builds the 44-byte header of a mono or multi-channel PCM WAV file and checks whether a WAV
 * file's RIFF and data lengths reach exactly to its end.
 */
#include "speech/WavHeader.h"

#include <QFile>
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
    // Bytes per sample frame: 16-bit mono gives 1 * 16 / 8 = 2, so the byte rate below is 22,050 *
    // 2 = 44,100.
    const quint16 blockAlign = quint16(channels * bitsPerSample / 8);
    h += "RIFF";
    // The RIFF length counts everything after its own 8 bytes: 1,000 data bytes give 1,000 + 44 -
    // 8 = 1,036.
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

bool WavFileIsWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    const QByteArray head = f.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return false;
    // The RIFF length must be the file's size less its first 8 bytes.
    if (qFromLittleEndian<quint32>(head.constData() + 4) != quint64(size - 8)) return false;
    qint64 at = 12;
    while (at + 8 <= size) {
        f.seek(at);
        const QByteArray chunk = f.read(8);
        if (chunk.size() != 8) return false;
        const quint32 length = qFromLittleEndian<quint32>(chunk.constData() + 4);
        // The first data chunk decides: it must end exactly at the end of the file.
        if (chunk.startsWith("data")) return at + 8 + qint64(length) == size;
        // A chunk of odd length is followed by one pad byte, which the walk skips too.
        at += 8 + qint64(length) + (length & 1);
    }
    return false;
}

}  // namespace lectorix
