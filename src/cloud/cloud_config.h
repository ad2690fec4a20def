#pragma once
// The web service's addresses, client id and secrets: settings read from "cloud.json", never
// built into the program. The defaults are empty, which keeps the cloud side signed out.
#include <string>
#include <vector>

struct CloudConfig {
    std::string apiUrl;    // https base address of the API
    std::string storeUrl;  // the store's web host
    std::string siteUrl, manualUrl, videosUrl;  // the maker's web site, software guide and videos
    std::string developerCodeSha256;  // hex SHA-256 of the developer window's access code; empty: locked
    std::string clientId;  // 7 ASCII characters
    std::vector<std::string> secretTexts;  // the ten source texts of the run-time secrets
    std::string storeSecret;
    std::string os = "W";
    std::string caBundle;  // empty: the system store
    long connectTimeoutMs = 15000;
    long stallTimeoutSec = 60;

    // True when requests can be signed and sent.
    bool usable() const { return !apiUrl.empty() && secretTexts.size() == 10 && !clientId.empty(); }
};

// Reads a config text; false (config unchanged) when it is not a JSON object or its secret
// table would need escapes in a request text.
bool parseCloudConfig(const std::string& json, CloudConfig& out);
// Looks in the common data folder first, then in the resource folder; defaults when neither has it.
CloudConfig loadCloudConfig(const std::string& commonDataFolder, const std::string& resourceFolder);

// The process-wide configuration the request code reads.
CloudConfig cloudConfig();
void setCloudConfig(const CloudConfig& config);
