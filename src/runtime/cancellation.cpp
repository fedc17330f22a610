/*
 * Defines the token's default constructor out of line, with default member initialisation.
 */
#include "runtime/cancellation.h"

namespace runtime {

CancellationToken::CancellationToken() = default;

}  // namespace runtime
