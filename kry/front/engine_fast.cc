// kry runs on the fast engine.
#include "kry/front/engine.h"

namespace kry {

const cipher_engine linked_engine{&kry::encipher_file, &kry::decipher_file};

}  // namespace kry
