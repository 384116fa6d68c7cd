/*
 * Asks libblkid what the volume's byte range of the disk holds: the probe reads the disk's
 * descriptor from the volume's offset for its size, and the type, label and version it reports are
 * copied out. The fields stay empty when the probe cannot be made or set up, or safe probing finds
 * no single signature.
 */
#include "filesystems/FileSystemProbe.h"

#include <blkid/blkid.h>

namespace vesk::filesystems {

FileSystemIdentity probeFileSystem(const Volume& volume) {
    FileSystemIdentity identity;
    blkid_probe probe = blkid_new_probe();
    if (probe == nullptr) return identity;
    if (blkid_probe_set_device(probe, volume.fd, static_cast<blkid_loff_t>(volume.offset),
                               static_cast<blkid_loff_t>(volume.size)) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION);
        // Safe probing: two signatures that contradict each other name no file system.
        if (blkid_do_safeprobe(probe) == 0) {
            const char* value = nullptr;
            // The looked-up strings belong to the probe, so each is copied into the identity
            // before blkid_free_probe releases them.
            if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) identity.type = value;
            if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0) identity.label = value;
            if (blkid_probe_lookup_value(probe, "VERSION", &value, nullptr) == 0) identity.version = value;
        }
    }
    blkid_free_probe(probe);
    return identity;
}

}  // namespace vesk::filesystems
