#pragma once
// The web pages the cloud panels open: addresses from the cloud configuration file, empty by
// default (the link then does nothing and logs once). Only "https:" addresses are opened.
#include <functional>
#include <string>

struct CloudLinks {
    std::string signUpUrl, forgotPasswordUrl, contactUrl, devicesUrl;
    std::string siteUrl;  // the web site whose sign-in page "manageDevices" opens
};

CloudLinks cloudLinks();
void setCloudLinks(const CloudLinks& links);
// Reads the four link keys and "siteUrl" from a configuration text; false when it is no JSON object.
bool parseCloudLinks(const std::string& json, CloudLinks& out);

// Opens an address with the desktop's handler (the platform opener by default; tests replace it).
using CloudPageOpener = std::function<int(const std::string& address)>;
void setCloudPageOpener(CloudPageOpener opener);
// True when the address was passed on: empty ones log once per setting, other schemes are refused.
bool openCloudPage(const std::string& address, const char* settingName);

// Percent-encodes every byte except unreserved ones (letters, digits, "-", ".", "_", "~").
std::string percentEncode(const std::string& text);
