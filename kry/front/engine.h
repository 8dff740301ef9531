// The cipher engine a kry program runs on, chosen where the program is linked: one
// source file defines linked_engine, engine_fast.cc in kry and engine_plain.cc in the
// benchmarks' kry_plain, which times the whole program on the plain port.
#pragma once

#include "kry/engine/cipher.h"

namespace kry {

// The two runs of an engine, each as kry::encipher_file and kry::decipher_file.
struct cipher_engine {
    decltype(&kry::encipher_file) encipher_file;
    decltype(&kry::decipher_file) decipher_file;
};

// The engine of this program.
extern const cipher_engine linked_engine;

}  // namespace kry
