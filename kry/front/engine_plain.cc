// kry_plain, the yardstick of the benchmarks, runs on the plain port.
#include "kry/front/engine.h"

#include "kry/engine/plain_cipher.h"

namespace kry {

const cipher_engine linked_engine{&kry::plain::encipher_file, &kry::plain::decipher_file};

}  // namespace kry
