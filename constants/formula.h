// Which of a constant's two independent computations to run.
#pragma once

namespace digits {

// fast: the quickest known series, what the program uses. check: an independent second formula
// (other series, other arithmetic paths), kept so that long results can be confirmed.
enum class Formula { fast, check };

}  // namespace digits
