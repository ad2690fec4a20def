// Base64 and SHA-1 throughput of the cloud side beside OpenSSL's EVP routines on the same bytes,
// and the building and signing of a 4.5 MB upload request.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cloud/cloud_config.h"
#include "cloud/cloud_request.h"
#include "cloud/encodings.h"

namespace {
using Clock = std::chrono::steady_clock;

// Compares the cloud code's base64 and SHA-1 with OpenSSL on identical generated bytes, then times
// assembling one large upload request. Both decoders are fed the text made by the cloud encoder,
// so encoding has to come first. Rates are in decimal megabytes: 10,000,000 bytes in 0.05 s give
// 200 MB/s, and an interval of zero yields 0 instead of a division by zero.
double mbps(size_t bytes, Clock::time_point a, Clock::time_point b) {
    double s = std::chrono::duration<double>(b - a).count();
    return s > 0 ? bytes / 1e6 / s : 0;
}

void run(size_t size) {
    std::vector<unsigned char> data(size);
    // Keeps bits 13 to 20 of the product, which spreads the values without a random generator:
    // index 0 gives 0 and index 1 gives 187.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);

    // Neighbouring stages share a time stamp, so t1 both ends the encoding and starts the
    // decoding.
    auto t0 = Clock::now();
    std::string enc = base64EncodeString(data.data(), data.size());
    auto t1 = Clock::now();
    std::string dec;
    base64DecodeString(enc, dec);
    auto t2 = Clock::now();
    std::string sha = sha1HexOfBytes(data.data(), data.size());
    auto t3 = Clock::now();

    // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
    // NUL. For 1,000,000 bytes that is 1,333,337, and the 8 spare bytes bring the buffer to
    // 1,333,340.
    std::vector<unsigned char> evpEnc(size / 3 * 4 + 8);
    auto e0 = Clock::now();
    EVP_EncodeBlock(evpEnc.data(), data.data(), static_cast<int>(size));
    auto e1 = Clock::now();
    // EVP_DecodeBlock counts padding as zero bytes, so 1,333,336 characters produce 1,000,002
    // bytes, two more than the input; the spare room takes them.
    std::vector<unsigned char> evpDec(size + 8);
    EVP_DecodeBlock(evpDec.data(), reinterpret_cast<const unsigned char*>(enc.data()), static_cast<int>(enc.size()));
    auto e2 = Clock::now();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    EVP_Digest(data.data(), data.size(), md, &mdLen, EVP_sha1(), nullptr);
    auto e3 = Clock::now();

    // The mismatch note compares lengths, not contents.
    std::printf("%6.1f MB  base64 encode %8.1f MB/s (EVP %8.1f) | decode %8.1f MB/s (EVP %8.1f) | "
                "sha1 %8.1f MB/s (EVP %8.1f)%s\n",
                size / 1e6, mbps(size, t0, t1), mbps(size, e0, e1), mbps(size, t1, t2), mbps(size, e1, e2),
                mbps(size, t2, t3), mbps(size, e2, e3), dec.size() == size ? "" : "  DECODE MISMATCH");
    (void)sha;
}

void uploadRequest() {
    CloudConfig c;
    c.apiUrl = "https://example.invalid";
    c.clientId = "BENCH01";
    c.secretTexts = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel0", "india", "juliet"};
    // The request builder takes no configuration argument, so this has to be set before the
    // request is made.
    setCloudConfig(c);
    // 3,375,000 bytes, a multiple of three, encode to exactly 4,500,000 base64 characters.
    std::vector<unsigned char> file(4500000 / 4 * 3);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 7);
    // The interval covers encoding and hashing the file as well as building the JSON text.
    auto t0 = Clock::now();
    CloudRequest req("upload_cloud_user_created_file");
    req.addParam("file_data", base64EncodeString(file.data(), file.size()));
    req.addParam("hash", sha1HexOfBytes(file.data(), file.size()));
    std::string text = buildCloudRequestJson(req);
    auto t1 = Clock::now();
    std::printf("upload request of %.1f MB built and signed in %.1f ms\n", text.size() / 1e6,
                std::chrono::duration<double, std::milli>(t1 - t0).count());
}
}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    for (size_t mb : {1u, 10u, 100u}) {
        // Quick mode stops after the 1 MB size.
        if (quick && mb > 1) break;
        run(mb * 1000000);
    }
    uploadRequest();
    return 0;
}
