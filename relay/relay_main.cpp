// tarnhollow-relay: lists, creates and joins matches and relays each match's
// frames between its host and its client.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "game/presentation/ConfigChecker.h"
#include "relay/RelayHttp.h"
#include "relay/RelayServer.h"

namespace {

// The defaults and ranges quoted here are plain text. They repeat the defaults of ServerOptions
// and the limits Parse checks, so a change to either has to be made here too.
constexpr const char* kUsage = R"(usage: tarnhollow-relay [options]

Lists, creates and joins two-player matches and relays each match's frames
between its host and its client. Optionally answers the game's world-clock
and version look-ups over plain HTTP.

options (a value may follow the flag or be joined to it with '='):
  --port N             TCP port for the game's connections (default 7777; 0 picks a free one)
  --bind ADDR          IP address to listen on (default 127.0.0.1; 0.0.0.0 for every address)
  --max-matches N      matches open at once (default 4096)
  --max-connections N  connections open at once; more are closed at once (default 8192)
  --max-frame N        largest frame body in bytes, 16 to 65535 (default 16384)
  --max-rate N         frames per second per connection, bursts of twice as many (default 200)
  --peer-timeout S     seconds of silence before a connection is closed (default 10)
  --match-timeout S    seconds a match may wait without a client or its host's word (default 600)
  --log-level LEVEL    error, warn, info or debug (default info)
  --http-port N        port for the HTTP answers (default 0: no HTTP)
  --version-doc FILE   the version document to serve, a JSON object with a string
                       "currentVersion" (default: this build's version)
  --registry WHERE     where the waiting matches are listed: memory (default, this
                       relay alone), redis://HOST:PORT or a unix socket path, shared
                       by every relay that names the same Redis
  --public-address A   HOST:PORT players are sent to for this relay's matches
                       (default: the bind address and port; needed with --registry
                       when binding every address)
  --instance-id NAME   this relay's name among several (default: its public address)
  --registry-ttl S     seconds an entry outlives its relay's last refresh (default 10)
  --health-interval S  seconds between health lines in the log (default 60)
  --help               this text

HTTP paths: /api/timezone/America/Los_Angeles, /api/json/utc/now, /config.json.
Stops cleanly on SIGINT or SIGTERM.
)";

// `help` does not end the parsing: later arguments are still checked, so `--help --nonsense` is
// refused as a bad command line instead of printing the usage.
struct Parsed {
    relay::ServerOptions options;
    bool help = false;
};

// The whole text must be one decimal number within low and high, both included. from_chars skips
// no spaces and accepts no plus sign, and a number too big for Int comes back as an error instead
// of wrapping: 70000 read as a 16-bit port gives nothing.
template <typename Int>
std::optional<Int> ParseInt(std::string_view text, Int low, Int high) {
    Int value{};
    // `end` is where the number stopped. For "80x" it points at the x, not at the end of the text,
    // so the value 80 is refused below.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

// Takes fractions and exponents and rounds to whole milliseconds: "2.5" gives 2500 and "1e2" gives
// 100000.
std::optional<std::int64_t> ParseSecondsAsMs(std::string_view text, double low, double high) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan". NaN compares false with both limits, so the range
    // check alone would let it through to the rounding.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value) || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::llround(value * 1000.0));
}

// Reads in pieces and checks the size after each one, so a huge file or an endless device is given
// up at most one chunk past the limit. A file of exactly 65536 bytes still passes.
std::optional<std::string> ReadSmallFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    // A short last read sets the fail state though it did deliver bytes, so gcount has to be asked
    // as well. A file of 5000 bytes comes as 4096, then a failed read holding 904, then one with 0
    // that ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > 64 * 1024) {
            error = "is larger than 64 KiB";
            return std::nullopt;
        }
    }
    // Reaching the end also stops the loop, with eof and fail set; only bad means a real read
    // error, after which the text may be cut short.
    if (in.bad()) {
        error = "cannot be read";
        return std::nullopt;
    }
    return text;
}

