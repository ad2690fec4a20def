/*
 * Sends HTTPS GET and POST requests with libcurl and waits for the reply. The public functions all
 * lead to perform, which uses a fresh curl handle for each hop and follows redirects itself, so
 * that every new address passes the https check and a request body is sent again only under its
 * own rules. During a transfer curl calls back to collect the reply and to ask whether to stop. An
 * HttpResponse carries either a status with a body or an error; a status such as 404 counts as a
 * completed transfer.
 */
#include "platform/https_client.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <mutex>

namespace platform {
namespace {

std::once_flag g_init;

// The data has no terminating zero, so the length is passed along. Returning any count other than
// the one received would make curl fail the transfer.
size_t onBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Lives for one hop and borrows the options; aborted records that the stop came from the caller.
struct ProgressState {
    const HttpOptions* options;
    bool aborted = false;
};

int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* st = static_cast<ProgressState*>(user);
    // The flag is looked at first; once it is set, the progress function is no longer asked.
    bool stop = st->options->abortFlag && st->options->abortFlag->load();
    if (!stop && st->options->progress) stop = st->options->progress(dlNow, dlTotal, ulNow, ulTotal);
    if (stop) st->aborted = true;
    // A non-zero result makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return stop ? 1 : 0;
}

bool isHttps(const std::string& url) {
    // Something must follow the 8 characters of the scheme, which is accepted in all lower or all
    // upper case only.
    return url.size() > 8 && (url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0);
}

std::string hostOf(const std::string& url) {
    std::string host;
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
        curl_free(h);
        char* p = nullptr;
        // The default port is filled in, so an address without a port and the same one with an
        // explicit 443 give equal text.
        if (curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK && p) host += std::string(":") + p;
        curl_free(p);
    }
    curl_url_cleanup(u);
    return host;
}

void setError(HttpResponse& r, int code, const std::string& message) {
    r.errorCode = code;
    r.errorMessage = message;
    // Marks failures to find or reach the server or proxy; a timeout, for example, leaves it
    // false.
    r.unreachable = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                    code == CURLE_COULDNT_RESOLVE_PROXY;
}

enum class Method { Get, PostJson, PostForm };

HttpResponse perform(std::string url, Method method, const std::string& body, const HttpOptions& options) {
    httpGlobalInit();
    HttpResponse r;
    bool sendBody = method != Method::Get;
    // hop counts the redirects followed so far; the loop ends only through a return.
    for (int hop = 0;; ++hop) {
        if (!isHttps(url)) {
            setError(r, CURLE_UNSUPPORTED_PROTOCOL, hop == 0 ? "only https addresses are allowed"
                                                             : "redirect to a non-https address refused");
            return r;
        }
        CURL* c = curl_easy_init();
        if (!c) {
            setError(r, CURLE_FAILED_INIT, "cannot start a transfer");
            return r;
        }
        // Starts empty, so that a missing message can be told later and curl's general text for
        // the code used instead.
        char errbuf[CURL_ERROR_SIZE] = {0};
        std::string replyBody;
        ProgressState progress{&options};
        // curl does not copy this list, so it is freed only after the transfer.
        curl_slist* headers = nullptr;
        for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
        if (sendBody)
            headers = curl_slist_append(headers, method == Method::PostForm
                                                     ? "Content-Type: application/x-www-form-urlencoded"
                                                     : "Content-Type: application/json");

        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // Keeps libcurl from using signals, which matters when several threads send requests.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        // A redirect comes back as an ordinary reply, to be judged below.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 requires the certificate to match the host name.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        struct stat st{};
        // When the bundle is not a regular file, curl's default certificate store stays in use.
        if (!options.caBundle.empty() && stat(options.caBundle.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            curl_easy_setopt(c, CURLOPT_CAINFO, options.caBundle.c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
        // The limit holds for each hop: 10000 ms with 2 redirects may add up to 30 seconds. Zero
        // sets no overall limit.
        if (options.totalTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
        if (options.stallTimeoutSec > 0) {
            // Ends a transfer that stays below 1 byte per second for the given time, so a slow but
            // moving one goes on.
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSec);
        }
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &replyBody);
        // Without this curl would not call onProgress, and the abort flag would have no effect.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
        if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        if (sendBody) {
            // curl reads the body in place, so it must outlive the transfer; the explicit size
            // lets it contain zero bytes.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }

        CURLcode rc = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        char* redirect = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect);
        // The address belongs to the curl handle, so it is copied before the cleanup below.
        std::string next = redirect ? redirect : "";
        curl_slist_free_all(headers);
        curl_easy_cleanup(c);

        if (rc != CURLE_OK) {
            setError(r, rc, errbuf[0] ? errbuf : curl_easy_strerror(rc));
            r.aborted = progress.aborted || rc == CURLE_ABORTED_BY_CALLBACK;
            return r;
        }
        const bool isRedirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        // A redirect status without a target is handed to the caller as the final reply.
        if (!isRedirect || next.empty()) {
            r.status = status;
            r.body = std::move(replyBody);
            return r;
        }
        // With maxRedirects 2, hops 0 and 1 may continue and a redirect at hop 2 is refused; with
        // 0 the first one already is.
        if (hop + 1 > options.maxRedirects) {
            setError(r, CURLE_TOO_MANY_REDIRECTS, "too many redirects");
            return r;
        }
        if (sendBody) {
            // These two statuses ask for the same method and body again, unlike the other three.
            if (status == 307 || status == 308) {
                // The body may go again only to the same host.
                if (hostOf(next) != hostOf(url)) {
                    setError(r, CURLE_TOO_MANY_REDIRECTS, "redirect of a request body to another host refused");
                    return r;
                }
            } else {
                sendBody = false;  // 301/302/303 continue as GET without the body
                method = Method::Get;
            }
        }
        url = next;
    }
}

}  // namespace

void httpGlobalInit() {
    // Concurrent first callers wait here until the initialisation has finished; later calls do
    // nothing.
    std::call_once(g_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse httpPostJson(const std::string& url, const std::string& body, const HttpOptions& options) {
    return perform(url, Method::PostJson, body, options);
}

HttpResponse httpPostForm(const std::string& url, const std::string& formBody, const HttpOptions& options) {
    return perform(url, Method::PostForm, formBody, options);
}

HttpResponse httpGet(const std::string& url, const HttpOptions& options) {
    return perform(url, Method::Get, std::string(), options);
}

}  // namespace platform
