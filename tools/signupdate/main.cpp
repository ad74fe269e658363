// korvane-sign-update: Ed25519 keys and signatures for update packages.
//
//   korvane-sign-update generate-key PRIVATE_KEY_FILE   writes a new key (PEM, mode 0600), prints the public key
//   korvane-sign-update public-key PRIVATE_KEY_FILE     prints the public key of a key file
//   korvane-sign-update sign PRIVATE_KEY_FILE FILE      prints the signature of FILE
//
// Public keys (32 bytes) and signatures (64 bytes) are printed in Base64 on one line: the public
// key goes into the bundle settings ([Updater] PublicKey), the signature into the feed item's
// enclosure. Exit status 0 on success, 1 on a failure (the reason goes to standard error),
// 2 on a bad command line.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

constexpr std::string_view usage = "usage: korvane-sign-update generate-key KEY | public-key KEY | sign KEY FILE";

std::string base64(const unsigned char *data, std::size_t size)
{
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), data, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::vector<unsigned char>> readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

Key readKey(const std::string &path)
{
    const File file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file)
        return Key(nullptr, &EVP_PKEY_free);
    Key key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

int printPublicKey(EVP_PKEY *key)
{
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw) {
        std::cerr << "korvane-sign-update: cannot read the public key\n";
        return 1;
    }
    std::cout << base64(raw, size) << '\n';
    return 0;
}

int generateKey(const std::string &path)
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    if (!key) {
        std::cerr << "korvane-sign-update: cannot make a key\n";
        return 1;
    }
    const mode_t previous = umask(077);
    const File file(std::fopen(path.c_str(), "w"), &std::fclose);
    umask(previous);
    if (!file || PEM_write_PrivateKey(file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        std::cerr << "korvane-sign-update: cannot write " << path << '\n';
        return 1;
    }
    return printPublicKey(key.get());
}

int sign(const std::string &keyPath, const std::string &path)
{
    const Key key = readKey(keyPath);
    if (!key) {
        std::cerr << "korvane-sign-update: " << keyPath << " holds no Ed25519 private key\n";
        return 1;
    }
    const auto message = readAll(path);
    if (!message) {
        std::cerr << "korvane-sign-update: cannot read " << path << '\n';
        return 1;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), signature, &size, message->data(), message->size()) != 1) {
        std::cerr << "korvane-sign-update: signing failed\n";
        return 1;
    }
    std::cout << base64(signature, size) << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "generate-key")
        return generateKey(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == "public-key") {
        const Key key = readKey(arguments[1]);
        if (!key) {
            std::cerr << "korvane-sign-update: " << arguments[1] << " holds no Ed25519 private key\n";
            return 1;
        }
        return printPublicKey(key.get());
    }
    if (arguments.size() == 3 && arguments[0] == "sign")
        return sign(arguments[1], arguments[2]);
    std::cerr << usage << '\n';
    return 2;
}
