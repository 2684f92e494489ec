#pragma once

#include <QByteArray>
#include <QString>

namespace lectorix {

inline constexpr int kWavHeaderBytes = 44;

// The 44-byte RIFF header of a PCM WAV file with that much sample data.
QByteArray PcmWavHeader(quint32 sampleRate, quint16 channels, quint16 bitsPerSample,
                        quint32 dataBytes);

// Whether the file is a RIFF WAV whose header agrees with its size: the RIFF
// length and the data chunk's length both reach exactly to the end of the file.
// A speech engine killed mid-write, or a full disk, leaves a file that fails.
bool WavFileIsWhole(const QString& path);

}  // namespace lectorix
