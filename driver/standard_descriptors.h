// Descriptors 0, 1 and 2 held open, so that no file the program opens can take one of them.
#pragma once

namespace digits {

// Opens /dev/null on each of standard input, output and error that is closed: otherwise the
// result file could become descriptor 1 and receive the progress lines. False when one stays
// closed (no /dev/null).
bool open_standard_descriptors();

}  // namespace digits