// Nothing, with `error`, for a bad command line.
std::optional<Parsed> Parse(int argc, char** argv, std::string& error) {
    Parsed parsed;
    relay::ServerOptions& o = parsed.options;
    std::optional<std::string> versionDocPath;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        std::optional<std::string> value;
        if (const auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        if (flag == "--help" || flag == "-h") {
            parsed.help = true;
            continue;
        }
        auto take = [&]() -> std::optional<std::string> {
            if (value) {
                return value;
            }
            if (i + 1 >= argc) {
                error = flag + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        auto bad = [&](const std::string& text, const char* expected) {
            error = flag + ": '" + text + "' is not " + expected;
            return std::nullopt;
        };
        if (flag == "--port" || flag == "--http-port") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            const auto port = ParseInt<std::uint16_t>(*text, 0, 65535);
            if (!port) {
                return bad(*text, "a port (0 to 65535)");
            }
            (flag == "--port" ? o.port : o.httpPort) = *port;
        } else if (flag == "--bind") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            if (text->empty()) {
                return bad(*text, "an IP address");
            }
            o.bind = *text;
        } else if (flag == "--max-matches" || flag == "--max-connections") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            const auto count = ParseInt<std::size_t>(*text, 1, 1'000'000);
            if (!count) {
                return bad(*text, "a count from 1 to 1000000");
            }
            (flag == "--max-matches" ? o.core.maxMatches : o.core.maxConnections) = *count;
        } else if (flag == "--max-frame") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            const auto bytes = ParseInt<std::size_t>(*text, 16, 65535);
            if (!bytes) {
                return bad(*text, "a byte count from 16 to 65535");
            }
            o.core.maxFrameBody = *bytes;
        } else if (flag == "--max-rate") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            const auto rate = ParseInt<std::uint32_t>(*text, 1, 1'000'000);
            if (!rate) {
                return bad(*text, "a rate from 1 to 1000000 frames per second");
            }
            o.core.maxRate = *rate;
            o.core.burst = *rate * 2;
        } else if (flag == "--peer-timeout" || flag == "--match-timeout") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            const auto ms = ParseSecondsAsMs(*text, 0.1, 7 * 86400.0);
            if (!ms) {
                return bad(*text, "a number of seconds from 0.1 to 604800");
            }
            (flag == "--peer-timeout" ? o.core.peerTimeoutMs : o.core.matchTimeoutMs) = *ms;
        } else if (flag == "--log-level") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            const std::pair<const char*, relay::LogLevel> levels[] = {
                {"error", relay::LogLevel::Error},
                {"warn", relay::LogLevel::Warn},
                {"info", relay::LogLevel::Info},
                {"debug", relay::LogLevel::Debug}};
            bool found = false;
            for (const auto& [name, level] : levels) {
                if (*text == name) {
                    o.logLevel = level;
                    found = true;
                }
            }
            if (!found) {
                return bad(*text, "one of error, warn, info, debug");
            }
        } else if (flag == "--registry") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            if (*text == "memory") {
                o.registry.reset();
            } else {
                std::string why;
                o.registry = relay::ParseRedisTarget(*text, why);
                if (!o.registry) {
                    error = flag + ": " + why;
                    return std::nullopt;
                }
            }
        } else if (flag == "--public-address") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            if (!relay::ParseHostPort(*text)) {
                return bad(*text, "HOST:PORT with a port from 1 to 65535");
            }
            o.publicAddress = *text;
        } else if (flag == "--instance-id") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            const bool fine = !text->empty() && text->size() <= 64 &&
                              std::all_of(text->begin(), text->end(), [](char c) {
                                  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                                         c == '.' || c == '-' || c == '_' || c == ':';
                              });
            if (!fine) {
                return bad(*text, "1 to 64 letters, digits or . - _ :");
            }
            o.instanceId = *text;
        } else if (flag == "--registry-ttl" || flag == "--health-interval") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            const bool ttl = flag == "--registry-ttl";
            const auto ms = ParseSecondsAsMs(*text, ttl ? 0.5 : 1.0, ttl ? 3600.0 : 86400.0);
            if (!ms) {
                return bad(*text, ttl ? "a number of seconds from 0.5 to 3600"
                                      : "a number of seconds from 1 to 86400");
            }
            (ttl ? o.registryTtlMs : o.healthIntervalMs) = *ms;
        } else if (flag == "--version-doc") {
            const auto text = take();
            if (!text) {
                return std::nullopt;
            }
            versionDocPath = *text;
        } else {
            error = "unknown option '" + std::string(argv[i]) + "'";
            return std::nullopt;
        }
    }
    if (versionDocPath) {
        std::string why;
        const auto text = ReadSmallFile(*versionDocPath, why);
        const auto document = text ? relay::CheckVersionDocument(*text, why) : std::nullopt;
        if (!document) {
            error = "--version-doc: " + *versionDocPath + ": " + why;
            return std::nullopt;
        }
        o.versionDocument = *document;
    } else {
        o.versionDocument = relay::VersionDocumentFor(game::ConfigChecker::CurrentVersionNumber);
    }
    return parsed;
}

}  // namespace

// Exit status 2 means a bad command line, 1 that the server could not start, and 0 that the help
// was shown or the server ran and stopped.
int main(int argc, char** argv) {
    std::string error;
    const auto parsed = Parse(argc, argv, error);
    if (!parsed) {
        std::cerr << "tarnhollow-relay: " << error << "\n(see tarnhollow-relay --help)\n";
        return 2;
    }
    if (parsed->help) {
        std::cout << kUsage;
        return 0;
    }
    relay::ServerOptions options = parsed->options;
    // The server gets its own copy of the options, so they can still be printed below. Its log
    // goes to stderr, which leaves stdout to the listening line.
    relay::RelayServer server(options, std::cerr);
    if (!server.Start(error)) {
        std::cerr << "tarnhollow-relay: " << error << '\n';
        return 1;
    }
    // Asks the server for the port instead of the options, because with `--port 0` the real number
    // is known only once Start has bound it.
    std::cout << "listening on " << options.bind << ':' << server.Port();
    if (options.httpPort != 0) {
        std::cout << ", http on " << options.bind << ':' << server.HttpPort();
    }
    // The flush matters: Run blocks until a signal, and a script reading stdout through a pipe
    // would otherwise not see the port while the relay is up.
    std::cout << std::endl;
    server.Run();
    return 0;
}
