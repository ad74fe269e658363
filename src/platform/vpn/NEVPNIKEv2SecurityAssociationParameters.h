#pragma once

// Parameters of one IKEv2 security association (IKE or child). The numbering of
// the algorithm values is fixed and stored in saved profiles.
struct NEVPNIKEv2SecurityAssociationParameters {
    enum EncryptionAlgorithm : int { DES = 1, TripleDES = 2, AES128 = 3, AES256 = 4, AES128GCM = 5, AES256GCM = 6, ChaCha20Poly1305 = 7 };
    enum IntegrityAlgorithm : int { SHA96 = 1, SHA160 = 2, SHA256 = 3, SHA384 = 4, SHA512 = 5 };
    enum DiffieHellmanGroup : int { Group14 = 14, Group19 = 19, Group20 = 20, Group21 = 21, Group31 = 31 };

    int encryptionAlgorithm = AES256;
    int integrityAlgorithm = SHA256;
    int diffieHellmanGroup = Group14;
    int lifetimeMinutes = 1440;

    bool operator==(const NEVPNIKEv2SecurityAssociationParameters &) const = default;
};
