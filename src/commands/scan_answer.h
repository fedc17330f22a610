#pragma once

#include <string>

#include "models/scan.h"

namespace commands {

// The scan command's answer as compact JSON text, byte for byte what models::dump_compact gives
// for the result, but written straight into one buffer: with hundreds of thousands of findings,
// building a document tree first costs several times the writing. A long list of findings is
// measured, then written in slices on several threads, each into its own place of the answer.
std::string scan_result_json(const models::ScanResult& result);

}  // namespace commands
