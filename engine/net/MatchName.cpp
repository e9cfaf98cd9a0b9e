#include "engine/net/MatchName.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace engine::net {

std::string PasswordDigest(std::string_view password) {
    std::vector<unsigned char> input(kPasswordDigestPrefix.begin(), kPasswordDigestPrefix.end());
    input.insert(input.end(), password.begin(), password.end());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        // Only a broken crypto library gets here; a match name without the
        // digest would put the password in the clear.
        throw std::runtime_error("SHA-256 is not available");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0F]);
    }
    return text;
}

std::string PrivateMatchName(std::string_view networkVersion, std::string_view password) {
    return std::string(networkVersion) + " pw: " + PasswordDigest(password);
}

}  // namespace engine::net
