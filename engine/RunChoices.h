#pragma once

namespace vesk::engine {

// What the user chooses for a run on the confirmation (or on vesk-cli's command line), as a
// value: the confirmation returns it and only applyPlan writes it into the job.
struct RunChoices {
    // An image run: chunk records instead of raw sectors.
    bool compress = false;
    // After the copy is flushed, read it back and compare it with what it was made from.
    bool verify = false;
    // An image run: the disk's bytes exactly as they are, without our header (as dd writes them).
    bool plain = false;
    // Compute the SHA-256 of the copy as it is made.
    bool hash = false;
    // Clone or image: read only what the file systems use; everything they cannot vouch for whole.
    bool usedOnly = false;
};

}  // namespace vesk::engine
