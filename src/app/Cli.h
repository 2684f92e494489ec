#pragma once

// src/app: the front ends: the main and pause windows (ui/), their notices, and lectorix-cli.

#include "speech/VoiceCatalogue.h"

#include <QStringList>
#include <cstdio>
#include <optional>

namespace lectorix {

class VoiceCatalogue;

// lectorix-cli: converts PDFs to MP3s with the same driver as the window.
// Returns the exit status: 0 every input gave its MP3, 1 some did not,
// 2 usage error or missing tool.
int RunCli(const QStringList& arguments, VoiceCatalogue& engine, std::FILE* out, std::FILE* err);

QString CliUsage();

// The position in --list-voices of the voice named by its number (-1: the
// engine's default voice), its whole line, its name, its language code or its
// engine id, in any case; nothing when no voice has that name.
std::optional<int> VoiceIndexFor(const QString& wanted, const QList<VoiceInfo>& voices);

// The redrawn progress line on a terminal of that many columns, cut so that
// it never wraps.
QString TerminalBarLine(double value, const QString& text, int columns);

}  // namespace lectorix
