#pragma once

#include <QStringList>
#include <cstdio>

namespace lectorix {

class SpeechEngine;

// lectorix-cli: converts PDFs to MP3s with the same driver as the window.
// Returns the exit status: 0 every input gave its MP3, 1 some did not,
// 2 usage error or missing tool.
int RunCli(const QStringList& arguments, SpeechEngine& engine, std::FILE* out, std::FILE* err);

QString CliUsage();

}  // namespace lectorix
