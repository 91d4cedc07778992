// The system's proxy: proxy URLs and Windows proxy-server lists, the two
// bypass lists, the choice for a request URL, and the settings as the
// system gives them (the environment on POSIX, the user's Internet settings
// written to the registry under Wine) put on a real request.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "http/proxy_choice.h"

#ifdef _WIN32
#include "tests/wine/internet_settings.h"
#endif

namespace {

const std::string LONG_HOST(64, 'h');
const std::string LONGEST_HOST(63, 'h');

struct Expected {
    ProxyResult result;
    int32_t use_proxy;
    const char* host;
    uint16_t port;
    const char* user;
    const char* password;
};

std::string describe(const ProxyChoice& choice, ProxyResult result) {
    return std::to_string(result) + " use=" + std::to_string(choice.use_proxy) + " " + choice.host +
           ":" + std::to_string(choice.port) + " user=" + choice.user +
           " password=" + choice.password;
}

std::string describe(const Expected& e) {
    return std::to_string(e.result) + " use=" + std::to_string(e.use_proxy) + " " + e.host + ":" +
           std::to_string(e.port) + " user=" + e.user + " password=" + e.password;
}

TEST(ProxyChoice, ProxyUrls) {
    struct Row {
        std::string text;
        Expected expected;
    };
    const std::string user15(15, 'u');
    const std::string password15(15, 'p');
    const Row rows[] = {
        {"proxy.example:3128", {PROXY_OK, 1, "proxy.example", 3128, "", ""}},
        {"http://proxy.example:3128/", {PROXY_OK, 1, "proxy.example", 3128, "", ""}},
        {"HTTP://Proxy.Example:8080", {PROXY_OK, 1, "Proxy.Example", 8080, "", ""}},
        {"  http://proxy:3128\n", {PROXY_OK, 1, "proxy", 3128, "", ""}},
        // Without a port, as curl reads the same variable.
        {"proxy.example", {PROXY_OK, 1, "proxy.example", 1080, "", ""}},
        {"http://proxy:", {PROXY_OK, 1, "proxy", 1080, "", ""}},
        {"http://127.0.0.1:8888", {PROXY_OK, 1, "127.0.0.1", 8888, "", ""}},
        {"http://[::1]:3128", {PROXY_OK, 1, "::1", 3128, "", ""}},
        {"http://ann:s3cret@proxy:3128", {PROXY_OK, 1, "proxy", 3128, "ann", "s3cret"}},
        {"ann:s3cret@proxy:3128", {PROXY_OK, 1, "proxy", 3128, "ann", "s3cret"}},
        {"http://ann@proxy:3128", {PROXY_OK, 1, "proxy", 3128, "ann", ""}},
        // Escapes decoded; the last "@" ends the credentials.
        {"http://ann%40corp:p%3As%25@proxy:1", {PROXY_OK, 1, "proxy", 1, "ann@corp", "p:s%"}},
        {"http://ann:a@b@proxy:1", {PROXY_OK, 1, "proxy", 1, "ann", "a@b"}},
        {"http://ann:50%@proxy:1", {PROXY_OK, 1, "proxy", 1, "ann", "50%"}},
        {"http://" + user15 + ":" + password15 + "@proxy:1",
         {PROXY_OK, 1, "proxy", 1, user15.c_str(), password15.c_str()}},
        // One byte over either field is refused, not cut.
        {"http://" + user15 + "u:x@proxy:1", {PROXY_ERR_CREDENTIAL_TOO_LONG, 0, "", 0, "", ""}},
        {"http://ann:" + password15 + "p@proxy:1",
         {PROXY_ERR_CREDENTIAL_TOO_LONG, 0, "", 0, "", ""}},
        {"http://ann:%41%41%41%41%41%41%41%41%41%41%41%41%41%41%41@proxy:1",
         {PROXY_OK, 1, "proxy", 1, "ann", "AAAAAAAAAAAAAAA"}},
        {"http://ann:a%00b@proxy:1", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
        {"http://" + LONGEST_HOST + ":1", {PROXY_OK, 1, LONGEST_HOST.c_str(), 1, "", ""}},
        {"http://" + LONG_HOST + ":1", {PROXY_ERR_HOST_TOO_LONG, 0, "", 0, "", ""}},
        {"https://proxy:3128", {PROXY_ERR_SCHEME, 0, "", 0, "", ""}},
        {"socks5://proxy:1080", {PROXY_ERR_SCHEME, 0, "", 0, "", ""}},
        {"", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
        {"http://:3128", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
        {"http://ann:x@:3128", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
        {"proxy:0", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
        {"proxy:65536", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
        {"proxy:31x8", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
        {"proxy:000080", {PROXY_OK, 1, "proxy", 80, "", ""}},  // as the client reads "h:00080"
        {"http://proxy:3128/path", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
        {"http://[::1:3128", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
    };
    for (const Row& row : rows) {
        ProxyChoice choice;
        memset(&choice, 0x5A, sizeof choice);
        ProxyResult result =
            proxy_parse_url(row.text.c_str(), PROXY_ENVIRONMENT_DEFAULT_PORT, &choice);
        EXPECT_EQ(describe(choice, result), describe(row.expected)) << row.text;
    }
}

TEST(ProxyChoice, WindowsProxyServerLists) {
    struct Row {
        const char* list;
        const char* url;
        Expected expected;
    };
    const Row rows[] = {
        {"proxy:8080", "https://u.example/", {PROXY_OK, 1, "proxy", 8080, "", ""}},
        {"proxy:8080", "http://u.example/", {PROXY_OK, 1, "proxy", 8080, "", ""}},
        {"http=a:1;https=b:2", "https://u.example/", {PROXY_OK, 1, "b", 2, "", ""}},
        {"http=a:1;https=b:2", "http://u.example/", {PROXY_OK, 1, "a", 1, "", ""}},
        {"HTTPS=B:2", "https://u.example/", {PROXY_OK, 1, "B", 2, "", ""}},
        // An http-only setting leaves https direct.
        {"http=a:1", "https://u.example/", {PROXY_OK, 0, "", 0, "", ""}},
        {"socks=s:1080 plain:3128", "https://u.example/", {PROXY_OK, 1, "plain", 3128, "", ""}},
        {"plain:3;https=b:2", "https://u.example/", {PROXY_OK, 1, "b", 2, "", ""}},
        {"plain:3;https=b:2", "http://u.example/", {PROXY_OK, 1, "plain", 3, "", ""}},
        // An auto-config answer may list several; the first is used.
        {"first:1; second:2", "https://u.example/", {PROXY_OK, 1, "first", 1, "", ""}},
        {"proxy", "https://u.example/", {PROXY_OK, 1, "proxy", 80, "", ""}},
        {"http://proxy:8080", "https://u.example/", {PROXY_OK, 1, "proxy", 8080, "", ""}},
        {"", "https://u.example/", {PROXY_OK, 0, "", 0, "", ""}},
        {"https=b:99999", "https://u.example/", {PROXY_ERR_SYNTAX, 0, "", 0, "", ""}},
    };
    for (const Row& row : rows) {
        ProxyTarget target;
        ASSERT_EQ(proxy_parse_target(row.url, &target), PROXY_OK) << row.url;
        ProxyChoice choice;
        ProxyResult result = proxy_parse_windows_list(row.list, &target, &choice);
        EXPECT_EQ(describe(choice, result), describe(row.expected)) << row.list << " " << row.url;
    }
}

struct BypassRow {
    const char* list;
    const char* url;
    bool bypassed;
};

TEST(ProxyChoice, NoProxyLists) {
    const BypassRow rows[] = {
        {"*", "https://updates.example/", true},
        {" * ", "https://updates.example/", true},
        {"localhost,*", "https://updates.example/", true},
        {"", "https://updates.example/", false},
        {"example.com", "https://example.com/", true},
        {"example.com", "https://updates.example.com/x", true},
        {"example.com", "https://badexample.com/", false},
        {"updates.example.com", "https://example.com/", false},
        {".example.com", "https://updates.example.com/", true},
        {".example.com", "https://example.com/", true},
        {"example.com.", "https://example.com./", true},
        {"EXAMPLE.com", "https://Updates.Example.COM/", true},
        {"other.org,  example.com", "https://example.com/", true},
        {"other.org example.com", "https://example.com/", true},
        {"other.org,,", "https://example.com/", false},
        // A port narrows the entry to that port.
        {"example.com:443", "https://example.com/", true},
        {"example.com:8443", "https://example.com:8443/", true},
        {"example.com:443", "https://example.com:8443/", false},
        {"example.com:443", "http://example.com/", false},
        {"example.com:x", "https://example.com/", false},
        // IPv4 literals: whole addresses or ranges, never name suffixes.
        {"localhost, 127.0.0.1", "http://127.0.0.1:47443/", true},
        {"127.0.0.1", "http://127.0.0.2/", false},
        {"127.0.0.1:47443", "http://127.0.0.1:47443/", true},
        {"127.0.0.1:80", "http://127.0.0.1:47443/", false},
        {"10.0.0.0/8", "http://10.1.2.3/", true},
        {"10.0.0.0/8", "http://11.0.0.1/", false},
        {"192.168.1.0/24", "http://192.168.1.77/", true},
        {"192.168.1.0/24", "http://192.168.2.1/", false},
        {"0.0.0.0/0", "http://203.0.113.9/", true},
        {"127.0.0.1/33", "http://127.0.0.1/", false},
        {"0.0.1", "http://10.0.0.1/", false},
        {"example.com", "http://10.0.0.1/", false},
        // The client would not connect to 10.0.0.1 for this URL.
        {"10.0.0.0/8", "http://010.0.0.1/", false},
        // IPv6 entries match no IPv4 target and leave the rest of the list.
        {"[::1]:443, ::1, example.com", "https://example.com/", true},
    };
    for (const BypassRow& row : rows) {
        ProxyTarget target;
        ASSERT_EQ(proxy_parse_target(row.url, &target), PROXY_OK) << row.url;
        EXPECT_EQ(proxy_bypass_no_proxy(row.list, &target), row.bypassed)
            << "no_proxy=\"" << row.list << "\" for " << row.url;
    }
}

TEST(ProxyChoice, WindowsBypassLists) {
    const BypassRow rows[] = {
        {"<local>", "http://updates/", true},
        {"<LOCAL>", "http://updates:8080/", true},
        {"<local>", "https://updates.example/", false},
        {"<local>", "http://127.0.0.1/", false},
        {"*.example.com", "https://updates.example.com/", true},
        {"*.example.com", "https://example.com/", false},
        {"example.com", "https://updates.example.com/", false},
        {"Updates.Example.com", "https://updates.example.com/", true},
        {"other.org;*.example.com", "https://a.example.com/", true},
        {"other.org; <local>", "https://intranet/", true},
        {"*example*", "https://my-example-host/", true},
        {"a*b*c", "https://axxbyyc/", true},
        {"a*b*c", "https://axxbyy/", false},
        {"*", "https://anything.example/", true},
        {"10.*", "http://10.1.2.3:8080/", true},
        {"10.*", "http://110.1.2.3/", false},
        {"127.0.0.1", "http://127.0.0.1:47443/", true},
        {"updates.example.com:8443", "https://updates.example.com:8443/", true},
        {"updates.example.com:8443", "https://updates.example.com/", false},
        {"https://*.example.com", "https://a.example.com/", true},
        {"https://*.example.com", "http://a.example.com/", false},
        {"", "https://updates.example/", false},
    };
    for (const BypassRow& row : rows) {
        ProxyTarget target;
        ASSERT_EQ(proxy_parse_target(row.url, &target), PROXY_OK) << row.url;
        EXPECT_EQ(proxy_bypass_windows(row.list, &target), row.bypassed)
            << "bypass \"" << row.list << "\" for " << row.url;
    }
}

TEST(ProxyChoice, RequestUrls) {
    struct Row {
        const char* url;
        ProxyResult result;
        int32_t https;
        const char* host;
        uint16_t port;
    };
    const Row rows[] = {
        {"https://Updates.Example:8443/x", PROXY_OK, 1, "updates.example", 8443},
        {"HTTP://h/", PROXY_OK, 0, "h", 80},
        {"https://h", PROXY_OK, 1, "h", 443},
        // The client refuses it (its host would be "user"), so no choice is made.
        {"http://user:pw@updates.example/x", PROXY_ERR_BAD_URL, 0, "", 0},
        {"http://h.example.:81?q", PROXY_OK, 0, "h.example", 81},
        // The port as the client reads it.
        {"http://h:80x/", PROXY_OK, 0, "h", 80},
        {"http://h:70000/", PROXY_ERR_BAD_URL, 0, "", 0},
        {"ftp://h/", PROXY_ERR_BAD_URL, 0, "", 0},
        {"https:/h/", PROXY_ERR_BAD_URL, 0, "", 0},
        {"https:///x", PROXY_ERR_BAD_URL, 0, "", 0},
    };
    for (const Row& row : rows) {
        ProxyTarget target;
        ProxyResult result = proxy_parse_target(row.url, &target);
        EXPECT_EQ(result, row.result) << row.url;
        EXPECT_EQ(target.https, row.https) << row.url;
        EXPECT_STREQ(target.host, row.host) << row.url;
        EXPECT_EQ(target.port, row.port) << row.url;
    }
}

TEST(ProxyChoice, ChoiceFromSettings) {
    struct Row {
        PlatformProxyKind kind;
        const char* proxy;
        const char* bypass;
        const char* url;
        Expected expected;
        const char* origin;
    };
    const Row rows[] = {
        {PLATFORM_PROXY_NONE, "", "", "https://u.example/", {PROXY_OK, 0, "", 0, "", ""}, "set"},
        {PLATFORM_PROXY_URL,
         "http://ann:pw@proxy:3128",
         "other.org",
         "https://u.example/",
         {PROXY_OK, 1, "proxy", 3128, "ann", "pw"},
         "set"},
        {PLATFORM_PROXY_URL,
         "http://proxy:3128",
         "example",
         "https://u.example/",
         {PROXY_OK, 0, "", 0, "", ""},
         "no_proxy"},
        // A bypassed request does not need the proxy setting to be sound.
        {PLATFORM_PROXY_URL,
         "socks5://proxy",
         "*",
         "https://u.example/",
         {PROXY_OK, 0, "", 0, "", ""},
         "no_proxy"},
        {PLATFORM_PROXY_URL,
         "socks5://proxy",
         "",
         "https://u.example/",
         {PROXY_ERR_SCHEME, 0, "", 0, "", ""},
         "set"},
        {PLATFORM_PROXY_WINDOWS_MANUAL,
         "http=a:1;https=b:2",
         "<local>;*.corp",
         "https://u.example/",
         {PROXY_OK, 1, "b", 2, "", ""},
         "set"},
        {PLATFORM_PROXY_WINDOWS_MANUAL,
         "http=a:1;https=b:2",
         "<local>;*.corp",
         "https://intranet/",
         {PROXY_OK, 0, "", 0, "", ""},
         "the bypass list"},
        // The auto-config answer is final: no bypass list applies to it.
        {PLATFORM_PROXY_WINDOWS_RESOLVED,
         "pac:8080",
         "*",
         "https://u.example/",
         {PROXY_OK, 1, "pac", 8080, "", ""},
         "set"},
        {PLATFORM_PROXY_URL,
         "proxy:3128",
         "",
         "ftp://u.example/",
         {PROXY_ERR_BAD_URL, 0, "", 0, "", ""},
         nullptr},
    };
    for (const Row& row : rows) {
        PlatformProxySettings settings;
        memset(&settings, 0, sizeof settings);
        settings.kind = row.kind;
        strcpy(settings.proxy, row.proxy);
        strcpy(settings.bypass, row.bypass);
        settings.origin = "set";
        ProxyChoice choice;
        ProxyResult result = proxy_choose(&settings, row.url, &choice);
        EXPECT_EQ(describe(choice, result), describe(row.expected)) << row.proxy << " " << row.url;
        EXPECT_STREQ(choice.origin, row.origin) << row.proxy << " " << row.url;
    }
}

// The system's settings applied to a real request: its proxy fields and
// option as the transport will read them.
struct Applied {
    ProxyResult result;
    bool proxy_option;
    bool basic_first;  // the credentials go to the proxy with the first request
    std::string host;
    uint16_t port;
    std::string user;
    std::string password;
    std::string origin;
};

std::string describe(const Applied& a) {
    return std::to_string(a.result) + (a.proxy_option ? " proxy " : " direct ") +
           (a.basic_first ? "basic " : "") + a.host + ":" + std::to_string(a.port) +
           " user=" + a.user + " password=" + a.password + " origin=" + a.origin;
}

// Applies the system's proxy for url to a request that already named
// another proxy with credentials, so a direct choice or one without
// credentials must clear them and a failure keep them.
Applied apply_to_request(const char* url) {
    HttpRequest* request = http_create();
    EXPECT_NE(request, nullptr);
    Applied out = {};
    if (request == nullptr) {
        return out;
    }
    http_set_proxy(request, "earlier", 9);
    http_set_proxy_credentials(request, "old", "old");
    http_set_proxy_basic_first(request, true);
    ProxyChoice choice;
    out.result = proxy_apply_system(request, url, &choice);
    out.proxy_option = (request->options & HTTP_OPTION_PROXY) != 0;
    out.basic_first = request->proxy_basic_first != 0;
    out.host = request->proxy_host;
    out.port = request->proxy_port;
    out.user = request->proxy_user;
    out.password = request->proxy_password;
    out.origin = choice.origin != nullptr ? choice.origin : "";
    http_destroy(&request);
    return out;
}

#ifndef _WIN32

// The variables one row sets; null leaves a variable unset.
struct Variables {
    const char* https_proxy = nullptr;
    const char* HTTPS_PROXY = nullptr;
    const char* http_proxy = nullptr;
    const char* HTTP_PROXY = nullptr;
    const char* all_proxy = nullptr;
    const char* ALL_PROXY = nullptr;
    const char* no_proxy = nullptr;
    const char* NO_PROXY = nullptr;
};
constexpr size_t VARIABLE_COUNT = 8;
const char* const VARIABLE_NAMES[VARIABLE_COUNT] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                                    "HTTP_PROXY",  "all_proxy",   "ALL_PROXY",
                                                    "no_proxy",    "NO_PROXY"};

// Sets the variables for one row and restores the test's own at the end.
class EnvironmentRow {
  public:
    explicit EnvironmentRow(const Variables& v) {
        const char* values[VARIABLE_COUNT] = {v.https_proxy, v.HTTPS_PROXY, v.http_proxy,
                                              v.HTTP_PROXY,  v.all_proxy,   v.ALL_PROXY,
                                              v.no_proxy,    v.NO_PROXY};
        for (size_t i = 0; i < VARIABLE_COUNT; i++) {
            const char* old = getenv(VARIABLE_NAMES[i]);
            saved_[i] = old != nullptr ? old : "";
            had_[i] = old != nullptr;
            if (values[i] != nullptr) {
                setenv(VARIABLE_NAMES[i], values[i], 1);
            } else {
                unsetenv(VARIABLE_NAMES[i]);
            }
        }
    }
    ~EnvironmentRow() {
        for (size_t i = 0; i < VARIABLE_COUNT; i++) {
            if (had_[i]) {
                setenv(VARIABLE_NAMES[i], saved_[i].c_str(), 1);
            } else {
                unsetenv(VARIABLE_NAMES[i]);
            }
        }
    }

  private:
    std::string saved_[VARIABLE_COUNT];
    bool had_[VARIABLE_COUNT];
};

TEST(ProxyChoice, EnvironmentOnARequest) {
    struct Row {
        Variables set;
        const char* url;
        Applied expected;
    };
    const std::string too_long = "http://proxy:1/" + std::string(PLATFORM_PROXY_TEXT_CAPACITY, 'x');
    const Row rows[] = {
        {{}, "https://u.example/", {PROXY_OK, false, false, "", 0, "", "", ""}},
        {{.https_proxy = "http://p:3128"},
         "https://u.example/",
         {PROXY_OK, true, false, "p", 3128, "", "", "https_proxy"}},
        {{.HTTPS_PROXY = "P:8080"},
         "https://u.example/",
         {PROXY_OK, true, false, "P", 8080, "", "", "HTTPS_PROXY"}},
        {{.https_proxy = "lower:1", .HTTPS_PROXY = "UPPER:2"},
         "https://u.example/",
         {PROXY_OK, true, false, "lower", 1, "", "", "https_proxy"}},
        // Empty is unset.
        {{.https_proxy = "", .HTTPS_PROXY = "UPPER:2"},
         "https://u.example/",
         {PROXY_OK, true, false, "UPPER", 2, "", "", "HTTPS_PROXY"}},
        {{.http_proxy = "hp:3"},
         "http://u.example/",
         {PROXY_OK, true, false, "hp", 3, "", "", "http_proxy"}},
        {{.HTTP_PROXY = "HP:3"}, "http://u.example/", {PROXY_OK, false, false, "", 0, "", "", ""}},
        {{.http_proxy = "hp:3"}, "https://u.example/", {PROXY_OK, false, false, "", 0, "", "", ""}},
        {{.https_proxy = "s:4"}, "http://u.example/", {PROXY_OK, false, false, "", 0, "", "", ""}},
        // all_proxy, then ALL_PROXY, for any scheme whose own is unset.
        {{.all_proxy = "all:5"},
         "https://u.example/",
         {PROXY_OK, true, false, "all", 5, "", "", "all_proxy"}},
        {{.all_proxy = "", .ALL_PROXY = "ALL:6"},
         "http://u.example/",
         {PROXY_OK, true, false, "ALL", 6, "", "", "ALL_PROXY"}},
        {{.https_proxy = "s:4", .all_proxy = "all:5"},
         "https://u.example/",
         {PROXY_OK, true, false, "s", 4, "", "", "https_proxy"}},
        {{.all_proxy = "all:5", .no_proxy = "u.example"},
         "https://u.example/",
         {PROXY_OK, false, false, "", 0, "", "", "no_proxy"}},
        {{.https_proxy = "http://ann:pw@p:3128"},
         "https://u.example/",
         {PROXY_OK, true, true, "p", 3128, "ann", "pw", "https_proxy"}},
        {{.https_proxy = "p:3128", .no_proxy = "*"},
         "https://u.example/",
         {PROXY_OK, false, false, "", 0, "", "", "no_proxy"}},
        {{.https_proxy = "p:3128", .NO_PROXY = "u.example"},
         "https://u.example/",
         {PROXY_OK, false, false, "", 0, "", "", "no_proxy"}},
        {{.https_proxy = "p:3128", .no_proxy = "", .NO_PROXY = "u.example"},
         "https://u.example/",
         {PROXY_OK, false, false, "", 0, "", "", "no_proxy"}},
        {{.https_proxy = "p:3128", .no_proxy = "other.org", .NO_PROXY = "u.example"},
         "https://u.example/",
         {PROXY_OK, true, false, "p", 3128, "", "", "https_proxy"}},
        // Failures keep the request as it was; a setting too long is named.
        {{.https_proxy = too_long.c_str()},
         "https://u.example/",
         {PROXY_ERR_SETTING_TOO_LONG, true, true, "earlier", 9, "old", "old", "https_proxy"}},
        {{.https_proxy = "p:3128", .NO_PROXY = too_long.c_str()},
         "https://u.example/",
         {PROXY_ERR_SETTING_TOO_LONG, true, true, "earlier", 9, "old", "old", "NO_PROXY"}},
        {{.https_proxy = "http://ann:0123456789abcdef@p:3128"},
         "https://u.example/",
         {PROXY_ERR_CREDENTIAL_TOO_LONG, true, true, "earlier", 9, "old", "old", "https_proxy"}},
        {{.HTTPS_PROXY = "socks5h://p:1080"},
         "https://u.example/",
         {PROXY_ERR_SCHEME, true, true, "earlier", 9, "old", "old", "HTTPS_PROXY"}},
    };
    for (const Row& row : rows) {
        EnvironmentRow environment(row.set);
        EXPECT_EQ(describe(apply_to_request(row.url)), describe(row.expected))
            << "row " << &row - rows << " for " << row.url;
    }
}

#else

TEST(ProxyChoice, InternetSettingsOnARequest) {
    struct Row {
        bool present;
        DWORD flags;
        const char* proxy;
        const char* bypass;
        const char* script;
        const char* url;
        Applied expected;
    };
    const Row rows[] = {
        // No settings at all: direct, and quickly (detection finds nothing).
        {false, 0, "", "", "", "https://u.example/", {PROXY_OK, false, false, "", 0, "", "", ""}},
        {true,
         INTERNET_SETTINGS_DIRECT,
         "",
         "",
         "",
         "https://u.example/",
         {PROXY_OK, false, false, "", 0, "", "", ""}},
        {true,
         INTERNET_SETTINGS_DIRECT | INTERNET_SETTINGS_PROXY,
         "127.0.0.1:3128",
         "",
         "",
         "https://u.example/",
         {PROXY_OK, true, false, "127.0.0.1", 3128, "", "", "Internet settings"}},
        {true,
         INTERNET_SETTINGS_DIRECT | INTERNET_SETTINGS_PROXY,
         "http=h:1;https=s:2",
         "<local>",
         "",
         "https://u.example/",
         {PROXY_OK, true, false, "s", 2, "", "", "Internet settings"}},
        {true,
         INTERNET_SETTINGS_DIRECT | INTERNET_SETTINGS_PROXY,
         "http=h:1;https=s:2",
         "<local>",
         "",
         "https://intranet/",
         {PROXY_OK, false, false, "", 0, "", "", "the bypass list"}},
        // The proxy is written but not switched on.
        {true,
         INTERNET_SETTINGS_DIRECT,
         "127.0.0.1:3128",
         "",
         "",
         "https://u.example/",
         {PROXY_OK, false, false, "", 0, "", "", ""}},
        // A script that cannot be fetched falls back to the manual proxy.
        {true,
         INTERNET_SETTINGS_DIRECT | INTERNET_SETTINGS_PROXY | INTERNET_SETTINGS_AUTO_CONFIG_URL,
         "manual:8080",
         "",
         "http://127.0.0.1:9/none.pac",
         "https://u.example/",
         {PROXY_OK, true, false, "manual", 8080, "", "", "Internet settings"}},
    };
    InternetSettingsOverride settings;
    for (const Row& row : rows) {
        ASSERT_TRUE(row.present ? settings.write(row.flags, row.proxy, row.bypass, row.script)
                                : settings.remove());
        DWORD start = GetTickCount();
        EXPECT_EQ(describe(apply_to_request(row.url)), describe(row.expected))
            << "flags " << row.flags << " proxy " << row.proxy << " for " << row.url;
        EXPECT_LT(GetTickCount() - start, 15000u) << row.proxy;
    }
}

#endif

}  // namespace
